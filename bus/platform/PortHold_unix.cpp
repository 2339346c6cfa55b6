#include "bus/PortHold.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

void ShareOpenDevice(QSerialPort &port)
{
#ifdef TIOCNXCL
    ::ioctl(port.handle(), TIOCNXCL);
#else
    Q_UNUSED(port)
#endif
}

bool UnsettleDevice(const QString &device)
{
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    termios t{};
    // The port always ignores parity errors: an open asks for it again and so changes a flag.
    bool changed = ::tcgetattr(fd, &t) == 0;
    if (changed) {
        t.c_iflag &= ~tcflag_t(IGNPAR);
        changed = ::tcsetattr(fd, TCSANOW, &t) == 0;
    }
    ::close(fd);
    return changed;
}

} // namespace platform
