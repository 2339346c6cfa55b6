// A power cut at any moment of a save, a recovery or an exit, on a file system that keeps only
// what was synced: every row the journal had taken is found again by the next start.
#include "FakeControllers.h"
#include "FakeLine.h"
#include "PowerCut.h"
#include "StationOver.h"
#include "Sync.h"
#include "acquisition/RegisterGrid.h"
#include "core/ProfileFile.h"
#include "core/Settings.h"
#include "project/GridFile.h"
#include "project/HeadlessHost.h"
#include "project/Journal.h"
#include "project/ProjectCommands.h"
#include "project/Station.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

/// A station in `dir`, over a test line that simulated controllers answer.
struct Run
{
    explicit Run(const QTemporaryDir &dir)
        : station(TestStationOptions(dir, line))
    {
        controllers.attach(*line);
        host.attach();
    }

    // The members are built in this order: the station's options take this pointer, so it has to
    // be set before `station` is, and `host` needs the finished station.
    FakeLine *line = new FakeLine; // the station's from the start
    FakeControllers controllers;
    Station station;
    HeadlessHost host{station};

    Acquisition &acq() { return station.acquisition(); }
    // Row 0 and the last row of the grid are not stored rows: a count of 5 means three rows, at 1
    // to 3.
    int storedRows() { return station.grid().rowCount() - 2; }

    // Stores rows without waiting for the storage period: the timer's handler is called by hand
    // and the poll cycle that follows is awaited. A count of 0 or less does nothing.
    void storeRows(int count)
    {
        for (int i = 0; i < count; ++i) {
            const int before = storedRows();
            acq().TimerTaTimer();
            sync(acq().PollCycle());
            QCOMPARE(storedRows(), before + 1);
        }
    }

    // The start stores a first row by itself, so a test that wants three rows asks `storeRows` for
    // two more.
    void scanAndRun()
    {
        for (auto [code, value] :
             {std::pair{"0A20", 1300}, {"0A10", 25}, {"0110", 30}, {"0111", 10}}) {
            controllers.set(3, code, value);
        }
        sync(acq().switchScan(true));
        sync(acq().start());
        QVERIFY(acq().running());
    }

    /// Every stored row of the grid, as its cells read.
    QStringList rows()
    {
        // Cells are joined exactly as in `rowsIn`, so that a live row and one read back from disk
        // compare as plain strings.
        QStringList texts;
        for (int row = 1; row <= storedRows(); ++row) {
            texts << station.grid().rowTexts(row).join('|');
        }
        return texts;
    }
};

/// The rows of every grid file in `folder`.
QStringList rowsIn(const QString &folder)
{
    QStringList texts;
    for (const QString &name : QDir(folder).entryList({"*.log"}, QDir::Files)) {
        RegisterGrid grid;
        if (!LoadGridFile(grid, QDir(folder).filePath(name)).isEmpty()) {
            continue; // unreadable: what it held counts as lost
        }
        for (int row = 1; row <= grid.rowCount() - 2; ++row) {
            texts << grid.rowTexts(row).join('|');
        }
    }
    return texts;
}

// A save is cut in the running station, the other two in the start that comes after it. Both
// recoveries take the same branch; what sets them apart is whether rows were saved beforehand.
enum class Step { Save, Recovery, RecoveryOverASave };

} // namespace

class tst_PowerCut : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs the slot ending in `_data` first, then the test of that name once for each row
    // it added.
    void noStoredRowIsLostToACut_data();
    void noStoredRowIsLostToACut();
    void aFolderThatCannotBeSyncedKeepsTheRows_data();
    void aFolderThatCannotBeSyncedKeepsTheRows();
    void theSettingsWrittenAtExitSurviveACut();
    void theProjectsFolderSurvivesACut();
};

// `before` includes the row that the start stores; `after` counts rows stored once a save is done.
// The last case has 2 rows in the saved files and 2 more that were stored after that save.
void tst_PowerCut::noStoredRowIsLostToACut_data()
{
    QTest::addColumn<Step>("step");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::newRow("save") << Step::Save << 3 << 0;
    QTest::newRow("recovery of a project never saved") << Step::Recovery << 3 << 0;
    QTest::newRow("recovery over an earlier save") << Step::RecoveryOverASave << 2 << 2;
}

