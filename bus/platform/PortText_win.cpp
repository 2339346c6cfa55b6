#include "bus/PortText.h"

namespace platform {

bool IsDevicePath(const QString &text)
{
    return text.startsWith(QLatin1String("\\\\.\\"));
}

// The device namespace form also reaches COM10 and above.
QString DeviceOfPortNumber(int n)
{
    return QStringLiteral("\\\\.\\COM%1").arg(n);
}

} // namespace platform
