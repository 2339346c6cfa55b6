#include "bus/PortIo.h"

namespace platform {

qint64 WriteNow(QSerialPort &port, QByteArrayView bytes)
{
    // Overlapped writes belong to the port: everything goes through it.
    Q_UNUSED(port)
    Q_UNUSED(bytes)
    return 0;
}

bool ReadNow(QSerialPort &port, QByteArray &bytes)
{
    Q_UNUSED(port)
    Q_UNUSED(bytes)
    return true;
}

} // namespace platform
