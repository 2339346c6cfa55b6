/*
 * Reads a workbook back through freexl and checks it cell by cell against the register grid it
 * came from. ReadWithFreexl copies the file into a ReadWorkbook; CompareWorkbookWithGrid derives
 * what each cell should hold from the grid's texts, through WorkbookColumnOf and WorkbookValueOf,
 * and stops at the first difference. FillRandomGrid makes repeatable grids from a seed, and
 * WriteAndCheckRandomWorkbook chains filling, writing and comparing. Failures travel as strings,
 * where empty means success.
 */
#include "WorkbookCheck.h"

#include "acquisition/RegisterGrid.h"
#include "project/XlsWriter.h"

#include <QDate>
#include <QFile>
#include <QTime>

#include <freexl.h>

#include <cmath>
#include <random>

// A failure is told in `error`, and what was read before it stays in `sheets`. A sheet that cannot
// be selected ends the reading; a cell that cannot be read ends only its row, whose remaining
// cells stay Null.
ReadWorkbook ReadWithFreexl(const QString &path)
{
    ReadWorkbook book;
    const void *handle = nullptr;
    const QByteArray native = QFile::encodeName(path);
    int rc = freexl_open(native.constData(), &handle);
    if (rc != FREEXL_OK) {
        book.error = QStringLiteral("freexl_open: %1").arg(rc);
        freexl_close(handle);
        return book;
    }
    unsigned int count = 0;
    freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count);
    for (unsigned short s = 0; s < count; ++s) {
        ReadWorkbook::Sheet sheet;
        const char *name = nullptr;
        if (freexl_get_worksheet_name(handle, s, &name) == FREEXL_OK && name) {
            sheet.name = QString::fromUtf8(name);
        }
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_select_active_worksheet(handle, s) != FREEXL_OK ||
            freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) {
            book.error = QStringLiteral("sheet %1 cannot be selected").arg(s);
            break;
        }
        sheet.rows = int(rows);
        sheet.columns = columns;
        for (unsigned int r = 0; r < rows; ++r) {
            // Every cell starts as Null, so the types the switch below passes over count as blank.
            QList<ReadWorkbook::Cell> line(columns);
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(handle, r, c, &v) != FREEXL_OK) {
                    book.error = QStringLiteral("cell %1,%2 of sheet %3").arg(r).arg(c).arg(s);
                    break;
                }
                ReadWorkbook::Cell &cell = line[c];
                switch (v.type) {
                case FREEXL_CELL_INT:
                    cell.type = ReadWorkbook::Integer;
                    cell.number = v.value.int_value;
                    break;
                case FREEXL_CELL_DOUBLE:
                    cell.type = ReadWorkbook::Double;
                    cell.number = v.value.double_value;
                    break;
                // A text may sit in the cell or in the shared string table; both count as the
                // same. fromUtf8 copies it, so the book stays valid after freexl_close().
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    cell.type = ReadWorkbook::Text;
                    cell.text = QString::fromUtf8(v.value.text_value);
                    break;
                case FREEXL_CELL_DATE:
                    cell.type = ReadWorkbook::Date;
                    cell.text = QString::fromUtf8(v.value.text_value);
                    break;
                case FREEXL_CELL_DATETIME:
                    cell.type = ReadWorkbook::DateTime;
                    cell.text = QString::fromUtf8(v.value.text_value);
                    break;
                case FREEXL_CELL_TIME:
                    cell.type = ReadWorkbook::Time;
                    cell.text = QString::fromUtf8(v.value.text_value);
                    break;
                default:
                    break;
                }
            }
            sheet.cells.append(line);
        }
        book.sheets.append(sheet);
    }
    freexl_close(handle);
    return book;
}

namespace {

// The names follow the order of ReadWorkbook::Type, which indexes them: a new type needs its name
// at the same place. Numbers get 17 digits, enough to tell any two doubles apart.
QString describe(const ReadWorkbook::Cell &c)
{
    static const char *names[] = {"null", "integer", "double", "text", "date", "datetime", "time"};
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(names[c.type]),
                                       c.text.isEmpty() && c.type != ReadWorkbook::Text
                                           ? QString::number(c.number, 'g', 17)
                                           : c.text.left(40));
}

