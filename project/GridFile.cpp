#include "project/GridFile.h"

#include "acquisition/RegisterGrid.h"
#include "core/ProfileFile.h"
#include "core/Reason.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace {

// Writing and reading go through buffers of this size: a grid of a long acquisition is
// hundreds of megabytes, and the cost per cell must stay near that of copying its bytes.
constexpr qsizetype ChunkSize = qsizetype(1) << 20;
// No line the writer produces comes near this; a longer one is not a grid file.
constexpr qsizetype MaxLineLength = qsizetype(1) << 20;
// How often the reader lets the message loop run; the clock is looked at every few lines.
constexpr qint64 LoopIntervalMs = 33;
constexpr int LinesPerClockCheck = 256;

class Output
{
public:
    explicit Output(QSaveFile &file)
        : m_file(file)
    {
        m_buffer.resize(ChunkSize);
    }

    void bytes(const char *data, qsizetype size)
    {
        if (m_used + size > m_buffer.size()) {
            flush();
            if (size > m_buffer.size()) {
                write(data, size);
                return;
            }
        }
        std::memcpy(m_buffer.data() + m_used, data, size_t(size));
        m_used += size;
    }
    void bytes(QByteArrayView view) { bytes(view.data(), view.size()); }
    void character(char c)
    {
        if (m_used == m_buffer.size()) {
            flush();
        }
        m_buffer[m_used++] = c;
    }
    void number(qint64 value)
    {
        char digits[24];
        char *end = digits + sizeof digits;
        char *p = end;
        const bool negative = value < 0;
        auto magnitude = negative ? quint64(-(value + 1)) + 1 : quint64(value);
        do {
            *--p = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (negative) {
            *--p = '-';
        }
        bytes(p, end - p);
    }
    void lineEnd() { bytes("\r\n", 2); }
    // Room for `size` bytes at the end of the buffer, to be filled and then taken with used();
    // null when a line that long must go the slow way.
    char *room(qsizetype size)
    {
        if (size > m_buffer.size()) {
            return nullptr;
        }
        if (m_used + size > m_buffer.size()) {
            flush();
        }
        return m_buffer.data() + m_used;
    }
    void used(const char *end) { m_used = end - m_buffer.constData(); }

    bool finish()
    {
        flush();
        return m_ok;
    }
    /// errno right after the write that failed.
    [[nodiscard]] int failedErrno() const { return m_errno; }

private:
    void flush()
    {
        if (m_used > 0) {
            write(m_buffer.constData(), m_used);
            m_used = 0;
        }
    }
    void write(const char *data, qsizetype size)
    {
        if (m_ok && m_file.write(data, size) != size) {
            m_ok = false;
            m_errno = errno;
        }
    }

    QSaveFile &m_file;
    QByteArray m_buffer;
    qsizetype m_used = 0;
    bool m_ok = true;
    int m_errno = 0;
};

// The digits of a count not below 0, ending at `end`; returns where they begin.
char *decimalDigits(int value, char *end)
{
    auto v = unsigned(value);
    do {
        *--end = char('0' + v % 10);
        v /= 10;
    } while (v);
    return end;
}

// A text written as it is: ASCII without a carriage return.
bool plainText(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (c == '\r' || quint8(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return quint8(c) < 0x80; });
}

// A text holding a carriage return would end its line early: CR goes out as 0x09 and LF as
// 0x08, which is how the reader knows to turn them back. A lone LF stays as it is, since lines
// end with CR LF.
void writeCellText(Output &out, QByteArrayView utf8)
{
    QByteArray converted;
    if (!isAscii(utf8)) {
        converted = ToWindows1252(QString::fromUtf8(utf8));
        utf8 = converted;
    }
    if (!utf8.contains('\r')) {
        out.bytes(utf8);
        return;
    }
    for (const char c : utf8) {
        out.character(c == '\r' ? '\x09' : c == '\n' ? '\x08' : c);
    }
}

// A decimal integer, optionally signed; nothing for any other text or one beyond 64 bits.
std::optional<qint64> decimal(QByteArrayView text)
{
    qsizetype i = 0;
    const bool negative = !text.isEmpty() && text[0] == '-';
    if (!text.isEmpty() && (text[0] == '-' || text[0] == '+')) {
        ++i;
    }
    if (i == text.size() || text.size() - i > 18) {
        return std::nullopt;
    }
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

QString invalid(const QString &path, qint64 line)
{
    return QStringLiteral("Archivo de grilla no válido %1, línea %2").arg(path).arg(line);
}

// Splits a file into CR LF lines, reading it a chunk at a time.
class LineReader
{
public:
    explicit LineReader(QFile &file)
        : m_file(file)
    {}

    enum class Result { Line, End, TooLong };

    Result next(QByteArrayView &line)
    {
        for (;;) {
            const char *data = m_buffer.constData();
            while (m_scan < m_buffer.size()) {
                const void *found =
                    std::memchr(data + m_scan, '\n', size_t(m_buffer.size() - m_scan));
                if (!found) {
                    m_scan = m_buffer.size();
                    break;
                }
                const qsizetype lf = static_cast<const char *>(found) - data;
                m_scan = lf + 1;
                // A line feed alone belongs to the text of its line.
                if (lf > m_start && data[lf - 1] == '\r') {
                    line = QByteArrayView(data + m_start, lf - 1 - m_start);
                    m_start = m_scan;
                    return Result::Line;
                }
                if (lf - m_start > MaxLineLength) {
                    return Result::TooLong;
                }
            }
            if (m_scan - m_start > MaxLineLength) {
                return Result::TooLong;
            }
            if (m_atEnd) {
                if (m_start == m_buffer.size()) {
                    return Result::End;
                }
                line = QByteArrayView(data + m_start, m_buffer.size() - m_start);
                if (line.endsWith('\r')) {
                    line.chop(1);
                }
                m_start = m_scan = m_buffer.size();
                return Result::Line;
            }
            refill();
        }
    }

private:
    void refill()
    {
        // What is left of a line moves to the front; the chunk read goes after it.
        m_buffer.remove(0, m_start);
        m_scan -= m_start;
        m_start = 0;
        const qsizetype kept = m_buffer.size();
        m_buffer.resize(kept + ChunkSize);
        const qint64 got = m_file.read(m_buffer.data() + kept, ChunkSize);
        m_buffer.resize(kept + qMax<qint64>(0, got));
        if (got <= 0) {
            m_atEnd = true;
        }
    }

    QFile &m_file;
    QByteArray m_buffer;
    qsizetype m_start = 0;
    qsizetype m_scan = 0;
    bool m_atEnd = false;
};

// Reads "n,w" after "cw"; out-of-range columns are skipped.
void readWidthLine(RegisterGrid &grid, QByteArrayView line)
{
    const qsizetype comma = line.indexOf(',');
    if (comma < 0 || line.size() < 3) {
        return;
    }
    const auto n = decimal(line.sliced(3, qMax<qsizetype>(0, comma - 3)));
    const QByteArrayView after = line.sliced(comma + 1);
    const auto w = decimal(after.first(qMin<qsizetype>(after.size(), 255)));
    // A negative or absurd width would only upset the views; Open sizes the columns anyway.
    if (!n || !w || *n < 0 || *n >= grid.columnCount() || *w < 0 || *w > 0x7FFF) {
        return;
    }
    grid.setColumnWidth(int(*n), int(*w));
}

// Reads an optionally signed decimal up to the comma that must follow it, and steps past the
// comma. False for anything else, or for more digits than any count can have.
bool numberBeforeComma(const char *&p, const char *end, qint64 &value)
{
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) {
        ++p;
    }
    const char *digits = p;
    qint64 v = 0;
    while (p < end && unsigned(*p - '0') < 10) {
        if (p - digits == 18) {
            return false;
        }
        v = v * 10 + (*p - '0');
        ++p;
    }
    if (p == digits || p == end || *p != ',') {
        return false;
    }
    ++p;
    value = negative ? -v : v;
    return true;
}

// Decodes a cell text as the writer encoded it and keeps the part before its first CR. A grid
// file holds millions of these lines: each is looked at once, byte by byte.
void readCellLine(RegisterGrid &grid, QByteArrayView line)
{
    const char *p = line.data();
    const char *end = p + line.size();
    qint64 column = 0;
    qint64 row = 0;
    if (!numberBeforeComma(p, end, column) || !numberBeforeComma(p, end, row) || column < 0 ||
        column >= grid.columnCount() || row < 0 || row >= grid.rowCount()) {
        return;
    }
    const char *firstCr = nullptr;
    const char *firstTab = nullptr;
    bool encoded = false; // holds 0x08: 0x09 stands for CR, 0x08 for LF
    bool ascii = true;
    for (const char *q = p; q < end; ++q) {
        const auto c = quint8(*q);
        if (c >= 0x0E && c < 0x80) {
            continue;
        }
        if (c == 0x08) {
            encoded = true;
        } else if (c == '\r') {
            firstCr = firstCr ? firstCr : q;
        } else if (c == 0x09) {
            firstTab = firstTab ? firstTab : q;
        } else if (c >= 0x80) {
            ascii = false;
        }
    }
    const char *cut = firstCr ? firstCr : end;
    if (encoded && firstTab && firstTab < cut) {
        cut = firstTab;
    }
    QByteArrayView text(p, cut - p);
    QByteArray decoded;
    if (encoded) {
        decoded = text.toByteArray();
        decoded.replace('\x08', '\n');
        text = decoded;
    }
    if (ascii) {
        grid.loadCell(int(column), int(row), text, true);
    } else {
        grid.loadCell(int(column), int(row), FromWindows1252(text).toUtf8(), false);
    }
}

} // namespace

