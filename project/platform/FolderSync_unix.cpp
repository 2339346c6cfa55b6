/*
 * Flushes a directory's own entries to disk through a briefly opened descriptor, so a finished
 * rename outlasts a crash.
 */
#include "project/FolderSync.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool SyncFolder(const QString &folder)
{
    const int fd = ::open(folder.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace platform
