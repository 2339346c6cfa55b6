/*
 * Runs the built program as a child process and judges it from outside: by its standard error, its
 * exit code and the files it leaves in its folder. Each test makes a Program with a fresh
 * temporary folder, so no settings or projects pass from one test to the next. Those that need a
 * working line start a SimLauncher first and pass its path as the port; the others name a port
 * that does not exist. What the child does is awaited by polling its log text, and most runs end
 * with terminate(), after which the saved files can be read.
 */
#include "ProgramFixture.h"
#include "tools/sim/SimLauncher.h"

#include <QFile>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

// Qt Test calls the private slots in the order declared. A slot whose name ends in _data is not a
// test: it runs before its namesake and fills the table, and the namesake then runs once for each
// row.
class tst_App : public QObject
{
    Q_OBJECT
private slots:
    void portScanRunStoresRowsAndTerminationSaves();
    void terminationIsNotHeldByAnOpenBox();
    void terminationEndsAScan();
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
    void projectPathOpensTheProject();
    void oneCopyPerSettingsFile();
    void aFailedTerminationSaveEndsWithAFailure_data();
    void aFailedTerminationSaveEndsWithAFailure();
};

void tst_App::portScanRunStoresRowsAndTerminationSaves()
{
    // Declared before the Program, so destroyed after it: on an early return the child is killed
    // while its line still exists.
    SimLauncher sim;
    const SimLauncher::Start started =
        sim.start(OnlyControllersAt({3, 5, 9}) + QStringList{"--baud", "115200"});
    // Only a missing pseudo-terminal skips the test; any other result than Started fails it at the
    // comparison below.
    if (started == SimLauncher::Start::NoPty) {
        QSKIP("this machine cannot make a pseudo-terminal");
    }
    QCOMPARE(started, SimLauncher::Start::Started);
    Program p;
    // The file is Latin-1: \xED is the single byte for í, and the escape ends there because the
    // "o" after it is not a hex digit. With both periods at one second, three rows take a few
    // seconds. The baud rate has to match the one given to the simulator.
    p.writeSettings("[Per\xEDodo Muestreo]\r\nHora Ts=0\r\nMinutos Ts=0\r\nSegundos Ts=1\r\n"
                    "[Per\xEDodo Almacenamiento]\r\nHora Ta=0\r\nMinutos Ta=0\r\nSegundos Ta=1\r\n"
                    "[Puerto Serie]\r\nBaudrate=115200\r\n");
    // A QVERIFY that fails inside launch() returns from launch() alone, so the test must check the
    // result and return by itself.
    if (!p.start({"--port", sim.path(), "--scan", "--run"})) {
        return;
    }
    // The polling runs the event loop, which lets the fixture's slot append to p.errors. The text
    // comes from the logging rule that the fixture sets.
    QTRY_VERIFY2_WITH_TIMEOUT(p.errors.contains("row 3 stored"), p.errors.constData(), 30000);
    QVERIFY(p.terminate());

    const QByteArray settings = p.settings();
    // The simulator's pseudo-terminal was for this run only.
    QVERIFY2(!settings.contains("Puerto=" + sim.path().toLatin1()), settings.constData());
    // One section for each address the simulator answers at, so the scan found them all and the
    // result was saved.
    for (const char *section : {"[Ctrl_3]", "[Ctrl_5]", "[Ctrl_9]"}) {
        QVERIFY(settings.contains(section));
    }
    QVERIFY(settings.contains("Segundos Ts=1"));
    // The rows stored before the system ended the program are on disk, with no question asked.
    QFile project(p.dir.filePath("Proyectos/Proyecto Nuevo.log"));
    QVERIFY(project.open(QIODevice::ReadOnly));
    const QByteArray saved = project.readAll();
    // Cells are written as column,row,text, so this is column 0 of row 3 holding 3, the row
    // awaited above. The line breaks on both sides keep a cell such as 10,3,3 or 0,3,30 from
    // matching.
    QVERIFY2(saved.contains("\r\n0,3,3\r\n"), saved.constData());
    QVERIFY(!p.errors.contains("Guarda Cambios"));
}

