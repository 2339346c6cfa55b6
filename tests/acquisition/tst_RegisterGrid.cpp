/*
 * Drives a RegisterGrid through its public interface and checks what it reports back: cell texts,
 * heading lookup, row numbers, column widths and model signals. Most tests start from ResetGrid
 * and compare against values worked out by hand. The random one sends the same edits to the grid
 * and to a plain list of rows, then has a shared helper read both through several access paths.
 * Coordinates run column first, then row, except in the model's own index(row, column). Row 0
 * holds the headings and column 0 the row numbers. No fonts are needed, because widths come from a
 * measuring function that a test installs itself.
 */
#include "acquisition/RegisterGrid.h"
#include "core/ControllerTable.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

namespace {

// Seven pixels a character, headings three more: enough to tell which text sized a column.
int measure(const QString &text, int, bool heading)
{
    return int(text.size()) * 7 + (heading ? 3 : 0);
}

// The grid as plain lists of texts, to check the compact one against.
struct Reference
{
    int columns = 0;
    QList<QStringList> rows;

    // Positions outside the lists are dropped silently, matching the grid's refusal to write
    // there, so the random test can send the same stray coordinates to both sides.
    void setCell(int c, int r, const QString &t)
    {
        if (c >= 0 && c < columns && r >= 0 && r < rows.size()) {
            rows[r][c] = t;
        }
    }
    void setRowCount(int n)
    {
        while (rows.size() > n) {
            rows.removeLast();
        }
        // New rows take the current column count and start empty. A row number is therefore
        // missing until number() runs, just as is expected of rows appended to the grid.
        while (rows.size() < n) {
            rows.append(QStringList(columns));
        }
    }
    void setColumnCount(int n)
    {
        columns = n;
        for (QStringList &row : rows) {
            row.resize(n);
        }
    }
    void number()
    {
        // The column count can shrink to zero while rows remain, and rows[r][0] would then be out
        // of range.
        if (columns == 0) {
            return;
        }
        // Starts at 1 because row 0 holds the headings, whose first text must survive numbering.
        for (int r = 1; r < rows.size(); ++r) {
            rows[r][0] = QString::number(r);
        }
    }
};

// Reads the whole grid back through rowTexts, cell, visitStoredCells and visitColumn and expects
// the same texts from all four. The QtTest macros here return from this function alone, so a
// caller that should stop on a mismatch has to ask QTest::currentTestFailed() afterwards. The step
// text names the moment of the failure.
void compare(const RegisterGrid &grid, const Reference &ref, const char *step)
{
    QCOMPARE(grid.columnCount(), ref.columns);
    QCOMPARE(grid.rowCount(), ref.rows.size());
    for (int r = 0; r < ref.rows.size(); ++r) {
        // A whole row is compared first, so that a mismatch prints both rows in full and not just
        // one differing cell.
        if (grid.rowTexts(r) != ref.rows[r]) {
            QFAIL(qPrintable(QStringLiteral("%1: row %2 is [%3], expected [%4]")
                                 .arg(step)
                                 .arg(r)
                                 .arg(grid.rowTexts(r).join('|'), ref.rows[r].join('|'))));
        }
        for (int c = 0; c < ref.columns; ++c) {
            QCOMPARE(grid.cell(c, r), ref.rows[r][c]);
        }
    }
    // The readers of many cells at once, row by row and down a column, see the same texts.
    const auto text = [](const RegisterGrid::StoredCell &cell) {
        // A stored cell carries either a number or UTF-8 bytes, and isNumber tells which of the
        // two to read. Printing the number must give the original text back exactly.
        return cell.isNumber ? QString::number(cell.number) : QString::fromUtf8(cell.utf8);
    };
    for (int r = 0; r < ref.rows.size() && ref.columns > 1; ++r) {
        // Starts out as empty strings, so a cell the visitor passes over counts as empty. Column 0
        // is cut off from both sides below, leaving the number column to the cell and rowTexts
        // checks above.
        QStringList across(ref.columns);
        grid.visitStoredCells(r, ref.columns - 1, [&](int c, const RegisterGrid::StoredCell &cell) {
            across[c] = text(cell);
        });
        QCOMPARE(across.mid(1), ref.rows[r].mid(1));
    }
    // Every fifth column is enough to sample the downward reader: with 67 columns that is 1, 6, 11
    // and so on up to 66, the last one.
    for (int c = 1; c < ref.columns; c += 5) {
        QStringList down(ref.rows.size());
        QStringList expected;
        for (const QStringList &row : ref.rows) {
            expected.append(row[c]);
        }
        grid.visitColumn(
            c, 0, int(ref.rows.size()) - 1,
            [&](int r, const RegisterGrid::StoredCell &cell) { down[r] = text(cell); });
        QCOMPARE(down, expected);
    }
}

} // namespace

