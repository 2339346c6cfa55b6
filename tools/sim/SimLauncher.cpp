/*
 * Runs the simulator as a child and takes the first line it prints as the path. Each start stops
 * an earlier child and clears the error and the log, so one object can serve several runs.
 * Standard error is moved from the process into one growing log whenever a method needs it, so the
 * text outlives the child.
 */
#include "tools/sim/SimLauncher.h"

#include <QDeadlineTimer>

namespace {
// The simulator's exit status when it cannot make a pseudo-terminal.
constexpr int ExitNoPty = 4;
} // namespace

SimLauncher::Start SimLauncher::start(const QStringList &arguments, int timeoutMs)
{
    stop();
    m_error.clear();
    m_log.clear();
    const QString program = QStringLiteral(KELVIMON_SIM_PATH);
    if (program.isEmpty()) {
        m_error = QStringLiteral("the simulator is not built on this system");
        return Start::NoPty;
    }
    m_process.setProgram(program);
    m_process.setArguments(QStringList(arguments) << QStringLiteral("--quit-with-parent"));
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("cannot run %1: %2").arg(program, m_process.errorString());
        return Start::Failed;
    }
    m_pid = m_process.processId();

    const QDeadlineTimer deadline(timeoutMs);
    while (!m_process.canReadLine()) {
        // The floor of 1 keeps a negative wait, which would mean no limit, from reaching Qt.
        if (m_process.state() == QProcess::NotRunning ||
            !m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (m_process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
                // The wait failed, but the child is running and time is left: try again.
                continue;
            }
            // Gives a child that is ending time to do so, so its exit code can be read.
            m_process.waitForFinished(1000);
            m_log += m_process.readAllStandardError();
            // Worked out before stop(), which may end the child itself.
            const bool noPty = m_process.state() == QProcess::NotRunning &&
                               m_process.exitStatus() == QProcess::NormalExit &&
                               m_process.exitCode() == ExitNoPty;
            m_error = QStringLiteral("the simulator gave no line: %1")
                          .arg(QString::fromLocal8Bit(m_log).trimmed());
            stop();
            return noPty ? Start::NoPty : Start::Failed;
        }
    }
    m_path = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    return Start::Started;
}

void SimLauncher::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate(); // SIGTERM to m_pid: the simulator removes its link and exits
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    if (m_process.isOpen()) {
        m_log += m_process.readAllStandardError();
    }
    m_path.clear();
    m_pid = 0;
}

QString SimLauncher::log()
{
    if (m_process.isOpen()) {
        m_log += m_process.readAllStandardError();
    }
    return QString::fromLocal8Bit(m_log);
}