QString GridFileOf(const QString &projectFile)
{
    return WithExtension(projectFile, QStringLiteral(".log"));
}

QString SaveGridFile(const RegisterGrid &grid, const QString &path)
{
    const QString failed = QStringLiteral("Cannot Create ") + path;
    // Unbuffered: a short write (a full disk) is then seen by write() itself, whereas the flush
    // of a buffer at commit() lets it pass and leaves the file cut.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return WithReason(failed, file.errorString());
    }
    Output out(file);
    const int columns = grid.columnCount();
    const int rows = grid.rowCount();
    out.number(columns);
    out.character(',');
    out.number(rows);
    out.lineEnd();
    // Widths follow the shown columns from the left; the file does not say which are hidden.
    int n = 0;
    for (int column = 0; column < columns; ++column) {
        if (!grid.isColumnHidden(column)) {
            out.bytes("cw ", 3);
            out.number(n++);
            out.character(',');
            out.number(grid.columnWidth(column));
            out.lineEnd();
        }
    }
    for (; n < columns; ++n) {
        out.bytes("cw ", 3);
        out.number(n);
        out.character(',');
        out.number(RegisterGrid::DefaultColumnWidth);
        out.lineEnd();
    }
    // Millions of cell lines: each one of plain text is formatted straight into the buffer, its
    // ",row," made once per row.
    char rowPart[24];
    for (int row = 0; row < rows; ++row) {
        char *rowEnd = rowPart + sizeof rowPart;
        *--rowEnd = ',';
        char *rowBegin = decimalDigits(row, rowEnd);
        *--rowBegin = ',';
        const auto rowSize = size_t(rowPart + sizeof rowPart - rowBegin);
        grid.visitCells(row, [&](int column, QByteArrayView utf8) {
            char *at = plainText(utf8) ? out.room(utf8.size() + 40) : nullptr;
            if (!at) {
                out.number(column);
                out.bytes(rowBegin, qsizetype(rowSize));
                writeCellText(out, utf8);
                out.lineEnd();
                return;
            }
            char digits[12];
            char *end = digits + sizeof digits;
            const char *begin = decimalDigits(column, end);
            std::memcpy(at, begin, size_t(end - begin));
            at += end - begin;
            std::memcpy(at, rowBegin, rowSize);
            at += rowSize;
            std::memcpy(at, utf8.data(), size_t(utf8.size()));
            at += utf8.size();
            *at++ = '\r';
            *at++ = '\n';
            out.used(at);
        });
    }
    if (!out.finish()) {
        const QString reason = FileFailureReason(file, out.failedErrno());
        file.cancelWriting();
        return WithReason(failed, reason);
    }
    if (!file.commit()) {
        return WithReason(failed, file.errorString());
    }
    return {};
}