// QtTest runs the private slots in declaration order. A slot ending in _data fills the table for
// the slot of the same name, which then runs once per table row.
class tst_RegisterGrid : public QObject
{
    Q_OBJECT
private slots:
    void resetGridLayout();
    void findColumn_data();
    void findColumn();
    void findColumnFollowsTheHeadings();
    void cellsKeepAnyText_data();
    void cellsKeepAnyText();
    void randomEditsMatchPlainLists();
    void integerLikeTextsKeepTheirExactText_data();
    void integerLikeTextsKeepTheirExactText();
    void rowsBeyondOneBlockAndRewrittenRowsKeepTheirCells();
    void hiddenColumnsKeepPositionAndCells();
    void numberRowsNumbersStoredAndPendingRows();
    void numberColumnOfALoadedGrid();
    void sizingFollowsTheWidestText();
    void sizingCoversHiddenColumns();
    void modelSignalsForViews();
    void outsideTheGridNothingIsWritten();
};

void tst_RegisterGrid::resetGridLayout()
{
    RegisterGrid grid;
    // Gives the grid a size, a text and a hidden column that all differ from the reset state, so
    // the checks below fail if anything is left over.
    grid.setColumnCount(5);
    grid.setRowCount(9);
    grid.setCell(2, 4, "x");
    grid.setColumnHidden(1, true);
    grid.ResetGrid();

    QCOMPARE(grid.columnCount(), 67);
    QCOMPARE(grid.rowCount(), 2);
    QCOMPARE(grid.rowTexts(0), GridHeadings);
    QCOMPARE(grid.rowTexts(1), QStringList(67));
    QCOMPARE(grid.fixedRowCount(), 1);
    QCOMPARE(grid.fixedColumnCount(), 1);
    // Columns 0 to 2 are shown and the rest hidden. Column 1, hidden above, must be visible again.
    for (int c = 0; c < 67; ++c) {
        QCOMPARE(grid.isColumnHidden(c), c >= 3);
    }
    QCOMPARE(grid.columnWidth(0), 10); // nothing measures texts without a view
    QCOMPARE(grid.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Temp_1"));
}

void tst_RegisterGrid::findColumn_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<Reading>("kind");
    QTest::addColumn<int>("column");
    const Reading temp = Reading::Temperature;
    const Reading sp1 = Reading::SetPoint1;
    // After three leading columns the two kinds alternate per address, so the expected column is 3
    // + 2 * (n - 1), plus 1 for SetPoint1. Address 5 gives 3 + 8 = 11 for the temperature, and
    // address 32 gives 3 + 62 + 1 = 66, the last column.
    QTest::newRow("Temp_1") << 1 << temp << 3;
    QTest::newRow("SP1_1") << 1 << sp1 << 4;
    QTest::newRow("Temp_5") << 5 << temp << 11;
    QTest::newRow("SP1_32") << 32 << sp1 << 66;
    // Plain arithmetic would turn address 0 into column 1, which is a real column but holds no
    // reading, so the lookup must refuse it.
    QTest::newRow("address 0 has no column") << 0 << temp << NotFound;
    QTest::newRow("address 33") << 33 << temp << NotFound;
    QTest::newRow("negative address") << -1 << sp1 << NotFound;
    // An unknown kind must not slide into a neighbour: address 1 with an offset of 2 would land on
    // column 5, the temperature of address 2.
    QTest::newRow("kind 2") << 1 << Reading(2) << NotFound;
    QTest::newRow("kind -1") << 1 << Reading(-1) << NotFound;
}

