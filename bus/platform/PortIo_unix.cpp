#include "bus/PortIo.h"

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

bool ReadNow(QSerialPort &port, QByteArray &bytes)
{
    const int fd = int(port.handle());
    if (fd < 0) {
        return true;
    }
    char chunk[512];
    while (true) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            bytes.append(chunk, got);
            if (size_t(got) < sizeof chunk) {
                return true; // all the device had
            }
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A terminal set to return at once answers 0 or EAGAIN when it has nothing; one whose
        // other end is gone, EIO.
        return got == 0 || errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

} // namespace platform