QString LoadGridFile(RegisterGrid &grid, const QString &path, const GridReadPause &letLoopRun)
{
    const QString failed = QStringLiteral("Cannot open file ") + path;
    QFile file(path);
    // A FIFO or a device would block or never end: only plain files are read.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        return WithReason(failed, info.isDir() ? QStringLiteral("es una carpeta")
                                               : QStringLiteral("no es un archivo"));
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return WithReason(failed, file.errorString());
    }
    LineReader reader(file);
    QByteArrayView line;
    qint64 number = 1;
    LineReader::Result result = reader.next(line);
    if (result == LineReader::Result::TooLong) {
        return invalid(path, number);
    }
    if (result == LineReader::Result::End) {
        return {};
    }
    if (!line.isEmpty()) {
        const qsizetype comma = line.indexOf(',');
        const auto columns = comma < 0 ? std::nullopt : decimal(line.first(comma));
        const auto rows = comma < 0 ? std::nullopt : decimal(line.sliced(comma + 1));
        // Counts are checked before anything is allocated for them.
        if (!columns || !rows || *columns > MaxGridFileColumns || *rows > MaxGridFileRows) {
            return invalid(path, number);
        }
        grid.setColumnCount(int(qMax<qint64>(1, *columns)));
        // Every row costs memory, empty or not: a few bytes asking for millions of rows get no
        // more rows than the file has bytes. A file the program wrote never asks for more, as
        // each of its rows but the last has at least its number cell.
        grid.setRowCount(int(qBound<qint64>(1, *rows, file.size() + 2)));
    }

    QElapsedTimer sinceLoop;
    bool firstCell = true;
    int untilClockCheck = LinesPerClockCheck;
    QString error;
    while ((result = reader.next(line)) == LineReader::Result::Line) {
        ++number;
        if (line.size() >= 2 && line[0] == 'c' && line[1] == 'w') {
            readWidthLine(grid, line);
            continue;
        }
        readCellLine(grid, line);
        if (!letLoopRun) {
            continue;
        }
        if (firstCell) {
            firstCell = false;
            grid.cellsLoaded();
            letLoopRun();
            sinceLoop.start();
        } else if (--untilClockCheck == 0) {
            untilClockCheck = LinesPerClockCheck;
            if (sinceLoop.elapsed() >= LoopIntervalMs) {
                grid.cellsLoaded();
                letLoopRun();
                sinceLoop.start();
            }
        }
    }
    if (result == LineReader::Result::TooLong) {
        error = invalid(path, number + 1);
    }
    grid.cellsLoaded();
    return error;
}