void tst_RegisterGrid::findColumn()
{
    QFETCH(int, n);
    QFETCH(Reading, kind);
    QFETCH(int, column);
    RegisterGrid grid;
    grid.ResetGrid();
    QCOMPARE(grid.FindColumn(n, kind), column);
    // The lookup is repeated with all columns shown and then all hidden, since visibility must not
    // influence the position found.
    grid.showAllColumns();
    QCOMPARE(grid.FindColumn(n, kind), column);
    for (int c = 0; c < grid.columnCount(); ++c) {
        grid.setColumnHidden(c, true);
    }
    QCOMPARE(grid.FindColumn(n, kind), column);
}

void tst_RegisterGrid::findColumnFollowsTheHeadings()
{
    RegisterGrid grid;
    grid.ResetGrid();
    // Widening to 70 columns leaves the existing headings in place and creates positions beyond 66
    // for the search limit checked further down.
    grid.setColumnCount(70);
    QCOMPARE(grid.FindColumn(1, Reading::Temperature), 3);

    // A loaded grid is addressed by the headings it carries, not by arithmetic.
    grid.setCell(3, 0, "Temp_9");
    QCOMPARE(grid.FindColumn(1, Reading::Temperature), NotFound);
    QCOMPARE(grid.FindColumn(9, Reading::Temperature), 3); // the first of two equal headings
    grid.setCell(3, 0, "temp_1");                          // exact text only
    QCOMPARE(grid.FindColumn(1, Reading::Temperature), NotFound);
    // With column 3 renamed, the search goes on to the original Temp_9 at 3 + 2 * 8 = 19.
    QCOMPARE(grid.FindColumn(9, Reading::Temperature), 19);

    // Only positions 0..66 are searched.
    grid.setCell(68, 0, "Temp_40");
    QCOMPARE(grid.FindColumn(40, Reading::Temperature), NotFound);
    grid.setCell(66, 0, "Temp_40");
    QCOMPARE(grid.FindColumn(40, Reading::Temperature), 66);

    // Clearing removes the headings along with the other cells, so even Temp_2, untouched until
    // here, can no longer be found.
    grid.clearCells();
    QCOMPARE(grid.FindColumn(2, Reading::Temperature), NotFound);
}

void tst_RegisterGrid::cellsKeepAnyText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("number") << "251";
    QTest::newRow("negative") << "-11";
    QTest::newRow("commas") << "a,b,,c";
    QTest::newRow("accents") << "Dirección Período ºC";
    QTest::newRow("control bytes") << QString::fromUtf8("\x01\x08\x09\x7f");
    // Zero characters at the start and end catch any path that treats the text as a C string and
    // stops at the first zero.
    QTest::newRow("nul inside") << QString(QChar(0)) + "z" + QChar(0);
    // Lengths of 300 and 70000 exceed what one and two bytes can count, so the stored length has
    // to grow with the text.
    QTest::newRow("long (two-byte length)") << QString(300, u'w');
    QTest::newRow("very long") << QString(70000, u'q');
}

