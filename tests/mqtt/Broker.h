#pragma once

#include "Sync.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

// A Mosquitto of the test's own on a free loopback port. It keeps its sessions on the disk, so
// that a subscriber's persistent session, and what was queued for it, outlive a restart.
struct Broker
{
    QTemporaryDir dir;
    QProcess process;
    int port = 0;

    Broker()
    {
        // A port free a moment ago: Mosquitto 2.0 takes "listener 0" for a Unix socket and has no
        // way to tell a port it picked, and it must come back on the same port after an outage.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();
        QFile config(dir.filePath("mosquitto.conf"));
        if (config.open(QIODevice::WriteOnly)) {
            // Started by root it would become "mosquitto", who cannot write our folder.
            const passwd *self = getpwuid(geteuid());
            config.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\n"
                                        "persistence true\npersistence_location %2/\n"
                                        "user %3\nlog_dest none\n")
                             .arg(port)
                             .arg(dir.path(), QString::fromLocal8Bit(self ? self->pw_name : "root"))
                             .toUtf8());
        }
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~Broker() { stop(); }

    static bool available() { return QFile::exists(QStringLiteral("/usr/sbin/mosquitto")); }

    // Starts it and waits until it takes connections.
    [[nodiscard]] bool start()
    {
        process.start(QStringLiteral("/usr/sbin/mosquitto"),
                      {"-c", dir.filePath("mosquitto.conf")});
        if (!process.waitForStarted()) {
            return false;
        }
        return waitUntil([this] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(port));
            return probe.waitForConnected(200);
        });
    }
    // As a broker going down for maintenance: it saves its sessions and ends.
    void stop()
    {
        if (process.state() != QProcess::NotRunning) {
            ::kill(pid_t(process.processId()), SIGTERM);
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished();
            }
        }
    }
};

// mosquitto_sub on every topic at QoS 1, with a persistent session: what arrived, in order.
struct Subscriber
{
    QProcess process;
    QByteArray buffer;
    QList<std::pair<QByteArray, QByteArray>> messages; // topic, payload

    explicit Subscriber(int port, const QString &id = QStringLiteral("kelvimon-test-sub"))
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            buffer += process.readAllStandardOutput();
            qsizetype end = 0;
            while ((end = buffer.indexOf('\n')) >= 0) {
                const QByteArray line = buffer.left(end);
                buffer.remove(0, end + 1);
                const qsizetype space = line.indexOf(' ');
                messages.append({line.left(space), space < 0 ? QByteArray() : line.mid(space + 1)});
            }
        });
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("mosquitto_sub"),
                      {"-h", "127.0.0.1", "-p", QString::number(port), "-q", "1", "-c", "-i", id,
                       "-v", "-t", "#"});
        process.waitForStarted();
    }
    ~Subscriber()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished();
            }
        }
    }
    // Subscribed: a message of its own has come back to it.
    [[nodiscard]] bool ready(int port)
    {
        return waitUntil([&] {
            QProcess::execute(QStringLiteral("mosquitto_pub"),
                              {"-h", "127.0.0.1", "-p", QString::number(port), "-q", "1", "-t",
                               "test/ready", "-m", "x"});
            return waitUntil([this] { return !on("test/ready").isEmpty(); }, 300);
        });
    }
    // The payloads that came on `topic`, in order.
    QList<QByteArray> on(const QByteArray &topic) const
    {
        QList<QByteArray> payloads;
        for (const auto &[t, p] : messages) {
            if (t == topic) {
                payloads.append(p);
            }
        }
        return payloads;
    }
};
