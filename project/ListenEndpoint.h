#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringView>

#include <optional>

class ProfileFile;

/// Where one of the station's servers listens.
struct ListenEndpoint
{
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = 0;
};

/// "[ADDRESS:]PORT": "8080", "0.0.0.0:8080", "[::1]:8080"; only the loopback address when none
/// is given; port 0 takes a free port. Nothing for anything else.
[[nodiscard]] std::optional<ListenEndpoint> ParseListenEndpoint(QStringView text);

/// A server's section of the settings file: its "Puerto" and "Dirección".
struct ListenSettings
{
    /// Nothing when the port is missing or 0 (the server is off).
    std::optional<ListenEndpoint> endpoint;
    /// The address given could not be read; the endpoint then has the loopback address.
    QString unreadAddress;
};
[[nodiscard]] ListenSettings ReadListenSettings(const ProfileFile &file, const QString &section);
