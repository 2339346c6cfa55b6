/*
 * Checks that a project's grid survives a trip through its file and that a save is all or nothing.
 * A test builds a RegisterGrid with the shared fixtures, saves or loads it, and compares either
 * the bytes on disk or the non-empty cells with what it expects. Both file functions answer with
 * an error text, so an empty string means success. The last two tests interrupt saves, by a
 * file-size limit and by killing a child process, and look for a file that is entirely the old one
 * or entirely a new one. Every test works in a temporary folder of its own.
 */
#include "ProjectFixtures.h"
#include "project/GridFile.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The macro must be a string literal, since it is joined to the next one while compiling. The
// trailing slash lets a fixture's name be appended directly.
const QString DataDir = QStringLiteral(KELVIMON_TEST_DATA "/project/");

// The child writer's grid: a few megabytes, so that a kill often lands inside a save.
constexpr int ChildRows = 3000;
// The project on disk before the child's first save; its counter tells it apart.
constexpr int OldGeneration = 1000000;
// RxOk here must equal OldGeneration: the kill test reads that counter to decide whether the INI
// must still match these bytes.
const QByteArray OldIni = "[Ctrl_7]\r\nEnable =1\r\n\r\n[Respuestas]\r\nRxOk=1000000\r\n";

// Every non-empty cell as "column,row,text".
QStringList cellsOf(const RegisterGrid &grid)
{
    // Cells are listed row by row, then by column, so two grids with the same texts give equal
    // lists whatever their widths or hidden columns.
    QStringList cells;
    for (int r = 0; r < grid.rowCount(); ++r) {
        const QStringList texts = grid.rowTexts(r);
        for (int c = 0; c < texts.size(); ++c) {
            if (!texts.at(c).isEmpty()) {
                // The text goes in last, so a "%1" inside a cell is not taken for a placeholder,
                // and commas in it stay unambiguous after the two numbers.
                cells << QStringLiteral("%1,%2,%3").arg(c).arg(r).arg(texts.at(c));
            }
        }
    }
    return cells;
}

// The grid as Open leaves it before reading: emptied, every column shown.
void preparedForOpen(RegisterGrid &grid)
{
    // Showing the columns has to follow the reset, which leaves columns hidden. With the cells
    // cleared too, a text found after a load came from the file.
    grid.ResetGrid();
    grid.clearCells();
    grid.showAllColumns();
}

} // namespace

// Qt Test runs the private slots in the order they are declared; a slot ending in _data fills the
// table whose rows the slot of the same name is run with.
class tst_GridFile : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void writesFixtures_data();
    void writesFixtures();
    void readsFixtureBack();
    void readerRules_data();
    void readerRules();
    void refusedFirstLine_data();
    void refusedFirstLine();
    void overlongLineStopsReading();
    void cannotOpen_data();
    void cannotOpen();
    void roundTripKeepsHiddenColumnsAndOddTexts();
    void messageLoopRunsWhileReading();
    void failedWriteLeavesOldFileWhole();
    void killedSaveLeavesOldOrNewFileWhole();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Held by pointer so that init can replace it; replacing it deletes the previous folder with
    // its files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs before each test and again before each data row, so no row sees files another one left.
void tst_GridFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_GridFile::writesFixtures_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("two stored rows") << "TwoRows.log";
    QTest::newRow("new project") << "NewProject.log";
}

// Pins the format byte for byte against files kept with the tests, so a change in the writer shows
// up even if the reader would accept it.
void tst_GridFile::writesFixtures()
{
    QFETCH(QString, fixture);
    const QByteArray expected = bytesOf(DataDir + fixture);
    // bytesOf gives an empty array for a file it cannot open, so this catches a wrong data folder
    // and names the path.
    QVERIFY2(!expected.isEmpty(), qPrintable(DataDir + fixture));
    QCOMPARE(expected.count("\r\n"), expected.count('\n')); // a checkout kept the bytes

    RegisterGrid grid;
    if (fixture == "TwoRows.log") {
        twoRowGrid(grid);
    } else {
        newProjectGrid(grid);
    }
    const QString name = path(fixture);
    QCOMPARE(SaveGridFile(grid, name), QString());
    QCOMPARE(bytesOf(name), expected);
    // Saving again over it gives the same bytes, and leaves nothing else in the folder.
    QCOMPARE(SaveGridFile(grid, name), QString());
    QCOMPARE(bytesOf(name), expected);
    // Hidden files are listed too, so a temporary file left by the save would be seen.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{fixture});
}

