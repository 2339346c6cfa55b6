#include "project/FolderSync.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

bool MakeFolder(const QString &folder)
{
    QStringList made;
    for (QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
         !QFileInfo::exists(path);) {
        made.prepend(path);
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path) {
            break;
        }
        path = parent;
    }
    if (!QDir().mkpath(folder)) {
        return false;
    }
    // A new folder is only a name in its parent until the parent is synced.
    bool durable = true;
    for (const QString &path : made) {
        durable = platform::SyncFolder(QFileInfo(path).absolutePath()) && durable;
    }
    return durable;
}
