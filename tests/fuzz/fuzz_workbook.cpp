// The workbook writer on grids built from the input, read back by freexl and compared cell by
// cell with what the grid should give.

#include "FuzzCheck.h"

#include "WorkbookCheck.h"
#include "acquisition/RegisterGrid.h"
#include "project/XlsWriter.h"

#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

// Texts the writer judges by shape, and their near misses.
const std::array<const char *, 16> Shaped{
    "25",       "-5",       "007",   "1e3",  "16383", "01/02/2024", "31/02/2024",  "28/02/1900",
    "12:34:56", "24:00:00", "9:5:1", "=1+1", "Hi",    "",           "Cámara frío", "  3  "};

struct Input
{
    const std::uint8_t *data;
    std::size_t size;
    std::size_t at = 0;
    [[nodiscard]] bool more() const { return at < size; }
    std::uint8_t next() { return at < size ? data[at++] : 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    if (!dir.isValid()) {
        return 0;
    }
    Input in{data, size};
    RegisterGrid grid;
    grid.ResetGrid();
    // The first bytes shape the grid: rows, columns shown, and a column count of its own at times.
    grid.setRowCount(1 + in.next() % 48);
    const std::uint8_t shape = in.next();
    if (shape & 1) {
        grid.setColumnCount(1 + in.next() % 80);
    }
    for (int c = 0; c < grid.columnCount(); c += 8) {
        const std::uint8_t mask = in.next();
        for (int k = 0; k < 8 && c + k < grid.columnCount(); ++k) {
            grid.setColumnHidden(c + k, (mask >> k) & 1);
        }
    }
    // Then cells: column, row, and a shaped text, or raw bytes read as UTF-8.
    while (in.more()) {
        const int column = in.next() % grid.columnCount();
        const int row = in.next() % grid.rowCount();
        const std::uint8_t kind = in.next();
        QString text;
        if (kind < 128) {
            text = QString::fromUtf8(Shaped[kind % Shaped.size()]);
        } else {
            const std::size_t length = std::min<std::size_t>(kind - 128, in.size - in.at);
            text = QString::fromUtf8(reinterpret_cast<const char *>(in.data + in.at),
                                     qsizetype(length));
            in.at += length;
            // freexl hands texts over as C strings, so it cannot show a NUL the workbook holds.
            text.replace(QChar(u'\0'), QChar(u'\x1'));
        }
        (void)grid.setCell(column, row, text);
        if (kind % 7 == 0) {
            grid.setColumnWidth(column, in.next() * 4);
        }
    }

    const QString path = dir.filePath(QStringLiteral("fuzz.xls"));
    const QString error = WriteWorkbook(grid, path);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
    }
    FUZZ_CHECK(error.isEmpty());
    const QString difference = CompareWorkbookWithGrid(grid, path);
    if (!difference.isEmpty()) {
        std::fprintf(stderr, "%s\n",
                     difference.toUtf8().toPercentEncoding(" /,.:=()\"").constData());
    }
    FUZZ_CHECK(difference.isEmpty());
    QFile::remove(path);
    return 0;
}
