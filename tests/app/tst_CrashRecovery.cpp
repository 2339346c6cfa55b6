// The program killed at random moments of an acquisition over the simulator: each start after a
// kill saves every row the killed run logged as stored, and opens the port the killed run held.
// Several copies, each in a folder of its own over a simulator of its own, are killed side by
// side: the same kills in a fraction of the time.
#include "ProgramFixture.h"
#include "acquisition/RegisterGrid.h"
#include "project/GridFile.h"
#include "project/ProjectSettings.h"
#include "tools/sim/SimLauncher.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int Kills = 20;
constexpr int Lanes = 5; // Kills / Lanes each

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

// What a start recovered of the killed run: every row it logged, with its readings, and its
// controllers; empty when all is there, else what is wrong.
QString checkRecovered(const QByteArray &errors, const QList<LoggedRow> &killedRun)
{
    const QString project = recoveredProject(errors);
    if (project.isEmpty()) {
        return QStringLiteral("nothing recovered");
    }
    RegisterGrid grid;
    if (const QString error = LoadGridFile(grid, GridFileOf(project)); !error.isEmpty()) {
        return error;
    }
    const int rows = grid.rowCount() - 2;
    // The killed run may have stored one row more than it lived to log.
    if (rows != killedRun.size() && rows != killedRun.size() + 1) {
        return QStringLiteral("%1 rows for %2 logged in %3")
            .arg(rows)
            .arg(killedRun.size())
            .arg(project);
    }
    for (qsizetype i = 0; i < killedRun.size(); ++i) {
        const LoggedRow &logged = killedRun[i];
        if (logged.number != int(i) + 1) {
            return QStringLiteral("row %1 logged as row %2").arg(i + 1).arg(logged.number);
        }
        for (const auto &[heading, value] : logged.readings) {
            const int column = int(GridHeadings.indexOf(heading));
            if (column <= 0) {
                return QStringLiteral("no column %1").arg(heading);
            }
            if (grid.cell(column, logged.number) != value) {
                return QStringLiteral("row %1 %2: %3 saved, %4 logged in %5")
                    .arg(logged.number)
                    .arg(heading, grid.cell(column, logged.number), value, project);
            }
        }
    }
    ControllerTable table;
    (void)ReadProjectSettings(ProjectSettingsFileOf(project), table);
    for (int a = 1; a <= 4; ++a) {
        if (!table[a].Enable) {
            return QStringLiteral("controller %1 not enabled in %2").arg(a).arg(project);
        }
    }
    return {};
}

// One copy of the program over its own simulator, started, killed and started again `kills`
// times, then ended as the system ends it.
class Lane
{
public:
    Lane(quint32 seed, int kills)
        : m_random(seed)
        , m_kills(kills)
    {}

    SimLauncher sim;
    Program p;

    [[nodiscard]] bool ended() const { return m_phase == Phase::Ended; }
    // Starts the program; empty, or what failed.
    QString start()
    {
        p.errors.clear();
        if (!p.start({"--port", sim.path(), "--scan", "--run"})) {
            return QStringLiteral("the program did not start");
        }
        m_phase = Phase::Starting;
        m_deadline.setRemainingTime(30000);
        return {};
    }
    // Moves on when the program has got as far as its next step; empty, or what failed.
    QString step()
    {
        switch (m_phase) {
        case Phase::Starting:
            // The start's first row: the port the killed run held opened again, after the
            // recovery.
            if (!p.errors.contains("row 1 stored")) {
                return m_deadline.hasExpired()
                           ? QStringLiteral("no row stored: ") + QString::fromUtf8(p.errors)
                           : QString();
            }
            if (m_run > 0) {
                if (const QString wrong = checkRecovered(p.errors, m_killedRun); !wrong.isEmpty()) {
                    return wrong + u'\n' + QString::fromUtf8(p.errors);
                }
            }
            if (m_run == m_kills) {
                m_phase = Phase::Ended;
                return p.terminate() ? QString() : QStringLiteral("the last run did not end well");
            }
            // Killed within the next three seconds: any moment of two store periods and more,
            // from right after the row it logged.
            m_deadline.setRemainingTime(int(m_random.bounded(3000)));
            m_phase = Phase::Logging;
            return {};
        case Phase::Logging:
            if (!m_deadline.hasExpired()) {
                return {};
            }
            p.process.kill(); // SIGKILL
            if (!p.process.waitForFinished(10000)) {
                return QStringLiteral("a killed run went on");
            }
            p.errors += p.process.readAllStandardError();
            m_killedRun = loggedRows(p.errors);
            if (m_killedRun.isEmpty()) {
                return QStringLiteral("a killed run logged no row");
            }
            ++m_run;
            return start();
        case Phase::Ended:
            return {};
        }
        return {};
    }

private:
    enum class Phase { Starting, Logging, Ended };
    QRandomGenerator m_random;
    int m_kills;
    int m_run = 0;
    Phase m_phase = Phase::Starting;
    QDeadlineTimer m_deadline;
    QList<LoggedRow> m_killedRun;
};

} // namespace

class tst_CrashRecovery : public QObject
{
    Q_OBJECT
private slots:
    void everyRowLoggedAsStoredSurvivesAKill();
};

void tst_CrashRecovery::everyRowLoggedAsStoredSurvivesAKill()
{
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo() << "kill times drawn with seed" << seed;
    std::vector<std::unique_ptr<Lane>> lanes;
    for (int n = 0; n < Lanes; ++n) {
        lanes.push_back(std::make_unique<Lane>(seed + quint32(n), Kills / Lanes));
        Lane &lane = *lanes.back();
        // Four controllers, 1 to 4; the other addresses refuse at once, so that a scan is quick.
        const SimLauncher::Start started =
            lane.sim.start({"--addresses", "0-32", "--fault", "0,5-32=exception@1", "--baud",
                            "115200", "--temp", "walk:250:3"});
        if (started == SimLauncher::Start::NoPty) {
            QSKIP("this machine cannot make a pseudo-terminal");
        }
        QCOMPARE(started, SimLauncher::Start::Started);
        lane.p.writeSettings(
            "[Per\xEDodo Muestreo]\r\nHora Ts=0\r\nMinutos Ts=0\r\nSegundos Ts=1\r\n"
            "[Per\xEDodo Almacenamiento]\r\nHora Ta=0\r\nMinutos Ta=0\r\nSegundos Ta=1\r\n"
            "[Puerto Serie]\r\nBaudrate=115200\r\n");
        const QString failed = lane.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    const auto allEnded = [&lanes] {
        return std::all_of(lanes.begin(), lanes.end(), [](const auto &l) { return l->ended(); });
    };
    while (!allEnded()) {
        QTest::qWait(10);
        for (std::size_t n = 0; n < lanes.size(); ++n) {
            const QString failed = lanes[n]->step();
            QVERIFY2(failed.isEmpty(),
                     qPrintable(QStringLiteral("copy %1: %2").arg(n).arg(failed)));
        }
    }
}

QTEST_GUILESS_MAIN(tst_CrashRecovery)
#include "tst_CrashRecovery.moc"