void tst_App::terminationIsNotHeldByAnOpenBox()
{
    Program p;
    // No such port: start-up shows its error box and waits for someone to press OK; standard
    // error says why.
    if (!p.start({"--port", p.dir.filePath("no-such-port"), "--scan", "--run"})) {
        return;
    }
    const QByteArray why = "Error al abrir el puerto: " + p.dir.filePath("no-such-port").toUtf8() +
                           ": el puerto no existe";
    QTRY_VERIFY2_WITH_TIMEOUT(p.errors.contains(why), p.errors.constData(), 20000);
    // Still running with the error already reported, so the exit checked next is the answer to
    // SIGTERM and not an end of its own.
    QCOMPARE(p.process.state(), QProcess::Running);
    QVERIFY(p.terminate());
    // A port that was merely named on the command line is saved, unlike the simulator's
    // pseudo-terminal in the other tests.
    QVERIFY(p.settings().contains("Puerto=" + p.dir.filePath("no-such-port").toLatin1()));
}

void tst_App::terminationEndsAScan()
{
    SimLauncher sim;
    // Address 30 alone answers and the rest stay silent, without the quick refusals of
    // OnlyControllersAt, so the scan is slow enough to be interrupted.
    const SimLauncher::Start started = sim.start({"--addresses", "30"});
    if (started == SimLauncher::Start::NoPty) {
        QSKIP("this machine cannot make a pseudo-terminal");
    }
    QCOMPARE(started, SimLauncher::Start::Started);
    Program p;
    QProcessEnvironment env = p.process.processEnvironment();
    // Replaces the fixture's rule under the same name: this run logs the frames sent, not the
    // stored rows.
    env.insert("QT_LOGGING_RULES", "kelvimon.bus.frames.debug=true");
    p.process.setProcessEnvironment(env);
    if (!p.start({"--port", sim.path(), "--scan"})) {
        return;
    }
    // The scan is on its first addresses, each costing two real time-outs.
    QTRY_VERIFY2_WITH_TIMEOUT(p.errors.contains("tx \":01030A20"), p.errors.constData(), 20000);
    QVERIFY(p.terminate());
    QVERIFY2(!p.errors.contains("Ningún control"), p.errors.constData()); // no box at the end
    // The address is the first hex pair of a frame: 30 is 1E, as address 1 is 01 in the frame
    // awaited above.
    QVERIFY2(!p.errors.contains(":1E030A20"), p.errors.constData());      // address 30 never asked
    QVERIFY(!p.settings().contains("Puerto=" + sim.path().toLatin1()));
}

// "out" and "err" are pieces of text to be found in the output. An empty one is found in any
// output, so it checks nothing.
void tst_App::answersWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << QByteArray("--port") << QByteArray();
    QTest::newRow("--version") << QStringList{"--version"} << 0 << QByteArray("Kelvimon 1.0.0.2")
                               << QByteArray();
    QTest::newRow("--port --scan") << QStringList{"--port", "--scan"} << 2 << QByteArray()
                                   << QByteArray("--port needs a port name, not \"--scan\"");
    QTest::newRow("--port=") << QStringList{"--port="} << 2 << QByteArray()
                             << QByteArray("--port needs a port name");
    QTest::newRow("unknown option")
        << QStringList{"--sacn"} << 2 << QByteArray() << QByteArray("Unknown option 'sacn'");
    QTest::newRow("--help names PATH")
        << QStringList{"--help"} << 0 << QByteArray("[PATH]") << QByteArray();
    QTest::newRow("PATH with --scan") << QStringList{"--scan", "horno.log"} << 2 << QByteArray()
                                      << QByteArray("PATH cannot go with --scan or --run");
    QTest::newRow("PATH with --run") << QStringList{"horno.log", "--run"} << 2 << QByteArray()
                                     << QByteArray("PATH cannot go with --scan or --run");
    QTest::newRow("two projects") << QStringList{"a.log", "b.log"} << 2 << QByteArray()
                                  << QByteArray("only one project can be opened");
    // Opened, it would put its missing settings over the program's own.
    QTest::newRow("PATH that is not there")
        << QStringList{"no/such/horno.log"} << 2 << QByteArray()
        << QByteArray("cannot read the project \"no/such/horno.log\"");
    QTest::newRow("--headless with --scan")
        << QStringList{"--headless", "--scan"} << 2 << QByteArray()
        << QByteArray("--headless scans and runs by itself");
    QTest::newRow("--headless with --export")
        << QStringList{"--headless", "--export", "horno.log"} << 2 << QByteArray()
        << QByteArray("--headless scans and runs by itself");
    // -platform belongs to Qt, not to the program; it must not be refused as an unknown option.
    QTest::newRow("toolkit option kept") << QStringList{"-platform", "offscreen", "--version"} << 0
                                         << QByteArray("Kelvimon 1.0.0.2") << QByteArray();
}

