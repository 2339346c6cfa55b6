// A project rebuilt from the journal: byte for byte what a save at its last row would have
// written, whatever state a killed run left its files in.
#include "JournalFixtures.h"
#include "ProjectFixtures.h"
#include "acquisition/RowStore.h"
#include "project/GridFile.h"
#include "project/ProjectSettings.h"
#include "project/Recovery.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Any measure will do, as long as the rebuild and the live grid share it.
int measure(const QString &text, int column, bool heading)
{
    return int(text.size()) * 7 + (heading ? 10 : 4) + column % 3;
}

// The grid a live acquisition holds after `rows`: reset, the windows' plot switches applied,
// every row stored.
void liveGrid(RegisterGrid &grid, const QList<JournalRow> &rows, const JournalSettings &settings)
{
    grid.setTextMeasure(measure);
    grid.ResetGrid();
    for (const JournalController &c : settings.controllers) {
        grid.setColumnHidden(grid.FindColumn(c.entry.Address, Reading::Temperature),
                             !c.entry.GraphicTemp);
        grid.setColumnHidden(grid.FindColumn(c.entry.Address, Reading::SetPoint1),
                             !c.entry.GraphicSP1);
    }
    for (const JournalRow &r : rows) {
        StoreRowInGrid(r.row, grid);
    }
}

// The two files as a save of `rows` writes them.
void save(const QString &path, const QList<JournalRow> &rows, const JournalSettings &settings)
{
    RegisterGrid grid;
    liveGrid(grid, rows, settings);
    QCOMPARE(SaveGridFile(grid, GridFileOf(path)), QString());
    ControllerTable table;
    ResetControllerTable(table);
    QList<WindowPlace> windows;
    for (const JournalController &c : settings.controllers) {
        table[c.index] = c.entry;
        windows.append({c.entry.Address, QPoint(c.entry.Left, c.entry.Top)});
    }
    QCOMPARE(WriteProjectSettings(ProjectSettingsFileOf(path), settings.values, windows, table),
             QString());
}

QByteArray savedGridBytes(const QList<JournalRow> &rows, const JournalSettings &settings)
{
    QTemporaryDir dir;
    RegisterGrid grid;
    liveGrid(grid, rows, settings);
    const QString path = dir.filePath("expected.log");
    return SaveGridFile(grid, path).isEmpty() ? bytesOf(path) : QByteArray();
}

enum class Left {
    Nothing,        // never saved
    LastSave,       // a save, then more rows
    NewGridOldIni,  // killed between the two files of a save
    FirstGridOnly,  // killed between the two files of its first save
    AnotherProject, // another project's files under its name
};

} // namespace

Q_DECLARE_METATYPE(Left)

class tst_Recovery : public QObject
{
    Q_OBJECT
private slots:
    void rebuildsTheProject_data();
    void rebuildsTheProject();
    void aFreeNameLeavesBothFilesAlone();
};

void tst_Recovery::rebuildsTheProject_data()
{
    QTest::addColumn<Left>("left");
    QTest::addColumn<bool>("saved"); // what the journal says of its files
    QTest::addColumn<int>("savedRows");
    QTest::addColumn<int>("first"); // the journal's rows
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("ownName"); // saved under its own name, or under a free one

    QTest::newRow("never saved") << Left::Nothing << false << 0 << 1 << 3 << true;
    QTest::newRow("saved, then rows") << Left::LastSave << true << 2 << 3 << 4 << true;
    QTest::newRow("killed between the two files")
        << Left::NewGridOldIni << true << 2 << 3 << 5 << true;
    QTest::newRow("killed between the two files of its first save")
        << Left::FirstGridOnly << false << 0 << 1 << 3 << true;
    QTest::newRow("another project's files at its name")
        << Left::AnotherProject << false << 0 << 1 << 3 << false;
}

void tst_Recovery::rebuildsTheProject()
{
    QFETCH(Left, left);
    QFETCH(bool, saved);
    QFETCH(int, savedRows);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(bool, ownName);
    QTemporaryDir dir;
    const QString name = dir.filePath("Horno.log");
    const JournalSettings before = journalSettings("old");
    const JournalSettings now = journalSettings("new");
    const QDateTime otherRun(QDate(2025, 1, 1), QTime(8, 0));
    switch (left) {
    case Left::Nothing:
        break;
    case Left::LastSave:
        save(name, journalRows(1, 2), before);
        break;
    case Left::NewGridOldIni:
        save(name, journalRows(1, 2), before);
        {
            const QByteArray oldIni = bytesOf(ProjectSettingsFileOf(name));
            save(name, journalRows(1, 4), now);
            QVERIFY(putBytes(ProjectSettingsFileOf(name), oldIni));
        }
        break;
    case Left::FirstGridOnly:
        save(name, journalRows(1, 2), now);
        QVERIFY(QFile::remove(ProjectSettingsFileOf(name)));
        break;
    case Left::AnotherProject:
        save(name, journalRows(1, 2, otherRun), before);
        break;
    }
    const QByteArray foundGrid = bytesOf(GridFileOf(name));
    const QByteArray foundIni = bytesOf(ProjectSettingsFileOf(name));

    JournalProject project;
    project.id = 1;
    project.path = name;
    project.saved = saved;
    project.savedRows = savedRows;
    project.settings = now;
    project.rows = journalRows(first, last);
    const Recovered r = RecoverProject(project, measure);

    QCOMPARE(r.error, QString());
    QCOMPARE(r.rows, last - first + 1);
    const QString expectedName = ownName ? name : dir.filePath("Horno (2).log");
    QCOMPARE(r.path, expectedName);
    // Every row once, in order, as a save at the last row would have written the grid.
    const QList<JournalRow> all = journalRows(ownName ? 1 : first, last);
    QCOMPARE(bytesOf(GridFileOf(r.path)), savedGridBytes(all, now));
    ControllerTable table;
    const ProjectValues values = ReadProjectSettings(ProjectSettingsFileOf(r.path), table);
    QCOMPARE(table[3].Name, QStringLiteral("Cámara 3 new"));
    QVERIFY(table[5].Enable && table[5].GraphicSP1);
    QCOMPARE(QPoint(table[5].Left, table[5].Top), QPoint(15, 200));
    QCOMPARE(TsMs(values.Periods), TsMs(now.values.Periods));
    QCOMPARE(values.Counters.RxOk, now.values.Counters.RxOk);
    if (!ownName) {
        QCOMPARE(bytesOf(GridFileOf(name)), foundGrid);
        QCOMPARE(bytesOf(ProjectSettingsFileOf(name)), foundIni);
    }
}

void tst_Recovery::aFreeNameLeavesBothFilesAlone()
{
    QTemporaryDir dir;
    // A settings file alone is somebody's too.
    QVERIFY(putBytes(dir.filePath("Horno (2).INI"), "[Alarma]\r\nEstado=1\r\n"));
    QVERIFY(putBytes(dir.filePath("Horno (3).log"), "67,2\r\n"));
    QCOMPARE(FreeProjectName(dir.filePath("Horno.log")), dir.filePath("Horno (4).log"));
}

QTEST_GUILESS_MAIN(tst_Recovery)
#include "tst_Recovery.moc"