void tst_RegisterGrid::cellsKeepAnyText()
{
    QFETCH(QString, text);
    RegisterGrid grid;
    grid.ResetGrid();
    // Around the cell: neighbours that must not move, before, after and beyond.
    for (int column : {66, 1, 40, 0, 2, 39, 41}) {
        grid.setCell(column, 1, QStringLiteral("c%1").arg(column));
    }
    // Replaces the three characters of "c40" with a text that is often longer, so the cells stored
    // after it have to shift without being damaged. The neighbours on both sides and the last
    // column are read back to prove it.
    QVERIFY(grid.setCell(40, 1, text));
    QCOMPARE(grid.cell(40, 1), text);
    QCOMPARE(grid.cell(39, 1), QStringLiteral("c39"));
    QCOMPARE(grid.cell(41, 1), QStringLiteral("c41"));
    QCOMPARE(grid.cell(66, 1), QStringLiteral("c66"));
    QVERIFY(grid.setCell(66, 1, text));
    QCOMPARE(grid.cell(66, 1), text);
    QVERIFY(grid.setCell(0, 1, text));
    QCOMPARE(grid.cell(0, 1), text);
    // Repeats the check in the heading row, then makes sure that row 1 was not disturbed by it.
    QVERIFY(grid.setCell(5, 0, text));
    QCOMPARE(grid.cell(5, 0), text);
    QCOMPARE(grid.cell(40, 1), text);
    QCOMPARE(grid.cell(1, 1), QStringLiteral("c1"));
}

void tst_RegisterGrid::randomEditsMatchPlainLists()
{
    RegisterGrid grid;
    Reference ref;
    grid.ResetGrid();
    ref.setColumnCount(67);
    ref.setRowCount(2);
    for (int c = 0; c < 67; ++c) {
        ref.setCell(c, 0, GridHeadings[c]);
    }
    compare(grid, ref, "reset");

    const QStringList texts = {
        "", "", "1", "23", "-5", "12/07/2026", "Temp_3", "ñ,x", QString(200, u'a'), "7"};
    // The fixed seed repeats the same sequence of edits on each run of a build, so a failing step
    // can be reached again.
    QRandomGenerator random(20260719);
    for (int step = 0; step < 4000; ++step) {
        // One draw from 0 to 99 picks the operation: 10% fill a row, 60% set one cell, 15% append
        // a row, 8% number the rows, 4% change the row count and 3% the column count.
        const int op = random.bounded(100);
        const int rows = int(ref.rows.size());
        if (op < 10) {
            // A stored row: cells written left to right, some skipped.
            const int r = random.bounded(qMax(1, rows));
            for (int col = 1; col < ref.columns; col += 1 + random.bounded(4)) {
                const QString t = texts[random.bounded(texts.size())];
                grid.setCell(col, r, t);
                ref.setCell(col, r, t);
            }
        } else if (op < 70) {
            // Yields 0 up to one past the last column, and now and then one less, so that -1 also
            // occurs. The row drawn next can likewise be one past the end. Both sides must ignore
            // such writes.
            const int c = random.bounded(ref.columns + 1) - (random.bounded(20) == 0 ? 1 : 0);
            const int r = random.bounded(rows + 1);
            QString t = texts[random.bounded(texts.size())];
            if (c == 0 && r > 0 && random.bounded(2)) {
                t = QString::number(r); // what a grid file carries in the number column
            }
            grid.setCell(c, r, t);
            ref.setCell(c, r, t);
        } else if (op < 85) {
            grid.appendRow();
            ref.setRowCount(rows + 1);
        } else if (op < 93) {
            grid.numberRows();
            ref.number();
        } else if (op < 97) {
            // Changes the row count by -4 to +2, never below zero. Rows cut off and added again
            // must come back empty.
            const int n = qMax(0, rows + random.bounded(7) - 4);
            grid.setRowCount(n);
            ref.setRowCount(n);
        } else {
            // Moves the column count by up to four either way within 0 to 80, so the grid may lose
            // its columns altogether or grow past the 67 headings.
            const int n = qBound(0, ref.columns + random.bounded(9) - 4, 80);
            grid.setColumnCount(n);
            ref.setColumnCount(n);
        }
        // Reading everything back is costly, so it happens every 50 steps. The comparison after
        // the loop covers the steps following the last of these.
        if (step % 50 == 0) {
            compare(grid, ref, qPrintable(QStringLiteral("step %1").arg(step)));
            // A failed check inside compare only leaves compare. Without this test the loop would
            // go on and report the same damage again and again.
            if (QTest::currentTestFailed()) {
                return;
            }
        }
    }
    compare(grid, ref, "end");
}

