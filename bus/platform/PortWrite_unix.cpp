#include "bus/PortWrite.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

qint64 WriteNow(QSerialPort &port, QByteArrayView bytes)
{
    // The port's own write waits for its notifier to say the device takes bytes, which costs a
    // pass of the event loop for every request; a request is far smaller than what a terminal
    // takes at once.
    const int fd = int(port.handle());
    if (fd < 0 || bytes.isEmpty()) {
        return 0;
    }
    while (true) {
        const ssize_t written = ::write(fd, bytes.data(), size_t(bytes.size()));
        if (written >= 0) {
            return written;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

} // namespace platform