void tst_GridFile::readsFixtureBack()
{
    RegisterGrid expected;
    twoRowGrid(expected);
    RegisterGrid grid;
    preparedForOpen(grid);
    QCOMPARE(LoadGridFile(grid, DataDir + "TwoRows.log"), QString());
    // The heading row, the two stored rows and the empty pending row that storeRow appends after
    // each one.
    QCOMPARE(grid.rowCount(), 4);
    QCOMPARE(cellsOf(grid), cellsOf(expected));
    // There are 67 columns: three for number, date and time, then two for each of 32 controllers.
    // The fixture sets the widths of the first four; the others must have the default of 64.
    for (int c = 0; c < 67; ++c) {
        QCOMPARE(grid.columnWidth(c), c < 4 ? expected.columnWidth(c) : 64);
        QVERIFY(!grid.isColumnHidden(c));
    }
    // Controller n has its temperature in column 2n+1 and its set-point in 2n+2, so controller 1
    // gives 4 and controller 32 gives 66.
    QCOMPARE(grid.FindColumn(1, Reading::SetPoint1), 4);
}

// The first line of a file is "columns,rows"; after it come "cw column,width" lines and
// "column,row,text" lines. Each row below bends one of these rules.
void tst_GridFile::readerRules_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QList<int>>("widths"); // of every column; empty: not checked

    // Before each case the grid is 3 columns by 2 rows holding "old" in cell 1,1.
    QTest::newRow("0,5: one column without heading column, five rows")
        << QByteArray("0,5\r\n0,4,x\r\n") << 1 << 5 << QStringList{"0,4,x"} << QList<int>{};
    QTest::newRow("counts below 1 become 1")
        << QByteArray("-3,-7\r\n0,0,x\r\n") << 1 << 1 << QStringList{"0,0,x"} << QList<int>{};
    QTest::newRow("empty first line keeps both counts")
        << QByteArray("\r\n2,1,y\r\n") << 3 << 2 << QStringList{"1,1,old", "2,1,y"} << QList<int>{};
    // Only columns 0 to 2 exist, so 3 and -1 are skipped; column 1 keeps 64 because a negative
    // width is skipped as well.
    QTest::newRow("cw lines in range set widths, others ignored")
        << QByteArray("3,2\r\ncw 0,35\r\ncw 2,7\r\ncw 3,99\r\ncw -1,99\r\ncw 1,-5\r\ncw x,9\r\n")
        << 3 << 2 << QStringList{"1,1,old"} << QList<int>{35, 64, 7};
    QTest::newRow("cells out of range ignored")
        << QByteArray("3,2\r\n3,1,a\r\n0,2,b\r\n-1,0,c\r\n0,-1,d\r\n2,1,ok\r\n") << 3 << 2
        << QStringList{"1,1,old", "2,1,ok"} << QList<int>{};
    // Only the first two commas separate fields, so "2,1,," stores a single comma.
    QTest::newRow("commas kept") << QByteArray("3,2\r\n1,1,a,b\r\n2,1,,\r\n") << 3 << 2
                                 << QStringList{"1,1,a,b", "2,1,,"} << QList<int>{};
    // An empty text is a value, not a line to skip: "old" has to disappear.
    QTest::newRow("empty text empties the cell")
        << QByteArray("3,2\r\n1,1,\r\n") << 3 << 2 << QStringList{} << QList<int>{};
    // The pair 0x09 0x08 stands for CR LF. Once decoded, the CR cuts the text just as a CR written
    // plainly does, so only "x" remains.
    QTest::newRow("encoded CR LF decoded, part before CR kept")
        << QByteArray("3,2\r\n1,1,x\x09\x08y\r\n") << 3 << 2 << QStringList{"1,1,x"}
        << QList<int>{};
    // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part
    // of the escape.
    QTest::newRow("0x08 alone decoded to LF") << QByteArray("3,2\r\n1,1,a\x08"
                                                            "b\r\n")
                                              << 3 << 2 << QStringList{"1,1,a\nb"} << QList<int>{};
    QTest::newRow("0x09 without 0x08 stays a tab")
        << QByteArray("3,2\r\n1,1,a\x09"
                      "b\r\n")
        << 3 << 2 << QStringList{"1,1,a\tb"} << QList<int>{};
    // A line ends at CR LF only, so a single LF belongs to the text.
    QTest::newRow("LF alone unchanged")
        << QByteArray("3,2\r\n1,1,x\ny\r\n") << 3 << 2 << QStringList{"1,1,x\ny"} << QList<int>{};
    QTest::newRow("lone CR cuts the text")
        << QByteArray("3,2\r\n1,1,x\ry\r\n") << 3 << 2 << QStringList{"1,1,x"} << QList<int>{};
    QTest::newRow("Windows-1252 decoded")
        << QByteArray("3,2\r\n1,1,C\xE1mara 25\xBA\r\n") << 3 << 2
        << QStringList{QStringLiteral("1,1,Cámara 25º")} << QList<int>{};
    QTest::newRow("last line without CR LF") << QByteArray("3,2\r\n2,1,end") << 3 << 2
                                             << QStringList{"1,1,old", "2,1,end"} << QList<int>{};
    // In order: a bad column, a bad row, a leading space, no second comma, an empty line and a
    // hexadecimal number.
    QTest::newRow("numbers that are not decimal skip the line")
        << QByteArray("3,2\r\nx,1,a\r\n1,y,b\r\n 2,1,c\r\n1,1\r\n\r\n0x1,1,d\r\n") << 3 << 2
        << QStringList{"1,1,old"} << QList<int>{};
    // Column 1 and row 1 still exist in a grid of 2 by 3, so "old" stays.
    QTest::newRow("only the file's counts and cells change")
        << QByteArray("2,3\r\n0,2,z\r\n") << 2 << 3 << QStringList{"1,1,old", "0,2,z"}
        << QList<int>{};
    QTest::newRow("empty file changes nothing")
        << QByteArray() << 3 << 2 << QStringList{"1,1,old"} << QList<int>{};
}

