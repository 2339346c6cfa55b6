#include "bus/PortText.h"

namespace platform {

bool IsDevicePath(const QString &text)
{
    return text.startsWith(QLatin1Char('/'));
}

// COM1 is the first on-board UART, which Linux calls ttyS0.
QString DeviceOfPortNumber(int n)
{
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
}

} // namespace platform
