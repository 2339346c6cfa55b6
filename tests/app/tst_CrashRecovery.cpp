// The program killed at random moments of an acquisition over the simulator: each start after a
// kill saves every row the killed run logged as stored, and opens the port the killed run held.
#include "ProgramFixture.h"
#include "acquisition/RegisterGrid.h"
#include "project/GridFile.h"
#include "project/ProjectSettings.h"
#include "tools/sim/SimLauncher.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

namespace {

constexpr int Kills = 20;

// A row as the log shows it: its number and its readings, "Temp_3" -> "251".
struct LoggedRow
{
    int number = 0;
    QList<std::pair<QString, QString>> readings;
};

QList<LoggedRow> loggedRows(const QByteArray &errors)
{
    static const QRegularExpression line(QStringLiteral("row (\\d+) stored: (.*)"));
    static const QRegularExpression reading(QStringLiteral("(\\w+_\\d+)=(-?\\d+)"));
    QList<LoggedRow> rows;
    for (const QByteArray &text : errors.split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(text));
        if (!m.hasMatch()) {
            continue;
        }
        LoggedRow row{m.captured(1).toInt(), {}};
        for (const QRegularExpressionMatch &r : reading.globalMatch(m.captured(2))) {
            row.readings.append({r.captured(1), r.captured(2)});
        }
        rows.append(row);
    }
    return rows;
}

// The project the start recovered, from its log line.
QString recoveredProject(const QByteArray &errors)
{
    static const QRegularExpression line(
        QStringLiteral("recovered (\\d+) rows of (.*) from the journal"));
    const QRegularExpressionMatch m = line.match(QString::fromUtf8(errors));
    return m.hasMatch() ? m.captured(2) : QString();
}

} // namespace

class tst_CrashRecovery : public QObject
{
    Q_OBJECT
private slots:
    void everyRowLoggedAsStoredSurvivesAKill();
};

void tst_CrashRecovery::everyRowLoggedAsStoredSurvivesAKill()
{
    // Four controllers, 1 to 4; the other addresses refuse at once, so that a scan is quick.
    SimLauncher sim;
    const SimLauncher::Start started =
        sim.start({"--addresses", "0-32", "--fault", "0,5-32=exception@1", "--baud", "115200",
                   "--temp", "walk:250:3"});
    if (started == SimLauncher::Start::NoPty) {
        QSKIP("this machine cannot make a pseudo-terminal");
    }
    QCOMPARE(started, SimLauncher::Start::Started);
    Program p;
    p.writeSettings("[Per\xEDodo Muestreo]\r\nHora Ts=0\r\nMinutos Ts=0\r\nSegundos Ts=1\r\n"
                    "[Per\xEDodo Almacenamiento]\r\nHora Ta=0\r\nMinutos Ta=0\r\nSegundos Ta=1\r\n"
                    "[Puerto Serie]\r\nBaudrate=115200\r\n");
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo() << "kill times drawn with seed" << seed;
    QRandomGenerator random(seed);

    QList<LoggedRow> killedRun;
    for (int run = 0; run <= Kills; ++run) {
        p.errors.clear();
        if (!p.start({"--port", sim.path(), "--scan", "--run"})) {
            return;
        }
        // The start's first row: the port the killed run held opened again, after the recovery.
        QTRY_VERIFY2_WITH_TIMEOUT(p.errors.contains("row 1 stored"), p.errors.constData(), 30000);

        if (run > 0) {
            const QString project = recoveredProject(p.errors);
            QVERIFY2(!project.isEmpty(), p.errors.constData());
            RegisterGrid grid;
            QCOMPARE(LoadGridFile(grid, GridFileOf(project)), QString());
            const int rows = grid.rowCount() - 2;
            // The killed run may have stored one row more than it lived to log.
            QVERIFY2(rows == killedRun.size() || rows == killedRun.size() + 1,
                     qPrintable(QStringLiteral("%1 rows for %2 logged in %3")
                                    .arg(rows)
                                    .arg(killedRun.size())
                                    .arg(project)));
            for (qsizetype i = 0; i < killedRun.size(); ++i) {
                const LoggedRow &logged = killedRun[i];
                QCOMPARE(logged.number, int(i) + 1);
                for (const auto &[heading, value] : logged.readings) {
                    const int column = int(GridHeadings.indexOf(heading));
                    QVERIFY2(column > 0, qPrintable(heading));
                    QCOMPARE(grid.cell(column, logged.number), value);
                }
            }
            ControllerTable table;
            (void)ReadProjectSettings(ProjectSettingsFileOf(project), table);
            for (int a = 1; a <= 4; ++a) {
                QVERIFY(table[a].Enable);
            }
        }
        if (run == Kills) {
            break;
        }
        QTest::qWait(1000 + int(random.bounded(3000)));
        p.process.kill(); // SIGKILL
        QVERIFY(p.process.waitForFinished(10000));
        p.errors += p.process.readAllStandardError();
        killedRun = loggedRows(p.errors);
        QVERIFY(!killedRun.isEmpty());
    }
    QVERIFY(p.terminate());
}

QTEST_GUILESS_MAIN(tst_CrashRecovery)
#include "tst_CrashRecovery.moc"