void tst_GridFile::readerRules()
{
    QFETCH(QByteArray, file);
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(QStringList, cells);
    QFETCH(QList<int>, widths);

    const QString name = path("rules.log");
    QVERIFY(putBytes(name, file));
    RegisterGrid grid;
    grid.setColumnCount(3);
    grid.setRowCount(2);
    grid.setCell(1, 1, "old");
    // Hidden beforehand for the last check: the column must stay hidden while it exists, and with
    // one or two columns it is gone and reports as not hidden.
    grid.setColumnHidden(2, true);

    QCOMPARE(LoadGridFile(grid, name), QString());
    QCOMPARE(grid.columnCount(), columns);
    QCOMPARE(grid.rowCount(), rows);
    // The heading column and row are fixed only when something is left beside them: "0,5" gives
    // one column and five rows, so no fixed column and one fixed row.
    QCOMPARE(grid.fixedColumnCount(), columns > 1 ? 1 : 0);
    QCOMPARE(grid.fixedRowCount(), rows > 1 ? 1 : 0);
    QCOMPARE(cellsOf(grid), cells);
    if (!widths.isEmpty()) {
        for (int c = 0; c < columns; ++c) {
            QCOMPARE(grid.columnWidth(c), widths.at(c));
        }
    }
    // The reader hides nothing and shows nothing it did not create.
    QCOMPARE(grid.isColumnHidden(2), columns > 2);
}

void tst_GridFile::refusedFirstLine_data()
{
    QTest::addColumn<QByteArray>("firstLine");
    QTest::newRow("257 columns") << QByteArray("257,2");
    QTest::newRow("10,000,001 rows") << QByteArray("67,10000001");
    QTest::newRow("beyond 64 bits") << QByteArray("67,99999999999999999999999");
    // One more than an int can hold. Wrapped to a negative number it would pass as a count below 1
    // and become 1.
    QTest::newRow("2^31 columns") << QByteArray("2147483648,2");
    QTest::newRow("no comma") << QByteArray("67");
    QTest::newRow("three numbers") << QByteArray("67,4,5");
    QTest::newRow("not numbers") << QByteArray("abc,def");
    // The explicit length keeps the leading zero byte; the fifth byte is the literal's own
    // terminator.
    QTest::newRow("binary") << QByteArray("\x00\xFF,\x01", 5);
}

void tst_GridFile::refusedFirstLine()
{
    QFETCH(QByteArray, firstLine);
    const QString name = path("hostile.log");
    // A valid cell line follows, so a reader that went on after refusing the counts would leave
    // "x" in the grid.
    QVERIFY(putBytes(name, firstLine + "\r\n0,1,x\r\n"));
    RegisterGrid grid;
    twoRowGrid(grid);
    const QStringList before = cellsOf(grid);

    QCOMPARE(LoadGridFile(grid, name),
             QStringLiteral("Archivo de grilla no válido %1, línea 1").arg(name));
    QCOMPARE(grid.columnCount(), 67);
    QCOMPARE(grid.rowCount(), 4);
    QCOMPARE(cellsOf(grid), before);
}