void tst_RegisterGrid::integerLikeTextsKeepTheirExactText_data()
{
    QTest::addColumn<QString>("text");
    // Covers plain integers, the smallest 64-bit value, a number too large for 64 bits, and texts
    // that parse as integers but print differently: "007" would come back as "7" and "-0" as "0".
    for (const char *text : {"0",
                             "-1",
                             "7",
                             "32767",
                             "-32768",
                             "65536",
                             "123456789012345678",
                             "-123456789012345678",
                             "1234567890123456789",
                             "-9223372036854775808",
                             "99999999999999999999",
                             "007",
                             "00",
                             "+5",
                             "-0",
                             "-00",
                             " 5",
                             "5 ",
                             "-",
                             "--1",
                             "1-",
                             "1e3",
                             "0x10",
                             "12.5",
                             "1,5"}) {
        QTest::newRow(text) << QString::fromLatin1(text);
    }
    // Unicode counts these two as digits, yet turning them into a number would bring back an ASCII
    // "3" or "5" instead of the character written.
    QTest::newRow("arabic-indic digit") << QStringLiteral("\u0663");
    QTest::newRow("fullwidth digit") << QStringLiteral("\uFF15");
}

// Only a canonical integer may be kept as a number: every other text comes back as written,
// whichever way it went in and whether its row is being written or already packed.
void tst_RegisterGrid::integerLikeTextsKeepTheirExactText()
{
    QFETCH(QString, text);
    RegisterGrid grid;
    grid.ResetGrid();
    const QByteArray utf8 = text.toUtf8();
    // The text enters row 1 through setCell and row 2 through loadCell, which takes UTF-8 bytes.
    // Moving on to row 2 is what gets row 1 packed.
    grid.setCell(5, 1, text);
    grid.setCell(6, 1, QStringLiteral("x"));
    grid.appendRow();
    QVERIFY(grid.loadCell(5, 2, utf8));
    const auto checkRow = [&](int row) {
        QCOMPARE(grid.cell(5, row), text);
        QCOMPARE(grid.rowTexts(row).at(5), text);
        // Stays empty if the visitor never reports column 5, which then fails the comparison
        // below.
        QByteArray visited;
        grid.visitCells(row, [&](int column, QByteArrayView bytes) {
            if (column == 5) {
                visited = bytes.toByteArray();
            }
        });
        QCOMPARE(visited, utf8);
    };
    checkRow(2); // being written
    checkRow(1); // packed
    // Headings do not compete here: the result must be the cell's text even when it is a single
    // digit and the heading above it has six characters.
    QCOMPARE(grid.widestText(5), text);
    grid.setCell(5, 2, QString()); // row 1 packed again after row 2 was written
    grid.setCell(7, 1, QStringLiteral("y"));
    checkRow(1);
    QCOMPARE(grid.cell(6, 1), QStringLiteral("x"));
    QCOMPARE(grid.cell(5, 2), QString());
    QCOMPARE(grid.widestText(5), text);
}

