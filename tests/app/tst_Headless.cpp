// The program with no screen at all, over the simulator, told to a service manager of the
// test's own.
#include "HttpExchange.h"
#include "NotifySocket.h"
#include "ProgramFixture.h"
#include "tools/sim/SimLauncher.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

// Runs the program as a child process in the environment of a service and judges it from outside:
// by its standard error, the datagrams it sends to the NotifySocket, its page and the files it
// leaves. withNoScreen prepares the environment before each start, because a process takes its
// environment when it starts. The tests then wait for log lines or datagrams as marks of progress,
// end the program, and check what must hold for the whole run. These settings, in Latin-1 with
// \xED for í, make both periods one second so that rows come soon.
const QByteArray Settings =
    "[Per\xEDodo Muestreo]\r\nHora Ts=0\r\nMinutos Ts=0\r\nSegundos Ts=1\r\n"
    "[Per\xEDodo Almacenamiento]\r\nHora Ta=0\r\nMinutos Ta=0\r\nSegundos Ta=1\r\n"
    "[Puerto Serie]\r\nBaudrate=115200\r\n";

// No display, no Wayland, no platform named: only what a service has.
void withNoScreen(Program &p, const NotifySocket &manager)
{
    // Changes a copy of the environment already set, so what was put there earlier stays; nothing
    // takes effect until the copy is set back.
    QProcessEnvironment env = p.process.processEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_LOGGING_RULES"}) {
        env.remove(QString::fromLatin1(name));
    }
    env.insert("NOTIFY_SOCKET", QString::fromLocal8Bit(manager.path()));
    // In microseconds: 1000000 asks for a WATCHDOG=1 at least once a second.
    env.insert("WATCHDOG_USEC", "1000000");
    p.process.setProcessEnvironment(env);
}

quint16 portTaken(const QByteArray &errors)
{
    static const QRegularExpression line(
        QStringLiteral("<6>Kelvimon: página en vivo en 127\\.0\\.0\\.1:(\\d+)\n"));
    return quint16(line.match(QString::fromUtf8(errors)).captured(1).toUInt());
}

// A datagram may hold several states, one to a line, so each is split and whole lines compared:
// "READY=1" is found in "READY=1\nSTATUS=x", but not in "READY=10".
bool told(NotifySocket &manager, const QByteArray &state)
{
    const QList<QByteArray> &all = manager.all();
    return std::any_of(all.begin(), all.end(),
                       [&](const QByteArray &d) { return d.split('\n').contains(state); });
}

// Every line of standard error carries a level journald reads.
QByteArray unprefixedLines(const QByteArray &errors)
{
    QByteArray bad;
    for (const QByteArray &line : errors.split('\n')) {
        // The empty piece that split leaves after the last newline is no line and is passed over.
        // Levels 3, 4, 6 and 7 are error, warning, info and debug; any other, such as <5>, counts
        // as bad.
        if (!line.isEmpty() && !QRegularExpression(QStringLiteral("^<[3467]>"))
                                    .match(QString::fromUtf8(line))
                                    .hasMatch()) {
            bad += line + '\n';
        }
    }
    return bad;
}

} // namespace

// The slots share no state but the constant settings: each makes its own folder, manager and
// program.
class tst_Headless : public QObject
{
    Q_OBJECT
private slots:
    void runsWithNoScreenServesAndSavesAtTheEnd();
    void anUnpluggedPortComesBack();
    void aMissingPortIsToldOnceAndTheStateFolderKeepsTheFiles();
};