void tst_GridFile::overlongLineStopsReading()
{
    // A file that never ends a line must not be taken into memory whole.
    const QString name = path("long.log");
    // The third line is a little over 3 MiB long, and the line after it is well formed.
    QVERIFY(putBytes(name, "3,2\r\n1,1,a\r\n2,1," + QByteArray(3 << 20, 'x') + "\r\n1,0,b\r\n"));
    RegisterGrid grid;
    QCOMPARE(LoadGridFile(grid, name),
             QStringLiteral("Archivo de grilla no válido %1, línea 3").arg(name));
    // What was read before the overlong line stays in the grid; the cell after it is never
    // reached.
    QCOMPARE(cellsOf(grid), QStringList{"1,1,a"});
}

void tst_GridFile::cannotOpen_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("missing") << "missing" << QString::fromLocal8Bit(strerror(ENOENT));
    QTest::newRow("a folder") << "folder"
                              << "es una carpeta";
    // Opening a FIFO for reading blocks until someone opens it for writing, so the kind of file
    // must be checked first or this row would hang.
    QTest::newRow("a FIFO nobody writes to") << "fifo"
                                             << "no es un archivo";
}

void tst_GridFile::cannotOpen()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    const QString name = path("x.log");
    if (kind == "folder") {
        QVERIFY(QDir().mkpath(name));
    } else if (kind == "fifo") {
        QCOMPARE(mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    }
    RegisterGrid grid;
    twoRowGrid(grid);
    QCOMPARE(LoadGridFile(grid, name), "Cannot open file " + name + ": " + why);
    QCOMPARE(grid.rowCount(), 4);
}

void tst_GridFile::roundTripKeepsHiddenColumnsAndOddTexts()
{
    RegisterGrid grid;
    twoRowGrid(grid);
    // These go to row 3, columns 1 to 6. Column 6 is the set-point of controller 2, which is
    // hidden.
    storeRow(grid, {"a,b", "x\r\ny", "line\nfeed", QStringLiteral("25ºC"), "", "hidden"});
    grid.setCell(66, 2, "last column"); // hidden SP1_32
    QVERIFY(grid.isColumnHidden(4));
    QVERIFY(grid.isColumnHidden(66));

    const QString name = path("round.log");
    QCOMPARE(SaveGridFile(grid, name), QString());
    QVERIFY(bytesOf(name).contains("\r\n2,3,x\x09\x08y\r\n3,3,line\nfeed\r\n4,3,25\xBA"
                                   "C\r\n"));

    RegisterGrid back;
    preparedForOpen(back);
    QCOMPARE(LoadGridFile(back, name), QString());
    QStringList expected = cellsOf(grid);
    // The one accepted loss: a text holding CR LF comes back cut at the CR.
    expected.replaceInStrings("x\r\ny", "x");
    QCOMPARE(cellsOf(back), expected);
    QCOMPARE(back.cell(6, 3), QStringLiteral("hidden"));
    QCOMPARE(back.cell(66, 2), QStringLiteral("last column"));
    // The shown columns' widths come back in order; the rest take the default.
    QCOMPARE(back.columnWidth(3), 49);
    QCOMPARE(back.columnWidth(4), 64);
}

void tst_GridFile::messageLoopRunsWhileReading()
{
    RegisterGrid grid;
    filledGrid(grid, 50, 1);
    const QString name = path("loop.log");
    QCOMPARE(SaveGridFile(grid, name), QString());

    RegisterGrid back;
    preparedForOpen(back);
    int runs = 0;
    QStringList seenAtFirstRun;
    QCOMPARE(LoadGridFile(back, name,
                          [&] {
                              if (runs++ == 0) {
                                  seenAtFirstRun = back.rowTexts(0);
                              }
                          }),
             QString());
    // Once at the first cell (the counts are set by then), then only as time passes: a few
    // thousand lines never take 1/30 s each.
    QVERIFY(runs >= 1);
    // Fifty calls spaced 1/30 s apart would need more than 1.6 s of reading.
    QVERIFY(runs < 50);
    QCOMPARE(back.rowCount(), 52);
    QCOMPARE(seenAtFirstRun.first(), QStringLiteral("Nro"));
    QCOMPARE(cellsOf(back), cellsOf(grid));
}