// Rows filling several blocks, then old rows written again until their old records are given
// back: every cell stays where it was written.
void tst_RegisterGrid::rowsBeyondOneBlockAndRewrittenRowsKeepTheirCells()
{
    RegisterGrid grid;
    grid.ResetGrid();
    constexpr int Rows = 12000; // some 2 MB of packed rows
    // Makes a text that depends on column, row and round, so a misplaced or outdated cell shows
    // up. Column 1 gets a non-integer such as "2/1", the others integers, negative in odd columns:
    // column 3, row 2, round 1 gives -(2 * 67 + 3) + 1 = -136.
    const auto text = [](int column, int row, int round) {
        if (column == 1) {
            return QStringLiteral("%1/%2").arg(row).arg(round);
        }
        return QString::number((row * 67 + column) * (column % 2 ? -1 : 1) + round);
    };
    // Room for the headings in row 0, the 12000 filled rows, and one last row that stays empty as
    // a guard against writes running over.
    grid.setRowCount(Rows + 2);
    for (int row = 1; row <= Rows; ++row) {
        for (int column = 1; column < 67; ++column) {
            QVERIFY(grid.loadCell(column, row, text(column, row, 0).toUtf8()));
        }
    }
    // Counts the rewrites of each row, so the expected text can be computed again later without
    // keeping a copy of the whole grid.
    QList<int> round(Rows + 2, 0);
    QRandomGenerator random(20261219);
    // Makes 36000 rewrites, three per row on average. The rows are drawn at random, so records go
    // stale in scattered places and not in the order they were written.
    for (int i = 0; i < 3 * Rows; ++i) {
        const int row = 1 + random.bounded(Rows);
        ++round[row];
        for (int column = 1; column < 67; ++column) {
            grid.setCell(column, row, text(column, row, round[row]));
        }
    }
    // Samples every 97th row but reads all its filled columns, which keeps the check short while
    // still spanning the whole grid.
    for (int row = 1; row <= Rows; row += 97) {
        for (int column = 1; column < 67; ++column) {
            QCOMPARE(grid.cell(column, row), text(column, row, round[row]));
        }
    }
    QCOMPARE(grid.cell(66, Rows + 1), QString());
}

void tst_RegisterGrid::hiddenColumnsKeepPositionAndCells()
{
    RegisterGrid grid;
    grid.ResetGrid();
    QSignalSpy hidden(&grid, &RegisterGrid::columnHiddenChanged);
    grid.setCell(11, 1, "23");
    // Column 11 is hidden after the reset, so showing it is a real change and gives the first of
    // the two expected signals.
    grid.setColumnHidden(11, false);
    grid.setColumnHidden(11, true);
    grid.setColumnHidden(11, true); // no change, no signal
    QCOMPARE(hidden.count(), 2);
    QCOMPARE(hidden.at(1).at(0).toInt(), 11);
    QCOMPARE(hidden.at(1).at(1).toBool(), true);
    QCOMPARE(grid.cell(11, 1), QStringLiteral("23"));
    QCOMPARE(grid.columnCount(), 67);
    QCOMPARE(grid.FindColumn(5, Reading::Temperature), 11);
    grid.setCell(11, 1, "24");
    QCOMPARE(grid.cell(11, 1), QStringLiteral("24"));
    grid.showAllColumns();
    for (int c = 0; c < 67; ++c) {
        QVERIFY(!grid.isColumnHidden(c));
    }
}

void tst_RegisterGrid::numberRowsNumbersStoredAndPendingRows()
{
    RegisterGrid grid;
    grid.ResetGrid();
    QCOMPARE(grid.cell(0, 1), QString()); // the pending row of a new grid has no number yet
    for (int k = 1; k <= 5; ++k) {
        grid.setCell(1, k, QStringLiteral("d%1").arg(k));
        grid.appendRow();
        grid.numberRows();
        // Row k was filled and another appended after it, so the grid has the headings, k filled
        // rows and one pending row. Numbering must reach the pending row too, hence the loop up to
        // k + 1.
        QCOMPARE(grid.rowCount(), k + 2);
        for (int r = 1; r <= k + 1; ++r) {
            QCOMPARE(grid.cell(0, r), QString::number(r));
        }
    }
    QCOMPARE(grid.cell(0, 0), QStringLiteral("Nro"));

    // An edited number stays until the next numbering.
    grid.setCell(0, 3, "x");
    QCOMPARE(grid.cell(0, 3), QStringLiteral("x"));
    QCOMPARE(grid.cell(0, 4), QStringLiteral("4"));
    grid.setCell(0, 2, "");
    QCOMPARE(grid.cell(0, 2), QString());
    // The loop left seven rows, so this one gets index 7. Its number cell stays empty until
    // numberRows runs, which also overwrites the edited numbers in rows 2 and 3.
    grid.appendRow();
    QCOMPARE(grid.cell(0, 7), QString());
    grid.numberRows();
    QCOMPARE(grid.cell(0, 2), QStringLiteral("2"));
    QCOMPARE(grid.cell(0, 3), QStringLiteral("3"));
    QCOMPARE(grid.cell(0, 7), QStringLiteral("7"));

    // Drops rows 4 and up, then adds two fresh ones. Row 3 keeps its number, while the old number
    // of row 4 must not reappear.
    grid.setRowCount(4);
    grid.setRowCount(6);
    QCOMPARE(grid.cell(0, 3), QStringLiteral("3"));
    QCOMPARE(grid.cell(0, 4), QString());
}

