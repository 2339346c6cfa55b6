#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

/// Runs kelvimon-sim as a child process for tests and benchmarks: starts it, takes the line's
/// path from its first output line, and stops it by its process id.
class SimLauncher
{
public:
    enum class Start { Started, NoPty, Failed };

    SimLauncher() = default;
    SimLauncher(const SimLauncher &) = delete;
    SimLauncher &operator=(const SimLauncher &) = delete;
    ~SimLauncher() { stop(); }

    /// Starts the simulator with `arguments` on a new pseudo-terminal. NoPty when the machine
    /// cannot make one; Failed for anything else, with the reason in errorText().
    [[nodiscard]] Start start(const QStringList &arguments, int timeoutMs = 10000);
    /// Terminates the simulator (SIGTERM to its pid, killed if it does not go); idempotent.
    void stop();

    /// The line's device path, to be used as the port text.
    [[nodiscard]] QString path() const { return m_path; }
    [[nodiscard]] qint64 pid() const { return m_pid; }
    [[nodiscard]] QString errorText() const { return m_error; }
    /// Everything the simulator wrote to standard error so far.
    [[nodiscard]] QString log();

private:
    QProcess m_process;
    QString m_path;
    QString m_error;
    QByteArray m_log;
    qint64 m_pid = 0;
};
