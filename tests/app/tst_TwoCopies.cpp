// Copies of the program that run at the same time from folders of their own.
#include "HttpExchange.h"
#include "ProgramFixture.h"
#include "tools/sim/SimLauncher.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

const QByteArray ShortPeriods =
    "[Per\xEDodo Muestreo]\r\nHora Ts=0\r\nMinutos Ts=0\r\nSegundos Ts=1\r\n"
    "[Per\xEDodo Almacenamiento]\r\nHora Ta=0\r\nMinutos Ta=0\r\nSegundos Ta=1\r\n";

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// CPU seconds the process `pid` has used so far.
double cpuSeconds(qint64 pid)
{
    const QByteArray stat = bytesOf(QStringLiteral("/proc/%1/stat").arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // utime and stime, the 14th and 15th fields of the line (the 12th and 13th after the name)
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) /
           double(::sysconf(_SC_CLK_TCK));
}

} // namespace

#define START_SIM(sim, ...)                                                                        \
    do {                                                                                           \
        const SimLauncher::Start started = (sim).start(__VA_ARGS__);                               \
        if (started == SimLauncher::Start::NoPty) {                                                \
            QSKIP("this machine cannot make a pseudo-terminal");                                   \
        }                                                                                          \
        QVERIFY2(started == SimLauncher::Start::Started, qPrintable((sim).errorText()));           \
    } while (false)

class tst_TwoCopies : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void twoCopiesOnOneProjectsFolderKeepTheirOwnRows();
    void aStaleLockWhoseProcessIsAnotherCopyDoesNotStopTheStart();
    void idleConnectionsUnderALowFileLimitLeaveTheSaveItsFiles();
};

void tst_TwoCopies::initTestCase()
{
    // Room for the connections the test itself holds.
    rlimit limit = {};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &limit) == 0);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

void tst_TwoCopies::twoCopiesOnOneProjectsFolderKeepTheirOwnRows()
{
    SimLauncher simA;
    SimLauncher simB;
    START_SIM(simA, {"--addresses", "3", "--temp", "3=111"});
    START_SIM(simB, {"--addresses", "5", "--temp", "5=222"});
    Program a;
    Program b;
    const QString projects = a.dir.filePath("Proyectos");
    QVERIFY(QDir().mkpath(projects));
    // One folder under two names, as a shared drive or a link gives it.
    QVERIFY(QFile::link(projects, b.dir.filePath("Proyectos")));
    a.writeSettings(ShortPeriods);
    b.writeSettings(ShortPeriods);
    if (!a.start({"--port", simA.path(), "--scan", "--run"}) ||
        !b.start({"--port", simB.path(), "--scan", "--run"})) {
        return;
    }
    QTRY_VERIFY2_WITH_TIMEOUT(a.errors.contains("row 3 stored"), a.errors.constData(), 30000);
    QTRY_VERIFY2_WITH_TIMEOUT(b.errors.contains("row 3 stored"), b.errors.constData(), 30000);
    QVERIFY2(a.terminate(), a.errors.constData());
    QVERIFY2(b.terminate(), b.errors.constData());

    const QStringList saved = QDir(projects).entryList({"*.log"}, QDir::Files, QDir::Name);
    QCOMPARE(saved, (QStringList{"Proyecto Nuevo (2).log", "Proyecto Nuevo.log"}));
    const QByteArray first = bytesOf(projects + "/Proyecto Nuevo.log");
    const QByteArray second = bytesOf(projects + "/Proyecto Nuevo (2).log");
    // Each file holds one copy's rows, and only those.
    QVERIFY(first.contains(",111\r\n") != second.contains(",111\r\n"));
    QVERIFY(first.contains(",222\r\n") != second.contains(",222\r\n"));
    QVERIFY(first.contains(",111\r\n") != first.contains(",222\r\n"));
}

