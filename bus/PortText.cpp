/*
 * Sorts port texts into network lines, device paths and numbered ports, and settles the extra
 * reply time of a line. The prefix alone decides what counts as a network line; parsing is
 * stricter and may still refuse the text.
 */
#include "bus/PortText.h"

#include <QUrl>

#include <algorithm>

int PortNumberOfText(const QString &portText)
{
    if (portText.size() <= 3) {
        return -1;
    }
    const QString rest = portText.mid(3);
    for (QChar c : rest) {
        // isDigit() also takes digits of other scripts, which the bound at '9' shuts out; a sign
        // or a space ends here too.
        if (!c.isDigit() || c.unicode() > '9') {
            return -1;
        }
    }
    bool ok = false;
    const int n = rest.toInt(&ok, 10);
    // More digits than an int can hold give -1 as well.
    return ok ? n : -1;
}

QString DeviceForPortText(const QString &portText)
{
    if (platform::IsDevicePath(portText)) {
        return portText;
    }
    const int n = PortNumberOfText(portText);
    if (n < 1) {
        return {};
    }
    return platform::DeviceOfPortNumber(n);
}

bool IsNetworkPortText(const QString &portText)
{
    return portText.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive) ||
           portText.startsWith(QLatin1String("rfc2217://"), Qt::CaseInsensitive);
}

std::optional<NetworkPortText> ParseNetworkPortText(const QString &portText)
{
    if (!IsNetworkPortText(portText)) {
        return std::nullopt;
    }
    const QUrl url(portText.trimmed(), QUrl::StrictMode);
    // Nothing but a host and a port: a path or a user would be silently dropped otherwise.
    if (!url.isValid() || url.host().isEmpty() || url.port() < 1 || !url.userInfo().isEmpty() ||
        !(url.path().isEmpty() || url.path() == QLatin1String("/")) || url.hasQuery() ||
        url.hasFragment()) {
        return std::nullopt;
    }
    return NetworkPortText{url.scheme() == QLatin1String("rfc2217"), url.host(),
                           quint16(url.port())};
}

int DefaultReplyAllowanceMs(const QString &portText)
{
    return IsNetworkPortText(portText) ? 50 : 0;
}

int ReplyAllowanceMs(int savedMs, const QString &portText)
{
    return savedMs < 0 ? DefaultReplyAllowanceMs(portText) : std::min(savedMs, MaxReplyAllowanceMs);
}