// Returns an empty string when the cell is as wanted, else a description of the wanted value,
// which the caller puts after "expected".
QString mismatch(const ReadWorkbook::Cell &got, const WorkbookValue &want)
{
    switch (want.type) {
    case WorkbookValue::Blank:
        return got.type == ReadWorkbook::Null ? QString() : QStringLiteral("blank");
    case WorkbookValue::Number:
        // Integer and floating cells are both accepted, but the value must be exactly equal, with
        // no tolerance.
        if ((got.type == ReadWorkbook::Integer || got.type == ReadWorkbook::Double) &&
            got.number == want.number) {
            return {};
        }
        return QStringLiteral("number %1").arg(want.number, 0, 'g', 17);
    // The number counts days from 30 December 1899, so 61 is 1900-03-01 and 43831 is 2020-01-01.
    // The result is compared as text, in the form freexl gives dates.
    case WorkbookValue::Date: {
        const QString date =
            QDate(1899, 12, 30).addDays(qint64(want.number)).toString(QStringLiteral("yyyy-MM-dd"));
        return got.type == ReadWorkbook::Date && got.text == date ? QString()
                                                                  : QStringLiteral("date ") + date;
    }
    // The number is a fraction of a day: 0.75 * 86400 = 64800 seconds, or 18:00:00. Rounding
    // matters, since a product a hair below a whole second would otherwise lose that second.
    case WorkbookValue::Time: {
        const QString time = QTime(0, 0)
                                 .addSecs(int(std::lround(want.number * 86400)))
                                 .toString(QStringLiteral("hh:mm:ss"));
        return got.type == ReadWorkbook::Time && got.text == time ? QString()
                                                                  : QStringLiteral("time ") + time;
    }
    case WorkbookValue::Text:
        return got.type == ReadWorkbook::Text && got.text == want.text
                   ? QString()
                   : QStringLiteral("text ") + want.text.left(40);
    }
    return QStringLiteral("?");
}

} // namespace

QString CompareWorkbookWithGrid(const RegisterGrid &grid, const QString &path)
{
    return CompareWorkbookWithGrid(grid, ReadWithFreexl(path));
}

// The checks go from the outside in: read error, number of sheets, then each sheet's name, size
// and cells. The size check must precede the cells, because it keeps the indexes into `cells` in
// range.
QString CompareWorkbookWithGrid(const RegisterGrid &grid, const ReadWorkbook &book)
{
    if (!book.error.isEmpty()) {
        return book.error;
    }
    // Maps workbook columns to grid columns, as hidden ones are not written: with column 1 of four
    // hidden it holds 0, 2, 3, and workbook column 1 is compared with grid column 2.
    QList<int> shown;
    for (int c = 0; c < grid.columnCount(); ++c) {
        if (!grid.isColumnHidden(c)) {
            shown.append(c);
        }
    }
    const int rows = grid.rowCount();
    const int sheets = WorkbookSheetCount(rows);
    if (book.sheets.size() != sheets) {
        return QStringLiteral("%1 sheets, expected %2").arg(book.sheets.size()).arg(sheets);
    }
    const QStringList headings = grid.rowTexts(0);
    // Each sheet gives one row to the repeated headings.
    const int perSheet = WorkbookSheetRows - 1;
    for (int s = 0; s < sheets; ++s) {
        const ReadWorkbook::Sheet &sheet = book.sheets.at(s);
        if (sheet.name != WorkbookSheetName(s)) {
            return QStringLiteral("sheet %1 is named %2").arg(s).arg(sheet.name);
        }
        // Grid row 0 is the heading, so data starts at row 1: the first sheet takes rows 1 to
        // perSheet, the second starts at perSheet + 1. `end` is one past the sheet's last row.
        const int first = 1 + s * perSheet;
        const int end = qMin(rows, first + perSheet);
        // A grid without rows gives an empty sheet, without even headings. With only the heading
        // row, first and end are both 1, and one row is expected.
        const int expectedRows = rows == 0 ? 0 : 1 + qMax(0, end - first);
        if (sheet.rows != expectedRows || (expectedRows > 0 && sheet.columns != shown.size())) {
            return QStringLiteral("sheet %1 is %2 x %3, expected %4 x %5")
                .arg(s)
                .arg(sheet.rows)
                .arg(sheet.columns)
                .arg(expectedRows)
                .arg(shown.size());
        }
        for (int r = 0; r < expectedRows; ++r) {
            // Sheet row 0 is always the heading; below it, sheet row 1 is grid row `first`.
            const int gridRow = r == 0 ? 0 : first + r - 1;
            const QStringList texts = grid.rowTexts(gridRow);
            for (int i = 0; i < shown.size(); ++i) {
                const int c = shown.at(i);
                // Headings are compared as text, whatever kind their column has.
                const WorkbookColumn kind =
                    gridRow == 0 ? WorkbookColumn::Text : WorkbookColumnOf(c, headings.at(c));
                const WorkbookValue want = WorkbookValueOf(kind, texts.at(c));
                const ReadWorkbook::Cell &got = sheet.cells.at(r).at(i);
                const QString wrong = mismatch(got, want);
                if (!wrong.isEmpty()) {
                    // The last three texts go into one arg() call, so that a "%7" inside a cell's
                    // text is not taken for a placeholder.
                    return QStringLiteral("sheet %1 row %2 column %3 (grid %4,%5 \"%6\"): %7, "
                                          "expected %8")
                        .arg(s)
                        .arg(r)
                        .arg(i)
                        .arg(c)
                        .arg(gridRow)
                        .arg(texts.at(c).left(40), describe(got), wrong);
                }
            }
        }
    }
    return {};
}

