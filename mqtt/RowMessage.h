#pragma once

#include "acquisition/LinkHealth.h"
#include "acquisition/Row.h"
#include "project/Journal.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

/// The topics of one station: "<prefix>/<station>/row", ".../status", ".../controller/<address>";
/// the prefix may have several levels, the station is one.
struct StationTopics
{
    QString prefix;
    QString station;

    [[nodiscard]] QByteArray row() const;
    [[nodiscard]] QByteArray status() const;
    [[nodiscard]] QByteArray controller(int address) const;
};

/// `time` in ISO 8601 with its UTC offset, to the second: "2026-12-20T10:00:00-03:00".
[[nodiscard]] QString IsoTimeText(const QDateTime &time);
/// "start", "outOfBand" or "period".
[[nodiscard]] QString ReasonText(StoreReason reason);

/// The message of row `number` of project `path`: station, project, row, time, reason, and one
/// entry per window of `controllers` (in their order) with the row's temperature and
/// set-point 1, null when the row has none of it; a reading of a controller without a window
/// comes last, nameless. Compact JSON in UTF-8.
[[nodiscard]] QByteArray RowMessageJson(const QString &station, const QString &path, int number,
                                        const Row &row,
                                        const QList<JournalController> &controllers);

/// What a controller's retained message says.
struct ControllerState
{
    int address = 0;
    QString name;
    qint16 temperature = NoValue;
    qint16 setPoint1 = NoValue;
    /// Its last poll was answered.
    bool linked = false;
    /// When its readings were last stored; invalid before the first.
    QDateTime lastReading;
    /// Its own counters and answer times.
    ControllerHealth health{};
    /// Nobody polls it: it answered a probe after the scan had not found it.
    bool foundAfterScan = false;
};

/// The retained message of a controller: station, address, name, temperature, set-point 1
/// (null when never read), link ("ok" or "lost"), time of the last reading (null before one),
/// its counters ("replies": ok, lrc, invalid, timeout), its answer times in ms ("answerMs":
/// last, mean, max; null before a good reply) and whether it was found after the scan.
[[nodiscard]] QByteArray ControllerMessageJson(const QString &station, const ControllerState &c);
