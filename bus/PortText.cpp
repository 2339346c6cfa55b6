/*
 * Turns port text into a device name: a device path passes through unchanged, other text goes by
 * its number.
 */
#include "bus/PortText.h"

int PortNumberOfText(const QString &portText)
{
    if (portText.size() <= 3) {
        return -1;
    }
    const QString rest = portText.mid(3);
    for (QChar c : rest) {
        // Refuses signs and spaces, which toInt would accept: "COM+5" gives -1.
        if (!c.isDigit() || c.unicode() > '9') {
            return -1;
        }
    }
    bool ok = false;
    const int n = rest.toInt(&ok, 10);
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
