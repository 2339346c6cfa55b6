#include "bus/SerialPorts.h"

#include <QSerialPortInfo>

namespace platform {

// No registry here: the ports are the devices the system reports, in its own order.
bool SystemSerialPorts(QStringList &names)
{
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        names.append(info.systemLocation());
    }
    return true;
}

} // namespace platform
