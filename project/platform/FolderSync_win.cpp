#include "project/FolderSync.h"

namespace platform {

// A rename is made durable by the file system's own log here.
bool SyncFolder(const QString &folder)
{
    Q_UNUSED(folder)
    return true;
}

} // namespace platform
