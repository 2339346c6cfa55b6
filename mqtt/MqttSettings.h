#pragma once

#include <QString>

#include <optional>
#include <utility>

class ProfileFile;

/// Where and as whom the rows are published: the "[MQTT]" section of the settings file, with
/// `--mqtt` over its host and port.
struct MqttSettings
{
    static constexpr int DefaultPort = 1883;
    static constexpr int DefaultBacklogDays = 7;

    /// Empty: nothing is published.
    QString host;
    int port = DefaultPort;
    QString prefix = QStringLiteral("kelvimon");
    /// The station's name in every topic; the machine's host name by default.
    QString station;
    /// A CA certificate file turns TLS on.
    QString caFile;
    QString user;
    /// Read from "Password File" or KELVIMON_MQTT_PASSWORD; never written anywhere.
    QString password;
    /// Unpublished rows older than this are given up.
    int backlogDays = DefaultBacklogDays;

    [[nodiscard]] bool enabled() const { return !host.isEmpty(); }
};

/// "HOST" or "HOST:PORT" (a bracketed IPv6 address with a port: "[::1]:1884"); nothing for an
/// empty host or a port outside 1..65535.
[[nodiscard]] std::optional<std::pair<QString, int>> ParseBrokerAddress(const QString &text);

/// Reads the "[MQTT]" section of `file` (keys "Host", "Port", "Prefix", "Station", "CA File",
/// "User", "Password File", "Backlog Days"), the password from the file it names or, without
/// one, from the environment. `broker`, when given, is `--mqtt`'s host and port. `error` is set
/// when the password file cannot be read.
[[nodiscard]] MqttSettings ReadMqttSettings(const ProfileFile &file,
                                            const std::optional<std::pair<QString, int>> &broker,
                                            QString *error = nullptr);

/// `text` usable as one topic level: "/", "+", "#" and control characters become "_".
[[nodiscard]] QString TopicLevel(const QString &text);
