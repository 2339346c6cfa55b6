#pragma once

#include "TestPort.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// The simulator's arguments for controllers at `addresses` alone, every other address of the
// line refusing at once: a scan over them costs no reply time-outs.
inline QStringList OnlyControllersAt(const QList<int> &addresses)
{
    QStringList refusing;
    for (int a = 0; a <= 32; ++a) {
        if (!addresses.contains(a)) {
            refusing << QString::number(a);
        }
    }
    return {"--addresses", "0-32", "--fault", refusing.join(u',') + QStringLiteral("=exception@1")};
}

// The program copied into a folder of its own, so its settings file, journal and projects land
// there.
struct Program
{
    QTemporaryDir dir;
    QProcess process;
    QByteArray errors;

    Program()
    {
        QFile::copy(QStringLiteral(KELVIMON_PATH), dir.filePath("kelvimon"));
        QFile::copy(QStringLiteral(KELVIMON_SOUND), dir.filePath("Alarma.wav"));
        QFile(dir.filePath("kelvimon"))
            .setPermissions(QFileDevice::ExeOwner | QFileDevice::ReadOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_LOGGING_RULES", "kelvimon.acquisition.info=true");
        process.setProcessEnvironment(env);
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { errors += process.readAllStandardError(); });
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    QString settingsFile() const { return dir.filePath("kelvimon.INI"); }
    void writeSettings(const QByteArray &bytes)
    {
        QFile f(settingsFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray settings() const
    {
        QFile f(settingsFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Starts it, never on a serial device of the machine; false, the test failed, when it did
    // not start.
    [[nodiscard]] bool start(const QStringList &arguments)
    {
        launch(arguments);
        return !QTest::currentTestFailed();
    }
    void launch(const QStringList &arguments)
    {
        const QString refused = NotATestPort(PortOfRun(arguments, settingsFile()));
        QVERIFY2(refused.isEmpty(), qPrintable(refused));
        process.start(dir.filePath("kelvimon"), arguments);
        QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    }
    // Ends it as the system would at shut-down; true when it went cleanly.
    bool terminate(int status = 0)
    {
        ::kill(pid_t(process.processId()), SIGTERM);
        return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == status;
    }
};