void tst_RegisterGrid::numberColumnOfALoadedGrid()
{
    // What reading a grid file does: counts first, then the cells row by row.
    RegisterGrid grid;
    grid.setColumnCount(67);
    grid.setRowCount(6);
    for (int c = 0; c < 67; ++c) {
        grid.setCell(c, 0, GridHeadings[c]);
    }
    for (int r = 1; r < 6; ++r) {
        // Row 4 carries "04", which equals its row number in value but not in text, so it must be
        // kept as written and not be replaced by the computed number.
        grid.setCell(0, r, r == 4 ? QStringLiteral("04") : QString::number(r));
        grid.setCell(1, r, "19/12/2026");
    }
    const QStringList expected = {"Nro", "1", "2", "3", "04", "5"};
    for (int r = 0; r < 6; ++r) {
        QCOMPARE(grid.cell(0, r), expected[r]);
    }
    // "Nro" is longer than "04", which shows that the heading is left out of the widest text.
    QCOMPARE(grid.widestText(0), QStringLiteral("04"));
    grid.numberRows();
    QCOMPARE(grid.cell(0, 4), QStringLiteral("4"));
    QCOMPARE(grid.widestText(0), QStringLiteral("5"));
}

void tst_RegisterGrid::sizingFollowsTheWidestText()
{
    RegisterGrid grid;
    // Installed before the reset, so that the reset itself can already size the columns from their
    // headings.
    grid.setTextMeasure(measure);
    QSignalSpy widths(&grid, &RegisterGrid::columnWidthChanged);
    grid.ResetGrid();
    QCOMPARE(grid.columnWidth(0), 3 * 7 + 3); // "Nro" is wider than the 10 px of the reset
    QCOMPARE(grid.columnWidth(1), 5 * 7 + 3);
    QCOMPARE(grid.columnWidth(66), 6 * 7 + 3);
    // All 67 columns must have announced a width, since each heading measures differently from the
    // starting width.
    QVERIFY(widths.count() >= 67);

    grid.setCell(1, 1, "19/12/2026");
    grid.setCell(3, 1, "1234567");
    grid.sizeColumnsToContents();
    QCOMPARE(grid.columnWidth(1), 10 * 7);
    // Seven characters make 49 pixels, just above the 45 of the heading "Temp_1" (6 * 7 + 3), so
    // the cell decides the width.
    QCOMPARE(grid.columnWidth(3), 7 * 7);

    // A shorter text replacing the only widest one narrows the column again.
    grid.setCell(3, 1, "12");
    grid.sizeColumnsToContents();
    // "12" needs only 14 pixels, so the heading's 45 becomes the lower limit again.
    QCOMPARE(grid.columnWidth(3), 6 * 7 + 3);

    // Two widest texts: narrowing one keeps the width.
    grid.appendRow();
    grid.setCell(3, 1, "1234567");
    grid.setCell(3, 2, "7654321");
    grid.setCell(3, 1, "1");
    grid.sizeColumnsToContents();
    // Row 2 still holds a seven-character text after row 1 was shortened, so the width has to stay
    // at 49.
    QCOMPARE(grid.columnWidth(3), 7 * 7);
    QCOMPARE(grid.widestText(3).size(), 7);

    // The number column grows with the row numbers.
    for (int i = 0; i < 1000; ++i) {
        grid.appendRow();
    }
    grid.numberRows();
    grid.sizeColumnsToContents();
    // Three rows plus the 1000 appended make 1003, and counting from the heading row as 0 the last
    // number is 1002. Its four digits need 28 pixels, more than the 24 of "Nro".
    QCOMPARE(grid.widestText(0), QStringLiteral("1002"));
    QCOMPARE(grid.columnWidth(0), 4 * 7);
    grid.appendRow();
    grid.appendRow();
    grid.numberRows();
    grid.sizeColumnsToContents();
    QCOMPARE(grid.columnWidth(0), 4 * 7);
}