void tst_GridFile::failedWriteLeavesOldFileWhole()
{
    const QString name = path("old.log");
    const QByteArray old = "67,2\r\nold\r\n";
    QVERIFY(putBytes(name, old));
    RegisterGrid grid;
    // 200 rows of 64 readings, at least 9 bytes a line, make over 115,000 bytes, far beyond the
    // limit set below.
    filledGrid(grid, 200, 2);

    {
        // A disk that fills up half-way: writes beyond 16 KiB fail, even for root.
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default this signal ends the process; ignored, the write returns EFBIG instead.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit is lowered. The hard one stays, so the process may raise the limit
        // again.
        small.rlim_cur = 16 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const QString error = SaveGridFile(grid, name);
        // Limit and signal are put back before the comparison, because a failing QCOMPARE returns
        // at once and would leave them to later tests.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        QCOMPARE(error, "Cannot Create " + name + ": " + strerror(EFBIG));
    }
    QCOMPARE(bytesOf(name), old);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"old.log"});

    const QString noFolder = path("gone/x.log");
    QCOMPARE(SaveGridFile(grid, noFolder), "Cannot Create " + noFolder + ": " + strerror(ENOENT));
    QVERIFY(!QFileInfo::exists(noFolder));
}

void tst_GridFile::killedSaveLeavesOldOrNewFileWhole()
{
    // The child saves the project over and over, each save with the next generation, until
    // it is killed; whatever moment the kill hits, each file is one save's output, whole.
    const QString base = path("kill");
    RegisterGrid grid;
    ControllerTable table;
    QList<WindowPlace> windows{{1, QPoint(20, 10)}};
    // Builds the bytes a complete save of one generation must give, using the same save functions
    // in this process. The generation goes into row 1's time cell in the log and into RxOk in the
    // INI.
    const auto reference = [&](int generation, QByteArray &log, QByteArray &ini) {
        filledGrid(grid, ChildRows, generation);
        const QString refLog = path("ref.log");
        const QString refIni = path("ref.INI");
        QVERIFY(SaveGridFile(grid, refLog).isEmpty());
        QVERIFY(putBytes(refIni, OldIni));
        twoRowTable(table);
        ProjectValues v = twoRowValues();
        v.Counters.RxOk = generation;
        QVERIFY(WriteProjectSettings(refIni, v, windows, table).isEmpty());
        log = bytesOf(refLog);
        ini = bytesOf(refIni);
    };
    QByteArray oldLog;
    QByteArray oldIni;
    reference(0, oldLog, oldIni);
    QVERIFY(putBytes(base + ".log", oldLog));
    QVERIFY(putBytes(base + ".INI", OldIni));

    int generation = 1;
    for (int round = 0; round < 6; ++round) {
        QProcess child;
        // The child gets the row count too, so that its grids match those of the reference.
        child.start(QStringLiteral(KELVIMON_CHILD_WRITER),
                    {base, QString::number(generation), QString::number(ChildRows)});
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
        // Wait for the child to have written at least once, then kill it a little later
        // each round, so the kill lands at different moments of a save.
        QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() != QProcess::Running, 60000);
        QTest::qWait(round * 7);
        // On Unix this is SIGKILL, which cannot be caught, so the child gets no chance to tidy up.
        child.kill();
        QVERIFY(child.waitForFinished(30000));
        const QList<QByteArray> done = child.readAllStandardOutput().split('\n');

        const QByteArray log = bytesOf(base + ".log");
        // Finds the time cell of the first stored row. The pattern is 6 bytes long, so the
        // generation runs from at + 6 to the next CR; for "12" the length works out as 2.
        const qsizetype at = log.indexOf("\r\n2,1,");
        QVERIFY(at > 0);
        const int logGeneration = log.mid(at + 6, log.indexOf('\r', at + 6) - at - 6).toInt();
        QByteArray expectedLog;
        QByteArray expectedIni;
        reference(logGeneration, expectedLog, expectedIni);
        QVERIFY2(log == expectedLog, qPrintable(QStringLiteral("log of %1").arg(logGeneration)));

        const QByteArray ini = bytesOf(base + ".INI");
        ControllerTable read;
        const int iniGeneration = ReadProjectSettings(base + ".INI", read).Counters.RxOk;
        if (iniGeneration != OldGeneration) {
            // The log built here is only a by-product; the log on disk has already been compared.
            reference(iniGeneration, expectedLog, expectedIni);
            QVERIFY2(ini == expectedIni,
                     qPrintable(QStringLiteral("INI of %1").arg(iniGeneration)));
        } else {
            QCOMPARE(ini, OldIni);
        }
        // The settings follow their grid file: at most one save behind or the same.
        QVERIFY(iniGeneration == OldGeneration || logGeneration - iniGeneration <= 1);
        // The next child must start above the generation found on disk, or its files could be
        // mistaken for this round's. Splitting gives at least one element, so the step is at least
        // 2.
        generation = qMax(generation, logGeneration) + int(done.size()) + 1;
    }
}

QTEST_GUILESS_MAIN(tst_GridFile)
#include "tst_GridFile.moc"
