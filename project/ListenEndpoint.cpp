/*
 * Turns listening addresses, given as text or as a settings section, into a loopback-by-default
 * endpoint. The text form rejects bad input outright, while the settings form falls back to
 * loopback and reports the address it could not read.
 */
#include "project/ListenEndpoint.h"

#include "core/ProfileFile.h"

namespace {
std::optional<quint16> portOf(QStringView text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok);
    // toUInt accepts a leading plus, so "+80" has to be refused here.
    if (!ok || port > 65535 || text.startsWith(u'+')) {
        return std::nullopt;
    }
    return quint16(port);
}
} // namespace

std::optional<ListenEndpoint> ParseListenEndpoint(QStringView text)
{
    ListenEndpoint endpoint;
    // The last colon splits off the port: "[::1]:8080" gives "[::1]" and "8080", while a bare
    // "::1" leaves ":" as host and is refused below.
    const qsizetype colon = text.lastIndexOf(u':');
    QStringView host;
    QStringView port = text;
    if (colon >= 0) {
        host = text.first(colon);
        port = text.sliced(colon + 1);
        // An IPv6 address has colons of its own: it comes in brackets.
        if (host.startsWith(u'[') && host.endsWith(u']')) {
            host = host.sliced(1, host.size() - 2);
        } else if (host.contains(u':')) {
            return std::nullopt;
        }
        if (!endpoint.address.setAddress(host.toString())) {
            return std::nullopt;
        }
    }
    const std::optional<quint16> number = portOf(port);
    if (!number) {
        return std::nullopt;
    }
    endpoint.port = *number;
    return endpoint;
}

ListenSettings ReadListenSettings(const ProfileFile &file, const QString &section)
{
    ListenSettings settings;
    const qint32 port = file.readInteger(section, QStringLiteral("Puerto"), 0);
    // Port 0 means off here, though ParseListenEndpoint accepts it.
    if (port <= 0 || port > 65535) {
        return settings;
    }
    ListenEndpoint endpoint;
    endpoint.port = quint16(port);
    const QString address = file.readString(section, QStringLiteral("Dirección"), QString());
    if (!address.isEmpty() && !endpoint.address.setAddress(address)) {
        settings.unreadAddress = address;
        // A failed setAddress does not keep the earlier address, so loopback is set again.
        endpoint.address = QHostAddress::LocalHost;
    }
    settings.endpoint = endpoint;
    return settings;
}