void tst_PowerCut::noStoredRowIsLostToACut()
{
    QFETCH(Step, step);
    QFETCH(int, before);
    QFETCH(int, after);
    QTemporaryDir dir;
    QTemporaryDir graveyard;
    auto run = std::make_unique<Run>(dir);
    run->scanAndRun();
    // With `before` at 3, the start gave one row and this adds two.
    run->storeRows(before - 1);
    if (after > 0) {
        QVERIFY(run->station.project().actSaveExecute());
        run->storeRows(after);
    }
    run->acq().stop(); // and nothing more of it reaches the disk, as after a kill
    // Read while the run still lives: these texts are what each cut is measured against.
    const QStringList stored = run->rows();
    QCOMPARE(stored.size(), before + after);

    // Recording begins after the setup, so the syncs of the earlier save and of the stored rows
    // are not among the cuts.
    PowerCut::record(dir.path(), graveyard.path());
    if (step == Step::Save) {
        QVERIFY(run->station.project().actSaveExecute());
    } else {
        Station next(TestStationOptions(dir, new FakeLine));
        HeadlessHost host(next);
        host.attach();
        QCOMPARE(next.recoverJournal().size(), 1);
    }
    PowerCut::stop();
    // The old station ends after the recording has stopped, so nothing it does on its way out is
    // taken for a part of the save or recovery.
    run.reset();
    QVERIFY(PowerCut::syncs() > 0);

    // N syncs give N + 1 states. With three syncs, `cut` goes from 0 to 3, and cut 3 is described
    // by sync number 2, the last one.
    for (int cut = 0; cut <= PowerCut::syncs(); ++cut) {
        const QString where = cut == 0 ? QStringLiteral("before the first sync")
                                       : "after the sync of " + PowerCut::describe(cut - 1);
        // In the same place: the journal names its projects by their whole paths.
        QVERIFY(QDir(dir.path()).removeRecursively() && QDir().mkdir(dir.path()));
        QString error;
        QVERIFY2(PowerCut::restore(cut, dir.path(), &error), qPrintable(error));
        Station start(TestStationOptions(dir, new FakeLine));
        HeadlessHost host(start);
        host.attach();
        (void)start.recoverJournal();
        // Looks through all the grid files of the folder, since a recovery may save under a free
        // name instead of the project's own.
        const QStringList found = rowsIn(dir.filePath("Proyectos"));
        for (const QString &row : stored) {
            QVERIFY2(found.contains(row), qPrintable("a cut " + where + " loses " + row));
        }
    }
}

void tst_PowerCut::aFolderThatCannotBeSyncedKeepsTheRows_data()
{
    QTest::addColumn<Step>("step");
    QTest::newRow("save") << Step::Save;
    QTest::newRow("recovery") << Step::Recovery;
}

void tst_PowerCut::aFolderThatCannotBeSyncedKeepsTheRows()
{
    QFETCH(Step, step);
    QTemporaryDir dir;
    QTemporaryDir graveyard;
    auto run = std::make_unique<Run>(dir);
    run->scanAndRun();
    run->storeRows(2);
    run->acq().stop();
    // Opens the journal file anew, as a next start would, and counts the rows of its first
    // project, or 0 when it holds none.
    const auto pendingRows = [&dir] {
        const QList<JournalProject> pending =
            Journal(dir.filePath("kelvimon.journal"), [](const QString &) {}).pending();
        return pending.isEmpty() ? 0 : int(pending.first().rows.size());
    };
    QCOMPARE(pendingRows(), 3);

    PowerCut::record(dir.path(), graveyard.path());
    PowerCut::refuseFolderSyncs(true);
    if (step == Step::Save) {
        QVERIFY(run->station.project().actSaveExecute()); // the files are written all the same
    } else {
        run.reset();
        Station next(TestStationOptions(dir, new FakeLine));
        HeadlessHost host(next);
        host.attach();
        const QStringList told = next.recoverJournal();
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().startsWith("No se pudieron recuperar las filas de "),
                 qPrintable(told.first()));
    }
    // The switch belongs to `PowerCut`, not to this test, so it has to be put back for the tests
    // that follow.
    PowerCut::refuseFolderSyncs(false);
    PowerCut::stop();
    // Rows may leave the journal only once the files that hold them are known to last. With the
    // folder sync refused, all three must stay, even though the save reported success.
    QCOMPARE(pendingRows(), 3);
}

void tst_PowerCut::theSettingsWrittenAtExitSurviveACut()
{
    QTemporaryDir dir;
    QTemporaryDir graveyard;
    Run run(dir);
    // A first save, outside the recording, so that the recorded one replaces an existing file.
    // Finding 600 and 10 afterwards would mean the old settings came back.
    QCOMPARE(run.station.saveSettings(QRect(10, 20, 600, 450), {}), QString());
    PowerCut::record(dir.path(), graveyard.path());
    QCOMPARE(run.station.saveSettings(QRect(30, 40, 800, 500), {}), QString());
    PowerCut::stop();

    QTemporaryDir image;
    QString error;
    // The state after the last sync: whatever was written later without a sync is not in it.
    QVERIFY2(PowerCut::restore(PowerCut::syncs(), image.path(), &error), qPrintable(error));
    ControllerTable table;
    ProfileFile file(image.filePath("kelvimon.INI"));
    const SettingsValues values = ReadSettings(file, table);
    QCOMPARE(values.Width, 800);
    QCOMPARE(values.Left, 30);
}

void tst_PowerCut::theProjectsFolderSurvivesACut()
{
    QTemporaryDir graveyard;
    QTemporaryDir dir;
    // Recording starts before the station exists, because the folder is made while the host
    // attaches.
    PowerCut::record(dir.path(), graveyard.path());
    {
        StationOptions options;
        options.programPath = dir.filePath("kelvimon");
        options.line = std::make_unique<FakeLine>();
        Station station(std::move(options));
        HeadlessHost host(station); // its attaching makes the default project's folder
        host.attach();
    }
    PowerCut::stop();
    QTemporaryDir image;
    QString error;
    QVERIFY2(PowerCut::restore(PowerCut::syncs(), image.path(), &error), qPrintable(error));
    QVERIFY(QFileInfo(image.filePath("Proyectos")).isDir());
}

QTEST_GUILESS_MAIN(tst_PowerCut)
#include "tst_PowerCut.moc"