// All choices come from one generator, so a seed gives the same grid again. Adding, removing or
// reordering a draw changes the grids of existing seeds.
void FillRandomGrid(RegisterGrid &grid, std::uint64_t seed, int maxRows)
{
    std::mt19937_64 rng(seed);
    // Gives 0 to n - 1, and 0 without a draw when n is not positive. The plain remainder is used
    // because the standard distributions may give other values with another library.
    auto below = [&](int n) { return n <= 0 ? 0 : int(rng() % std::uint64_t(n)); };
    // Texts that nearly pass for something else: formulas, padded or signed numbers, impossible
    // dates and times, and numbers at limits, such as the two just outside a signed 30-bit integer
    // (-536870912 to 536870911).
    static const QStringList odd = {
        QStringLiteral("Hi"),
        QStringLiteral("Lo"),
        QStringLiteral("-"),
        QStringLiteral("=1+1"),
        QStringLiteral("=A1"),
        QStringLiteral("007"),
        QStringLiteral("-0"),
        QStringLiteral("+5"),
        QStringLiteral("23.5"),
        QStringLiteral(" 12"),
        QStringLiteral("1e3"),
        QStringLiteral("Período"),
        QStringLiteral("señal ñ"),
        QStringLiteral("€ 5 … œ"),
        QStringLiteral("温度"),
        QStringLiteral("😀 emoji"),
        QStringLiteral("a,b"),
        QStringLiteral("31/02/2020"),
        QStringLiteral("29/02/1900"),
        QStringLiteral("28/02/1900"),
        QStringLiteral("24:00:00"),
        QStringLiteral("12:60:00"),
        QStringLiteral("1/1/2020"),
        QStringLiteral("01-01-2020"),
        QStringLiteral("12.34.56"),
        QStringLiteral("999999999999999"),
        QStringLiteral("-536870913"),
        QStringLiteral("536870912"),
        QStringLiteral("1234567890123456"),
    };
    auto randomText = [&]() -> QString {
        switch (below(12)) {
        case 0:
        case 1:
        case 2:
            return QString::number(below(2000) - 300);
        case 3:
            // The day goes up to 31 in every month and the year from 1890 to 2089, so some dates
            // do not exist and some precede 1900.
            return QStringLiteral("%1/%2/%3")
                .arg(1 + below(31), 2, 10, QChar(u'0'))
                .arg(1 + below(12), 2, 10, QChar(u'0'))
                .arg(1890 + below(200));
        case 4:
            // Hours reach 24, minutes and seconds 60, each one past its valid range.
            return QStringLiteral("%1:%2:%3")
                .arg(below(25), 2, 10, QChar(u'0'))
                .arg(below(61), 2, 10, QChar(u'0'))
                .arg(below(61), 2, 10, QChar(u'0'));
        case 5:
        case 6:
            return odd.at(below(int(odd.size())));
        case 7: {
            // Long texts cross the string table's record boundaries, one byte and two wide.
            // freexl misreads a text spread over more than two records, so they stay shorter
            // here; the xlrd test reads the longest.
            const int length = 1 + below(below(4) == 0 ? 4100 : 300);
            // Either Latin letters or hiragana; changing some characters at random steps makes the
            // long texts differ.
            const QChar base = below(2) ? QChar(u'a') : QChar(char16_t(0x3041));
            QString t(length, base);
            for (int i = 0; i < length; i += 1 + below(50)) {
                t[i] = QChar(char16_t(base.unicode() + below(20)));
            }
            return t;
        }
        case 8:
            // Only fifty such texts exist, so the same one turns up in many cells.
            return QStringLiteral("t%1").arg(below(50));
        default:
            return {};
        }
    };

    grid.ResetGrid();
    if (below(8) == 0) {
        // A hand-edited grid: other headings, other sizes.
        grid.setColumnCount(1 + below(80));
        for (int c = 0; c < grid.columnCount(); ++c) {
            grid.setCell(c, 0, below(3) ? randomText() : QString());
        }
    }
    // Zero rows and a lone heading row are both possible.
    const int rows = below(maxRows + 1);
    grid.setRowCount(rows);
    for (int c = 0; c < grid.columnCount(); ++c) {
        grid.setColumnHidden(c, below(3) == 0);
        grid.setColumnWidth(c, below(300));
    }
    // Row 0 is skipped to keep the headings; about one cell in four is not set.
    for (int r = 1; r < rows; ++r) {
        for (int c = 0; c < grid.columnCount(); ++c) {
            if (below(4)) {
                grid.setCell(c, r, randomText());
            }
        }
    }
}

// A writer's error is returned before anything is read back.
QString WriteAndCheckRandomWorkbook(std::uint64_t seed, const QString &path, int maxRows)
{
    RegisterGrid grid;
    FillRandomGrid(grid, seed, maxRows);
    const QString error = WriteWorkbook(grid, path);
    if (!error.isEmpty()) {
        return error;
    }
    return CompareWorkbookWithGrid(grid, path);
}
