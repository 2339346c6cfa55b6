#pragma once

#include <QString>

/// A running copy of the program, as a lock it holds names it: by the settings file it runs
/// with (which tells its folder), its process and its host.
struct LockHolder
{
    QString settingsFile;
    qint64 pid = 0;
    QString host;

    /// This process, running with `settingsFile`.
    [[nodiscard]] static LockHolder thisCopy(const QString &settingsFile);
    /// "the settings file (proceso N)", with " en HOST" when it runs on another host.
    [[nodiscard]] QString describe() const;
};

/// A lock file of one running copy. The system holds the lock for the process, so it is free
/// the moment the process ends, however it ends: a lock left by a killed copy holds nothing,
/// whatever process has its number now. Its text says who holds it.
class CopyLock
{
public:
    enum class State { Held, HeldByOther, Failed };

    explicit CopyLock(QString fileName);
    ~CopyLock();
    CopyLock(const CopyLock &) = delete;
    CopyLock &operator=(const CopyLock &) = delete;

    /// Takes it for `me` without waiting; Held also when this lock holds it already.
    State tryLock(const LockHolder &me);
    /// Lets it go and removes the file.
    void unlock();
    [[nodiscard]] bool isLocked() const { return m_handle != -1; }
    [[nodiscard]] const QString &fileName() const { return m_fileName; }
    /// Who holds it, as its file says; read by a tryLock() that found it held.
    [[nodiscard]] const LockHolder &holder() const { return m_holder; }
    /// Why the lock could not be taken, after Failed.
    [[nodiscard]] const QString &errorString() const { return m_error; }

private:
    QString m_fileName;
    qintptr m_handle = -1;
    LockHolder m_holder;
    QString m_error;
};
