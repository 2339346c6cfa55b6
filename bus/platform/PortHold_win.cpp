#include "bus/PortHold.h"

namespace platform {

// A handle dies with its process here, and with it the port's hold and settings.
void ShareOpenDevice(QSerialPort &port)
{
    Q_UNUSED(port)
}

bool UnsettleDevice(const QString &device)
{
    Q_UNUSED(device)
    return false;
}

} // namespace platform
