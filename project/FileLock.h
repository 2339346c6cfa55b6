#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

/// A lock the system holds on a file for this process until it is let go or the process ends,
/// however it ends. Others may read the file meanwhile.
struct FileLockTaken
{
    /// The open file that holds the lock, or -1.
    qintptr handle = -1;
    /// Another process (or another lock of this one) holds it.
    bool busy = false;
    /// Why it could not be taken when not busy: the system's words.
    QString error;
};

/// Takes the lock of `fileName` (made when missing) without waiting and writes `text` into it.
[[nodiscard]] FileLockTaken LockFile(const QString &fileName, const QByteArray &text);
/// Removes `fileName` and lets its lock go.
void UnlockFile(qintptr handle, const QString &fileName);

} // namespace platform
