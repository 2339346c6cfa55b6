#include "bus/SerialPorts.h"

#include <QSerialPortInfo>

namespace platform {

// No registry here: the ports are the devices the system reports, in its own order, a USB
// adapter by the stable name that stays with it.
bool SystemSerialPorts(QStringList &names)
{
    QStringList devices;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        devices.append(info.systemLocation());
    }
    names.append(WithStableNames(devices, QString::fromLatin1(StableNamesFolder)));
    return true;
}

} // namespace platform