void tst_TwoCopies::aStaleLockWhoseProcessIsAnotherCopyDoesNotStopTheStart()
{
    Program other;
    if (!other.start({"--port", other.dir.filePath("no-such-port")})) {
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(other.dir.filePath("kelvimon.INI.lock")), 20000);

    // A lock left by a killed copy of this folder, whose process number the other copy has now:
    // written as a lock of the other copy's program would be.
    Program p;
    QTemporaryDir scratch;
    QLockFile model(scratch.filePath("model.lock"));
    QVERIFY(model.tryLock(0));
    QList<QByteArray> lines = bytesOf(scratch.filePath("model.lock")).split('\n');
    QVERIFY(lines.size() >= 3);
    lines[0] = QByteArray::number(other.process.processId());
    lines[1] = "kelvimon";
    {
        QFile lock(p.dir.filePath("kelvimon.INI.lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(lines.join('\n'));
    }
    if (!p.start({"--port", p.dir.filePath("no-such-port")})) {
        return;
    }
    // Past the check: it goes as far as opening its port, and stays.
    QTRY_VERIFY2_WITH_TIMEOUT(p.errors.contains("Error al abrir el puerto"), p.errors.constData(),
                              20000);
    QCOMPARE(p.process.state(), QProcess::Running);
    QVERIFY(!p.errors.contains("ya está en ejecución"));
    // The lock says which settings file it holds.
    QVERIFY2(bytesOf(p.dir.filePath("kelvimon.INI.lock")).contains(p.settingsFile().toUtf8()),
             bytesOf(p.dir.filePath("kelvimon.INI.lock")).constData());
}

void tst_TwoCopies::idleConnectionsUnderALowFileLimitLeaveTheSaveItsFiles()
{
    SimLauncher sim;
    START_SIM(sim, {"--addresses", "3"});
    Program p;
    p.writeSettings(ShortPeriods);
    // A hard limit too: raising the soft one cannot make room.
    constexpr rlim_t Limit = 200;
    p.process.setChildProcessModifier([] {
        const rlimit limit{Limit, Limit};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    const quint16 port = freePort();
    QVERIFY(port != 0);
    if (!p.start({"--port", sim.path(), "--scan", "--run", "--http",
                  QStringLiteral("127.0.0.1:%1").arg(port)})) {
        return;
    }
    QTRY_VERIFY2_WITH_TIMEOUT(p.errors.contains("row 2 stored"), p.errors.constData(), 30000);
    QCOMPARE(statusOf(exchange(port, "GET /api/now HTTP/1.1\r\nHost: x\r\n\r\n")), 200);

    // Twice as many idle connections as the program may open files.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (rlim_t i = 0; i < 2 * Limit; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        idle.push_back(std::move(socket));
    }
    QTest::qWait(2000);
    const double before = cpuSeconds(p.process.processId());
    QTest::qWait(3000);
    // Idle, not spinning on a refused accept: well under a second in three.
    const double used = cpuSeconds(p.process.processId()) - before;
    QVERIFY2(used < 1.0, qPrintable(QString::number(used)));
    // The page leaves the program the descriptors it needs.
    const qsizetype inUse = QDir(QStringLiteral("/proc/%1/fd").arg(p.process.processId()))
                                .entryList(QDir::Files)
                                .size();
    QVERIFY2(inUse > 64 && inUse <= qsizetype(Limit) - 60, qPrintable(QString::number(inUse)));
    // Once they go, the page answers again.
    idle.clear();
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(exchange(port, "GET /api/now HTTP/1.1\r\nHost: x\r\n\r\n")),
                              200, 20000);

    // The rows go on being stored, and the save at the end has the files it needs.
    const qsizetype stored = p.errors.count("stored");
    QTRY_VERIFY_WITH_TIMEOUT(p.errors.count("stored") > stored, 30000);
    QVERIFY2(p.terminate(), p.errors.constData());
    QVERIFY(bytesOf(p.dir.filePath("Proyectos/Proyecto Nuevo.log")).contains("\r\n0,3,3\r\n"));
}

QTEST_GUILESS_MAIN(tst_TwoCopies)
#include "tst_TwoCopies.moc"
