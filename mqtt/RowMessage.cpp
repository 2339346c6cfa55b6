/*
 * Builds the topics and compact JSON payloads that MqttPublisher sends: one message per stored
 * row, and a retained state per controller address. Topics share a root made of the prefix and the
 * station, both cleaned by TopicLevel, while the payloads carry the station's name as given. The
 * functions keep nothing between calls, so a row sent again after a reconnection gives the same
 * message if the controllers passed with it are unchanged.
 */
#include "mqtt/RowMessage.h"

#include "mqtt/MqttSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

namespace {

// NoValue is an ordinary qint16 number, so it is turned into null before a subscriber could take
// it for a measurement.
QJsonValue valueOrNull(qint16 value)
{
    return value == NoValue ? QJsonValue(QJsonValue::Null) : QJsonValue(int(value));
}

// The prefix may be several levels ("plant/line"); each is made a level of its own.
QString stationLevels(const QString &prefix, const QString &station)
{
    QStringList levels;
    // The split comes before the cleaning, which would turn the separators into "_". Empty parts
    // are dropped: "plant//line/" gives "plant/line", and an empty prefix leaves the station alone
    // at the root.
    for (const QString &level : prefix.split(u'/', Qt::SkipEmptyParts)) {
        levels.append(TopicLevel(level));
    }
    // The station is not split: "a/b" becomes the single level "a_b".
    levels.append(TopicLevel(station));
    return levels.join(u'/');
}

} // namespace

QByteArray StationTopics::row() const
{
    return (stationLevels(prefix, station) + QStringLiteral("/row")).toUtf8();
}

QByteArray StationTopics::status() const
{
    return (stationLevels(prefix, station) + QStringLiteral("/status")).toUtf8();
}

QByteArray StationTopics::controller(int address) const
{
    // Each address has a topic of its own, ending for example in "/controller/7", so a retained
    // state replaces that controller's last one and no other.
    return (stationLevels(prefix, station) + QStringLiteral("/controller/") +
            QString::number(address))
        .toUtf8();
}

QString IsoTimeText(const QDateTime &time)
{
    // The sign is written apart from the digits, because an offset of -1800 s has zero whole hours
    // and would lose it. An offset of -12600 s is 210 minutes and ends the text with "-03:30".
    const int offset = time.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString ReasonText(StoreReason reason)
{
    switch (reason) {
    case StoreReason::Start:
        return QStringLiteral("start");
    case StoreReason::OutOfBand:
        return QStringLiteral("outOfBand");
    // Leaves the switch so that a value outside the enumeration is also given as "period".
    case StoreReason::Period:
        break;
    }
    return QStringLiteral("period");
}

QByteArray RowMessageJson(const QString &station, const QString &path, int number, const Row &row,
                          const QList<JournalController> &controllers)
{
    QJsonArray entries;
    // One flag per reading, so that each goes into a single entry. Two controllers with the same
    // address take that address's readings in turn, first to first.
    QList<bool> used(row.readings.size(), false);
    const auto entry = [](int address, const QString &name, qint16 temperature, qint16 setPoint1) {
        return QJsonObject{{QStringLiteral("address"), address},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("temperature"), valueOrNull(temperature)},
                           {QStringLiteral("setPoint1"), valueOrNull(setPoint1)}};
    };
    for (const JournalController &c : controllers) {
        const int address = c.entry.Address;
        // A controller without a reading in this row keeps these and is still listed, with nulls.
        qint16 temperature = NoValue;
        qint16 setPoint1 = NoValue;
        for (qsizetype i = 0; i < row.readings.size(); ++i) {
            if (!used[i] && row.readings[i].address == address) {
                used[i] = true;
                temperature = row.readings[i].temperature;
                setPoint1 = row.readings[i].setPoint1;
                break;
            }
        }
        entries.append(entry(address, c.entry.Name, temperature, setPoint1));
    }
    // Readings that no controller claimed follow without a name, so none is lost. With controllers
    // 1 and 2 and readings from 2 and 5, the entries are 1 with nulls, 2 with its values, then 5
    // unnamed.
    for (qsizetype i = 0; i < row.readings.size(); ++i) {
        if (!used[i]) {
            const RowReading &r = row.readings[i];
            entries.append(entry(r.address, QString(), r.temperature, r.setPoint1));
        }
    }
    const QJsonObject message{{QStringLiteral("station"), station},
                              {QStringLiteral("project"), path},
                              {QStringLiteral("row"), number},
                              {QStringLiteral("time"), IsoTimeText(row.time)},
                              {QStringLiteral("reason"), ReasonText(row.reason)},
                              {QStringLiteral("controllers"), entries}};
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

QByteArray ControllerMessageJson(const QString &station, const ControllerState &c)
{
    const ControllerHealth &h = c.health;
    const QJsonObject replies{{QStringLiteral("ok"), h.RxOk},
                              {QStringLiteral("lrc"), h.ErrLRC},
                              {QStringLiteral("invalid"), h.DataInvalid},
                              {QStringLiteral("timeout"), h.TimeOut}};
    // Until an answer time has been measured the whole object is null, since zeros would look like
    // instant answers. The mean keeps one decimal: 12.34 becomes 123.4, rounds to 123 and is sent
    // as 12.3.
    const QJsonValue answer = h.answerMeasured()
                                  ? QJsonValue(QJsonObject{{QStringLiteral("last"), h.answerLastMs},
                                                           {QStringLiteral("mean"),
                                                            std::round(h.answerMeanMs() * 10) / 10},
                                                           {QStringLiteral("max"), h.answerMaxMs}})
                                  : QJsonValue(QJsonValue::Null);
    // An address found after the scan comes from the publisher with no name, values or last
    // reading, so it shows an empty name, nulls and the link "ok".
    const QJsonObject message{
        {QStringLiteral("station"), station},
        {QStringLiteral("address"), c.address},
        {QStringLiteral("name"), c.name},
        {QStringLiteral("temperature"), valueOrNull(c.temperature)},
        {QStringLiteral("setPoint1"), valueOrNull(c.setPoint1)},
        {QStringLiteral("link"), c.linked ? QStringLiteral("ok") : QStringLiteral("lost")},
        {QStringLiteral("time"), c.lastReading.isValid() ? QJsonValue(IsoTimeText(c.lastReading))
                                                         : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("replies"), replies},
        {QStringLiteral("answerMs"), answer},
        {QStringLiteral("foundAfterScan"), c.foundAfterScan}};
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}