void tst_Headless::runsWithNoScreenServesAndSavesAtTheEnd()
{
    SimLauncher sim;
    const SimLauncher::Start started =
        sim.start(OnlyControllersAt({3, 5, 9}) +
                  QStringList{"--baud", "115200", "--temp", "3=251", "--temp", "5=-7"});
    if (started == SimLauncher::Start::NoPty) {
        QSKIP("this machine cannot make a pseudo-terminal");
    }
    QVERIFY2(started == SimLauncher::Start::Started, qPrintable(sim.errorText()));
    NotifySocket manager;
    QVERIFY(manager.valid());
    Program p;
    p.writeSettings(Settings);
    withNoScreen(p, manager);
    // Port 0 lets the system pick a free one, so runs side by side do not collide; portTaken finds
    // it afterwards.
    if (!p.start({"--headless", "--port", sim.path(), "--http", "127.0.0.1:0"})) {
        return;
    }
    QTRY_VERIFY2_WITH_TIMEOUT(told(manager, "READY=1"), p.errors.constData(), 30000);
    // Said before READY=1, though its pipe may be read after the socket.
    QTRY_VERIFY2_WITH_TIMEOUT(
        p.errors.contains("<6>kelvimon.service: the scan found controllers at 3,5,9"),
        p.errors.constData(), 10000);
    // The saved project is searched for row 2 further down, so the program must not be ended
    // before that row is stored.
    QTRY_VERIFY2_WITH_TIMEOUT(p.errors.contains("<6>kelvimon.acquisition: row 2 stored"),
                              p.errors.constData(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(told(manager, "WATCHDOG=1"), 10000);

    // No window system is loaded, not even the offscreen one.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(p.process.processId()));
    // Read while the program runs, since its /proc entry goes with it. A loaded Qt platform plugin
    // would show here by its path, in a folder named platforms.
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QVERIFY2(!mapped.contains("/platforms/"), mapped.constData());

    const quint16 port = portTaken(p.errors);
    QVERIFY2(port != 0, p.errors.constData());
    const QByteArray now = exchange(port, "GET /api/now HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QCOMPARE(statusOf(now), 200);
    QVERIFY2(bodyOf(now).contains("\"temperature\":251") &&
                 bodyOf(now).contains("\"temperature\":-7"),
             now.constData());

    QVERIFY2(p.terminate(), p.errors.constData());
    // The whole of the last datagram is compared, so nothing may be sent after STOPPING=1.
    QCOMPARE(manager.all().last(), QByteArray("STOPPING=1"));
    QFile project(p.dir.filePath("Proyectos/Proyecto Nuevo.log"));
    QVERIFY(project.open(QIODevice::ReadOnly));
    QVERIFY(project.readAll().contains("\r\n2,"));
    QVERIFY(p.errors.contains("<6>kelvimon.project: saved "));
    const QByteArray settings = p.settings();
    // The settings written at the start have no [Ctrl_9]: it can only come from the run, while the
    // sampling period must outlive the save.
    QVERIFY2(settings.contains("[Ctrl_9]") && settings.contains("Segundos Ts=1"),
             settings.constData());
    // The main window's place, which nobody could move, stays as the file had it.
    QVERIFY(settings.contains("Width=600"));
    QVERIFY2(unprefixedLines(p.errors).isEmpty(), p.errors.constData());
}

void tst_Headless::anUnpluggedPortComesBack()
{
    // The port text is a link the simulator makes to its pseudo-terminal, as a device node
    // stands for an adapter that is unplugged and plugged in again.
    QTemporaryDir linkDir;
    const QString link = linkDir.filePath("line");
    // Kept for the second start, which has to make the link again at the same path, the only port
    // the program was told.
    const QStringList arguments =
        OnlyControllersAt({3}) + QStringList{"--baud", "115200", "--link", link};
    SimLauncher sim;
    const SimLauncher::Start started = sim.start(arguments);
    if (started == SimLauncher::Start::NoPty) {
        QSKIP("this machine cannot make a pseudo-terminal");
    }
    QVERIFY2(started == SimLauncher::Start::Started, qPrintable(sim.errorText()));
    NotifySocket manager;
    Program p;
    p.writeSettings(Settings);
    withNoScreen(p, manager);
    if (!p.start({"--headless", "--port", link})) {
        return;
    }
    // The line goes away only once rows are being stored, so that the loss falls in a running
    // acquisition.
    QTRY_VERIFY2_WITH_TIMEOUT(p.errors.contains("row 2 stored"), p.errors.constData(), 30000);
    sim.stop();
    QTRY_VERIFY2_WITH_TIMEOUT(p.errors.contains("<4>kelvimon.service: controller 3 lost"),
                              p.errors.constData(), 20000);
    QTRY_VERIFY2_WITH_TIMEOUT(p.errors.contains("lost; tried again every"), p.errors.constData(),
                              20000);
    // Unplugged, not hung: the manager is still told all is well.
    QTest::qWait(2500);
    const int keptAlive = int(manager.take().count("WATCHDOG=1"));
    // With no more than a second between them, at least two fall within the 2.5 seconds waited.
    QVERIFY2(keptAlive >= 2, qPrintable(QString::number(keptAlive)));

    QCOMPARE(sim.start(arguments), SimLauncher::Start::Started);
    QTRY_VERIFY2_WITH_TIMEOUT(p.errors.contains("open again"), p.errors.constData(), 20000);
    QTRY_VERIFY2_WITH_TIMEOUT(p.errors.contains("<6>kelvimon.service: controller 3 answers again"),
                              p.errors.constData(), 20000);
    // Rows stored before the line went are in the same text, so the search starts at the message
    // of the return: only a row logged after it counts.
    const qsizetype back = p.errors.lastIndexOf("answers again");
    QTRY_VERIFY2_WITH_TIMEOUT(p.errors.indexOf("stored:", back) > 0, p.errors.constData(), 20000);
    QVERIFY(p.terminate());
    // Said once, not at every cycle of the hour the line was away.
    QCOMPARE(p.errors.count("controller 3 lost"), 1);
    QCOMPARE(p.errors.count("line failed"), 1);
    QVERIFY2(unprefixedLines(p.errors).isEmpty(), p.errors.constData());
}

void tst_Headless::aMissingPortIsToldOnceAndTheStateFolderKeepsTheFiles()
{
    NotifySocket manager;
    Program p;
    withNoScreen(p, manager);
    const QString state = p.dir.filePath("state");
    QVERIFY(QDir().mkpath(state));
    // Read back after withNoScreen, so that its changes are kept and these two are added to them.
    QProcessEnvironment env = p.process.processEnvironment();
    env.insert("STATE_DIRECTORY", state);
    // At 300 ms a scan, the 1.5 seconds waited below leave room for up to five, enough for a
    // repeated error to show in the count.
    env.insert("KELVIMON_RESCAN_MS", "300");
    p.process.setProcessEnvironment(env);
    // Inside the test's own folder, where nothing makes a file of this name.
    const QString missing = p.dir.filePath("no-such-port");
    if (!p.start({"--headless", "--port", missing})) {
        return;
    }
    // Ready with the failure said: the station serves its page and scans again.
    QTRY_VERIFY2_WITH_TIMEOUT(told(manager, "READY=1"), p.errors.constData(), 30000);
    QTRY_VERIFY2_WITH_TIMEOUT(
        p.errors.contains("<3>Kelvimon: Error al abrir el puerto: " + missing.toUtf8()),
        p.errors.constData(), 10000);
    QTest::qWait(1500); // a few scans again
    QVERIFY(p.terminate());
    QCOMPARE(p.errors.count("Error al abrir el puerto"), 1);
    QVERIFY(QFile::exists(state + "/kelvimon.INI"));
    QVERIFY(QFileInfo(state + "/Proyectos").isDir());
    // No settings are written beforehand in this test, so a file here would mean that the program
    // had saved beside itself and not in the state folder.
    QVERIFY(!QFile::exists(p.settingsFile()));
}

// Runs the tests under a QCoreApplication: the test needs no display either, and still has the
// event loop its waits depend on.
QTEST_GUILESS_MAIN(tst_Headless)
#include "tst_Headless.moc"