void tst_App::answersWithoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    Program p;
    // A window system that is not there: anything that needs it would abort the program.
    QProcessEnvironment env = p.process.processEnvironment();
    // Takes the place of the fixture's "offscreen", which would work without a display and hide
    // the need for one.
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    p.process.setProcessEnvironment(env);
    // Its own port, should a run get as far as opening one.
    const QByteArray settings =
        "[Puerto Serie]\r\nPuerto=" + p.dir.filePath("no-such-port").toUtf8() + "\r\n";
    p.writeSettings(settings);
    if (!p.start(arguments)) {
        return;
    }
    QVERIFY(p.process.waitForFinished(20000));
    const QByteArray stdOut = p.process.readAllStandardOutput();
    // Adds whatever the fixture's slot has not yet collected.
    p.errors += p.process.readAllStandardError();
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(p.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.process.exitCode(), status);
    QVERIFY2(stdOut.contains(out), stdOut.constData());
    QVERIFY2(p.errors.contains(err), p.errors.constData());
    QCOMPARE(p.settings(), settings); // a usage error writes nothing
}

void tst_App::projectPathOpensTheProject()
{
    // A port that opens: the box of one that does not would hold the project back.
    SimLauncher sim;
    const SimLauncher::Start started = sim.start({});
    if (started == SimLauncher::Start::NoPty) {
        QSKIP("this machine cannot make a pseudo-terminal");
    }
    QCOMPARE(started, SimLauncher::Start::Started);
    Program p;
    QFile grid(p.dir.filePath("horno.log"));
    QVERIFY(grid.open(QIODevice::WriteOnly));
    // Row 0 holds the headings and counts as a row: rows 0, 1 and 2 make the 3 of the first line
    // and of the log text awaited below. Row 2 has only its number.
    grid.write("67,3\r\n0,0,Nro\r\n1,0,Fecha\r\n2,0,Hora\r\n3,0,Temp_1\r\n0,1,1\r\n"
               "1,1,19/12/2026\r\n2,1,14:22:05\r\n3,1,20\r\n0,2,2\r\n");
    // Flushes the buffered text to disk before the child reads it.
    grid.close();
    QProcessEnvironment env = p.process.processEnvironment();
    env.insert("QT_LOGGING_RULES", "kelvimon.project.info=true");
    p.process.setProcessEnvironment(env);
    // The path is absolute because the child inherits the test's working directory, not the
    // Program's folder.
    if (!p.start({"--port", sim.path(), p.dir.filePath("horno.log")})) {
        return;
    }
    const QByteArray opened = "opened " + p.dir.filePath("horno.log").toUtf8() + " with 3 rows";
    QTRY_VERIFY2_WITH_TIMEOUT(p.errors.contains(opened), p.errors.constData(), 20000);
    QVERIFY(!p.errors.contains("Guarda Cambios"));
    QVERIFY(p.terminate());
}

