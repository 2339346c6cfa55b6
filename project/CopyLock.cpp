/*
 * Takes a lock file for one running copy and, when another has it, tells who. tryLock() passes the
 * holder's pid, program, host and settings file, one per line, to platform::LockFile; if the lock
 * is busy, it reads them back from the same file. Only the handle decides whether the lock counts
 * as held.
 */
#include "project/CopyLock.h"

#include "project/FileLock.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

#include <utility>

namespace {

// The first three lines as another program's lock file has them (process, program, host),
// then the settings file.
QByteArray lockText(const LockHolder &holder)
{
    return QByteArray::number(holder.pid) + '\n' + QCoreApplication::applicationName().toUtf8() +
           '\n' + holder.host.toUtf8() + '\n' + holder.settingsFile.toUtf8() + '\n';
}

LockHolder readHolder(const QString &fileName)
{
    LockHolder holder;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return holder;
    }
    // Lines that are absent come back empty, so an empty file gives pid 0 and describe() shows
    // just "?". Index 1, the program name, is not read.
    const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
    holder.pid = lines.value(0).toLongLong();
    holder.host = QString::fromUtf8(lines.value(2));
    holder.settingsFile = QString::fromUtf8(lines.value(3));
    return holder;
}

} // namespace

LockHolder LockHolder::thisCopy(const QString &settingsFile)
{
    return {settingsFile, QCoreApplication::applicationPid(), QSysInfo::machineHostName()};
}

QString LockHolder::describe() const
{
    QString text = settingsFile.isEmpty() ? QStringLiteral("?") : settingsFile;
    if (pid > 0) {
        text += QStringLiteral(" (proceso %1").arg(pid);
        if (!host.isEmpty() && host != QSysInfo::machineHostName()) {
            text += QStringLiteral(" en ") + host;
        }
        text += u')';
    }
    return text;
}

CopyLock::CopyLock(QString fileName)
    : m_fileName(std::move(fileName))
{}

CopyLock::~CopyLock()
{
    unlock();
}

CopyLock::State CopyLock::tryLock(const LockHolder &me)
{
    // A repeated call ends here without looking at `me`, so the holder recorded first stays.
    if (isLocked()) {
        return State::Held;
    }
    m_error.clear();
    const platform::FileLockTaken taken = platform::LockFile(m_fileName, lockText(me));
    if (taken.handle != -1) {
        m_handle = taken.handle;
        m_holder = me;
        return State::Held;
    }
    if (taken.busy) {
        m_holder = readHolder(m_fileName);
        return State::HeldByOther;
    }
    m_error = taken.error;
    return State::Failed;
}

void CopyLock::unlock()
{
    if (isLocked()) {
        platform::UnlockFile(m_handle, m_fileName);
        // Resetting the handle makes a second unlock(), such as the destructor's, do nothing.
        m_handle = -1;
    }
}
