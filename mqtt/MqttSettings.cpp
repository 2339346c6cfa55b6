/*
 * Turns user-supplied text into the values an MQTT session is set up with. ParseBrokerAddress
 * splits host from port, and its pair has the form ReadMqttSettings takes as `broker` to lay over
 * the file's values. TopicLevel stands apart and cleans one piece of a topic. No state is kept
 * between calls.
 */
#include "mqtt/MqttSettings.h"

#include "core/ProfileFile.h"

#include <QFile>
#include <QSysInfo>

namespace {

const QString Section = QStringLiteral("MQTT");

} // namespace

std::optional<std::pair<QString, int>> ParseBrokerAddress(const QString &text)
{
    QString host = text.trimmed();
    int port = MqttSettings::DefaultPort;
    QString portText;
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        if (close < 0) {
            return std::nullopt;
        }
        const QString rest = host.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':')) {
                return std::nullopt;
            }
            portText = rest.mid(1);
        }
        // Must follow the reading of `rest`, as it overwrites the text `close` indexes. For
        // "[::1]:1884", `close` is 4, `rest` is ":1884" and the host becomes "::1".
        host = host.mid(1, close - 1);
    } else if (host.count(u':') == 1) {
        // Only a single colon separates a port. An unbracketed "::1" skips both branches and stays
        // whole, with the default port.
        portText = host.section(u':', 1);
        host = host.section(u':', 0, 0);
    }
    if (!portText.isNull()) {
        bool ok = false;
        port = portText.toInt(&ok);
        if (!ok || port < 1 || port > 65535) {
            return std::nullopt;
        }
    }
    if (host.isEmpty()) {
        return std::nullopt;
    }
    return std::pair{host, port};
}

MqttSettings ReadMqttSettings(const ProfileFile &file,
                              const std::optional<std::pair<QString, int>> &broker, QString *error)
{
    MqttSettings s;
    s.host = file.readString(Section, QStringLiteral("Host"), QString());
    s.port = file.readInteger(Section, QStringLiteral("Port"), MqttSettings::DefaultPort);
    if (s.port < 1 || s.port > 65535) {
        s.port = MqttSettings::DefaultPort;
    }
    // The pair replaces host and port together and is not range-checked here, so the caller must
    // pass a valid port.
    if (broker) {
        s.host = broker->first;
        s.port = broker->second;
    }
    s.prefix = file.readString(Section, QStringLiteral("Prefix"), s.prefix);
    s.station = file.readString(Section, QStringLiteral("Station"), QString());
    if (s.station.isEmpty()) {
        s.station = QSysInfo::machineHostName();
    }
    s.caFile = file.readString(Section, QStringLiteral("CA File"), QString());
    s.user = file.readString(Section, QStringLiteral("User"), QString());
    s.backlogDays = qMax(1, file.readInteger(Section, QStringLiteral("Backlog Days"),
                                             MqttSettings::DefaultBacklogDays));
    const QString passwordFile = file.readString(Section, QStringLiteral("Password File"), {});
    // Naming a file rules out the environment variable: if it cannot be opened, the password stays
    // empty and the other settings are still returned.
    if (!passwordFile.isEmpty()) {
        QFile f(passwordFile);
        if (f.open(QIODevice::ReadOnly)) {
            // The first line: an editor's final newline is no part of the password.
            s.password = QString::fromUtf8(f.readLine()).remove(u'\n').remove(u'\r');
        } else if (error) {
            *error = QStringLiteral("No se puede leer la contraseña MQTT %1: %2")
                         .arg(passwordFile, f.errorString());
        }
    } else {
        s.password = qEnvironmentVariable("KELVIMON_MQTT_PASSWORD");
    }
    return s;
}

QString TopicLevel(const QString &text)
{
    QString level = text;
    for (QChar &c : level) {
        // Replaced one for one, so "a/b" becomes the single level "a_b".
        if (c == u'/' || c == u'+' || c == u'#' || c.unicode() < 0x20) {
            c = u'_';
        }
    }
    return level.isEmpty() ? QStringLiteral("_") : level;
}
