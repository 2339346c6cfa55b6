#include "project/FileLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileLockTaken LockFile(const QString &fileName, const QByteArray &text)
{
    const QByteArray native = QFile::encodeName(fileName);
    // flock belongs to the open file, not to the process: a second lock of this process on the
    // same file is refused as another's would be, and the lock goes with the process.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EACCES) {
            fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC); // another user's lock file
        }
        if (fd < 0) {
            return {-1, false, QString::fromLocal8Bit(std::strerror(errno))};
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EINTR) {
                continue;
            }
            if (error == EWOULDBLOCK) {
                return {-1, true, {}};
            }
            return {-1, false, QString::fromLocal8Bit(std::strerror(error))};
        }
        // Its holder may have removed the name between our open and our lock: a lock on a
        // file without a name holds nothing.
        struct stat held = {};
        struct stat named = {};
        if (::fstat(fd, &held) != 0 || ::stat(native.constData(), &named) != 0 ||
            held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        // Only what the holder is called: a lock without its text still holds.
        if (::ftruncate(fd, 0) == 0) {
            [[maybe_unused]] const ssize_t n =
                ::pwrite(fd, text.constData(), size_t(text.size()), 0);
        }
        return {fd, false, {}};
    }
    return {-1, true, {}};
}

void UnlockFile(qintptr handle, const QString &fileName)
{
    if (handle < 0) {
        return;
    }
    // Removed while still held, so that nobody takes a lock on the name being removed.
    ::unlink(QFile::encodeName(fileName).constData());
    ::close(int(handle));
}

} // namespace platform
