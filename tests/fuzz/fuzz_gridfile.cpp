// The grid-file reader on any file: a file that opens never crashes, hangs or allocates beyond
// its size; whatever it reads, the grid saves and reads back alike.

#include "FuzzCheck.h"

#include "acquisition/RegisterGrid.h"
#include "project/GridFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__) // gcc
#define KELVIMON_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature) // clang
#if __has_feature(address_sanitizer)
#define KELVIMON_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(KELVIMON_SANITIZER_ALLOCATOR)
// From the sanitizer runtime, which gcc's and clang's both carry; gcc ships no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif
#if !defined(KELVIMON_SANITIZER_ALLOCATOR) && defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Bytes the program holds from the allocator now: the sanitizer's own count in the fuzz build,
// the C library's in the replay of the normal build.
std::size_t allocatedBytes()
{
#if defined(KELVIMON_SANITIZER_ALLOCATOR)
    return __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    return 0;
#endif
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    if (!dir.isValid()) {
        return 0;
    }
    const QString path = dir.filePath(QStringLiteral("fuzz.log"));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size));
    }

    const std::size_t before = allocatedBytes();
    RegisterGrid grid;
    grid.ResetGrid();
    int pauses = 0;
    const QString error = LoadGridFile(grid, path, [&] { ++pauses; });
    // What the grid holds may cost a few times the text it came from, never more: a few bytes
    // asking for millions of rows must not get them.
    const std::size_t grown = allocatedBytes() - before;
    if (allocatedBytes() >= before && grown > 1024 * 1024 + 64 * size) {
        std::fprintf(stderr, "%zu bytes allocated for a file of %zu\n", grown, size);
    }
    FUZZ_CHECK(allocatedBytes() < before || grown <= 1024 * 1024 + 64 * size);
    FUZZ_CHECK(grid.columnCount() <= MaxGridFileColumns);
    FUZZ_CHECK(grid.rowCount() <= MaxGridFileRows);
    FUZZ_CHECK(error.isEmpty() ||
               error.startsWith(QStringLiteral("Archivo de grilla no válido ")) ||
               error.startsWith(QStringLiteral("Cannot open file ")));

    // Whatever was read saves and reads back alike.
    const QString again = dir.filePath(QStringLiteral("again.log"));
    FUZZ_CHECK(SaveGridFile(grid, again).isEmpty());
    RegisterGrid copy; // blank: a cell the file leaves out must be empty in the grid too
    FUZZ_CHECK(LoadGridFile(copy, again).isEmpty());
    // A grid the program fills numbers every row, so its file is longer than its row count and
    // reads back whole; a hostile file's empty rows may outnumber the bytes of the file they
    // save to, and those beyond it are not read back (see LoadGridFile).
    const qint64 saved = QFileInfo(again).size();
    FUZZ_CHECK(copy.columnCount() == grid.columnCount());
    FUZZ_CHECK(copy.rowCount() == qMin<qint64>(grid.rowCount(), saved + 2));
    for (int r = 0; r < copy.rowCount(); ++r) {
        const QStringList cells = grid.rowTexts(r);
        const QStringList cellsAgain = copy.rowTexts(r);
        for (qsizetype c = 0; c < cells.size() && c < cellsAgain.size(); ++c) {
            if (cells[c] != cellsAgain[c]) {
                std::fprintf(stderr, "cell %lld of row %d: \"%s\" read back as \"%s\"\n",
                             qlonglong(c), r,
                             cells[c].toUtf8().toPercentEncoding(" ,.:").constData(),
                             cellsAgain[c].toUtf8().toPercentEncoding(" ,.:").constData());
            }
        }
        FUZZ_CHECK(cellsAgain == cells);
    }
    // The file lists the widths of the shown columns from the left, not which are hidden: the
    // k-th shown column's width comes back on column k, and the rest at the default.
    int k = 0;
    for (int c = 0; c < grid.columnCount(); ++c) {
        if (grid.isColumnHidden(c)) {
            continue;
        }
        if (copy.columnWidth(k) != grid.columnWidth(c)) {
            std::fprintf(stderr, "column %d: width %d read back on column %d as %d\n", c,
                         grid.columnWidth(c), k, copy.columnWidth(k));
        }
        FUZZ_CHECK(copy.columnWidth(k) == grid.columnWidth(c));
        ++k;
    }
    for (; k < grid.columnCount(); ++k) {
        FUZZ_CHECK(copy.columnWidth(k) == RegisterGrid::DefaultColumnWidth);
    }
    QFile::remove(path);
    QFile::remove(again);
    return 0;
}