void tst_RegisterGrid::sizingCoversHiddenColumns()
{
    RegisterGrid grid;
    grid.setTextMeasure(measure);
    grid.ResetGrid();
    QVERIFY(grid.isColumnHidden(40));
    grid.setCell(40, 1, QString(20, u'9'));
    grid.sizeColumnsToContents();
    // Twenty digits make 140 pixels, far above the heading, so the width can only come from the
    // hidden column's cell. Sizing must not reveal the column either.
    QCOMPARE(grid.columnWidth(40), 20 * 7);
    QVERIFY(grid.isColumnHidden(40));
}

void tst_RegisterGrid::modelSignalsForViews()
{
    RegisterGrid grid;
    grid.ResetGrid();
    // The spies are attached after the reset, so its own signals do not enter the counts below.
    QSignalSpy inserted(&grid, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&grid, &QAbstractItemModel::dataChanged);
    QSignalSpy header(&grid, &QAbstractItemModel::headerDataChanged);

    grid.setCell(12, 1, "30");
    QCOMPARE(changed.count(), 1);
    // The model takes row before column, the reverse of setCell, and its rows include the heading
    // row: column 12, row 1 of the grid is index(1, 12).
    QCOMPARE(changed.at(0).at(0).toModelIndex(), grid.index(1, 12));
    QCOMPARE(grid.data(grid.index(1, 12)).toString(), QStringLiteral("30"));

    grid.appendRow();
    QCOMPARE(inserted.count(), 1);
    // Arguments 1 and 2 of rowsInserted are the first and last new row. The grid had rows 0 and 1,
    // so both are 2.
    QCOMPARE(inserted.at(0).at(1).toInt(), 2);
    QCOMPARE(inserted.at(0).at(2).toInt(), 2);

    grid.numberRows();
    // Numbering is announced as one range covering column 0 from row 1 to the last row, not as one
    // signal per row. The append in between must not have added a dataChanged of its own.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(0).toModelIndex(), grid.index(1, 0));
    QCOMPARE(changed.at(1).at(1).toModelIndex(), grid.index(2, 0));

    // Writing to row 0 changes what headerData returns, so views must be told through
    // headerDataChanged.
    grid.setCell(4, 0, "SP1_x");
    QCOMPARE(header.count(), 1);
    QCOMPARE(grid.headerData(4, Qt::Horizontal).toString(), QStringLiteral("SP1_x"));
}

void tst_RegisterGrid::outsideTheGridNothingIsWritten()
{
    RegisterGrid grid;
    grid.ResetGrid();
    // A fresh grid has columns 0 to 66 and rows 0 to 1. The four calls step just past each edge,
    // must report failure and must leave row 1 empty. Reading outside gives an empty string.
    QVERIFY(!grid.setCell(67, 1, "x"));
    QVERIFY(!grid.setCell(-1, 1, "x"));
    QVERIFY(!grid.setCell(3, 2, "x"));
    QVERIFY(!grid.setCell(3, -1, "x"));
    QCOMPARE(grid.cell(67, 1), QString());
    QCOMPARE(grid.cell(3, 2), QString());
    QCOMPARE(grid.rowTexts(1), QStringList(67));
}

// Runs the tests under a QCoreApplication, without a GUI. The generated moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_RegisterGrid)
#include "tst_RegisterGrid.moc"
