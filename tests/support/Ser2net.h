#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <optional>

/// Debian's ser2net in front of a device, on a loopback port, for tests and benchmarks: raw
/// TCP or telnet with COM-PORT-CONTROL. Started and stopped by its process id.
class Ser2net
{
public:
    Ser2net() = default;
    Ser2net(const Ser2net &) = delete;
    Ser2net &operator=(const Ser2net &) = delete;
    ~Ser2net() { stop(); }

    /// The program, or empty when it is not installed.
    [[nodiscard]] static QString program()
    {
        return QStandardPaths::findExecutable(
            QStringLiteral("ser2net"),
            {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin")});
    }

    /// Serves `device`, opened at `deviceSettings` ("9600e71"), on 127.0.0.1:`port` (0: one the
    /// system chooses, read back into port()). False, with the reason in errorText(), when it
    /// does not listen within a few seconds.
    /// `charDelay` keeps ser2net's default of holding what the device sends until it has been
    /// quiet two characters' time (1 ms at least); false sends it on as it comes.
    [[nodiscard]] bool start(const QString &device, const QString &deviceSettings, bool rfc2217,
                             quint16 port = 0, bool charDelay = false)
    {
        stop();
        m_error.clear();
        const QString config = m_dir.filePath(QStringLiteral("ser2net.yaml"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_error = file.errorString();
            return false;
        }
        file.write(QStringLiteral("%YAML 1.1\n---\nconnection: &line\n"
                                  "  accepter: %1tcp,127.0.0.1,%2\n"
                                  "  connector: serialdev,%3,%4,local\n"
                                  "  options:\n    kickolduser: true\n    chardelay: %5\n")
                       .arg(rfc2217 ? QStringLiteral("telnet(rfc2217),") : QString())
                       .arg(port)
                       .arg(device, deviceSettings,
                            charDelay ? QStringLiteral("true") : QStringLiteral("false"))
                       .toUtf8());
        file.close();
        // -n: no daemon, so that the process id is ser2net's; -u: no lock files of its own.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program(),
                        {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), config});
        if (!m_process.waitForStarted(5000)) {
            m_error = m_process.errorString();
            return false;
        }
        for (int i = 0; i < 250; ++i) {
            if (const std::optional<quint16> listening = listeningPort(m_process.processId())) {
                m_port = *listening;
                return true;
            }
            if (m_process.state() != QProcess::Running) {
                break;
            }
            QThread::msleep(20);
        }
        m_error = QStringLiteral("ser2net does not listen: ") +
                  QString::fromLocal8Bit(m_process.readAll());
        stop();
        return false;
    }

    /// Terminates ser2net (SIGTERM to its pid, killed if it does not go); idempotent.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning) {
            return;
        }
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] qint64 pid() const { return m_process.processId(); }
    [[nodiscard]] QString errorText() const { return m_error; }

private:
    // The TCP port `pid` listens on: its sockets' inodes looked up in the kernel's table.
    static std::optional<quint16> listeningPort(qint64 pid)
    {
        QStringList inodes;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        static const QRegularExpression socket(QStringLiteral("^socket:\\[(\\d+)\\]$"));
        for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::Files)) {
            const QRegularExpressionMatch m = socket.match(fd.symLinkTarget().section(u'/', -1));
            if (m.hasMatch()) {
                inodes.append(m.captured(1));
            }
        }
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (inodes.isEmpty() || !table.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        for (const QByteArray &line : table.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            // sl local remote state ... inode: a listening socket is in state 0A.
            if (f.size() > 9 && f[3] == "0A" && inodes.contains(QString::fromLatin1(f[9]))) {
                bool ok = false;
                const uint port = f[1].mid(f[1].indexOf(':') + 1).toUInt(&ok, 16);
                if (ok && port > 0) {
                    return quint16(port);
                }
            }
        }
        return std::nullopt;
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