void tst_App::oneCopyPerSettingsFile()
{
    SimLauncher sim;
    const SimLauncher::Start started = sim.start({"--addresses", "3"});
    if (started == SimLauncher::Start::NoPty) {
        QSKIP("this machine cannot make a pseudo-terminal");
    }
    QCOMPARE(started, SimLauncher::Start::Started);
    Program first;
    if (!first.start({"--port", sim.path()})) {
        return;
    }
    // The lock file shows that the first copy has claimed the folder. Starting the second one
    // sooner would leave open which of them wins.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(first.dir.filePath("kelvimon.INI.lock")), 20000);
    const QByteArray settings = first.settings();

    // A second copy from the same folder: it says so and ends, touching nothing.
    QProcess second;
    // Its notice goes by itself; sooner than an operator's ten seconds.
    QProcessEnvironment env = first.process.processEnvironment();
    env.insert("KELVIMON_NOTICE_MS", "300");
    second.setProcessEnvironment(env);
    // Started directly, without the port check in launch(). Its port differs from the first
    // copy's, so settings saved by it would show in the comparison below.
    second.start(first.dir.filePath("kelvimon"), {"--port", first.dir.filePath("no-such-port")});
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(second.readAllStandardError().contains(
        "Kelvimon ya está en ejecución; este aviso se cierra en 10 s"));
    QCOMPARE(first.settings(), settings);

    // An export writes only the workbook: it runs beside the copy that logs.
    QFile grid(first.dir.filePath("horno.log"));
    QVERIFY(grid.open(QIODevice::WriteOnly));
    grid.write("67,2\r\n0,0,Nro\r\n1,0,Fecha\r\n2,0,Hora\r\n0,1,1\r\n");
    grid.close();
    QProcess exporter;
    exporter.setProcessEnvironment(first.process.processEnvironment());
    exporter.start(first.dir.filePath("kelvimon"), {"--export", first.dir.filePath("horno.log")});
    QVERIFY(exporter.waitForFinished(60000));
    QVERIFY2(exporter.exitCode() == 0, exporter.readAllStandardError().constData());

    // A copy that died leaves its lock behind: the next start takes it over.
    first.process.kill();
    // SIGKILL gives the program no chance to remove its lock. The wait is also needed because a
    // QProcess cannot be started again until it has finished.
    QVERIFY(first.process.waitForFinished());
    // The checks below must see the new run's output only.
    first.errors.clear();
    if (!first.start({"--port", first.dir.filePath("no-such-port")})) {
        return;
    }
    // Past the check: it goes as far as opening its port, and stays.
    QTRY_VERIFY2_WITH_TIMEOUT(first.errors.contains("Error al abrir el puerto"),
                              first.errors.constData(), 20000);
    QCOMPARE(first.process.state(), QProcess::Running);
    QVERIFY(!first.errors.contains("ya está en ejecución"));
}

void tst_App::aFailedTerminationSaveEndsWithAFailure_data()
{
    QTest::addColumn<bool>("fileSizeLimit");
    QTest::addColumn<QByteArray>("why");
    // A file where the projects folder should be: the project cannot be created.
    QTest::newRow("no projects folder") << false << QByteArray("Cannot Create ");
    // Over the limit a write would kill the program, saving nothing and saying nothing.
    QTest::newRow("file-size limit") << true << QByteArray("Cannot Create ");
}

// Both ways of failing must end alike: a normal exit with code 1 and the reason on standard error,
// not a crash or a silent success.
void tst_App::aFailedTerminationSaveEndsWithAFailure()
{
    QFETCH(bool, fileSizeLimit);
    QFETCH(QByteArray, why);
    SimLauncher sim;
    const SimLauncher::Start started =
        sim.start(OnlyControllersAt({3}) + QStringList{"--baud", "115200"});
    if (started == SimLauncher::Start::NoPty) {
        QSKIP("this machine cannot make a pseudo-terminal");
    }
    QCOMPARE(started, SimLauncher::Start::Started);
    Program p;
    p.writeSettings("[Per\xEDodo Muestreo]\r\nHora Ts=0\r\nMinutos Ts=0\r\nSegundos Ts=1\r\n"
                    "[Puerto Serie]\r\nBaudrate=115200\r\n");
    if (fileSizeLimit) {
        // The modifier runs in the child between fork and exec, so the limit binds the program and
        // not the test. Only async-signal-safe calls belong there. It has to be set before
        // start().
        p.process.setChildProcessModifier([] {
            const rlimit limit{512, 512}; // room for the port's lock file, not for a project
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    } else {
        // Left empty and closed at the end of the block; the file itself stays and occupies the
        // name.
        QFile blocker(p.dir.filePath("Proyectos"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    if (!p.start({"--port", sim.path(), "--scan", "--run"})) {
        return;
    }
    // One stored row gives the program something to save when it is told to end.
    QTRY_VERIFY2_WITH_TIMEOUT(p.errors.contains("row 1 stored"), p.errors.constData(), 30000);
    QVERIFY2(p.terminate(1), p.errors.constData());
    p.errors += p.process.readAllStandardError();
    QVERIFY2(p.errors.contains(": " + why), p.errors.constData());
}

// Gives the tests a QCoreApplication: an event loop for QProcess, but no display needed by the
// test itself.
QTEST_GUILESS_MAIN(tst_App)
#include "tst_App.moc"
