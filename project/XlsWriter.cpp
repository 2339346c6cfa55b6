// glib's headers must come before Qt's: Qt defines "signals" as a macro.
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include "project/XlsWriter.h"

#include "acquisition/RegisterGrid.h"
#include "core/ControllerTable.h"
#include "project/Log.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSaveFile>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

// Record types of the workbook stream.
enum Record : quint16 {
    BOF = 0x0809,
    EOF_ = 0x000A,
    CODEPAGE = 0x0042,
    WINDOW1 = 0x003D,
    DATE1904 = 0x0022,
    FONT = 0x0031,
    FORMAT = 0x041E,
    XF = 0x00E0,
    STYLE = 0x0293,
    BOUNDSHEET = 0x0085,
    SST = 0x00FC,
    CONTINUE = 0x003C,
    DEFAULTROWHEIGHT = 0x0225,
    WSBOOL = 0x0081,
    DEFCOLWIDTH = 0x0055,
    COLINFO = 0x007D,
    DIMENSIONS = 0x0200,
    ROW = 0x0208,
    RK = 0x027E,
    MULRK = 0x00BD,
    NUMBER = 0x0203,
    LABELSST = 0x00FD,
    BLANK = 0x0201,
    MULBLANK = 0x00BE,
    WINDOW2 = 0x023E,
};

// A record's data may not exceed this; longer data goes on in CONTINUE records.
constexpr int MaxRecordData = 8224;
// Longest cell text a spreadsheet program accepts.
constexpr int MaxTextLength = 32767;
constexpr int SheetDataRows = WorkbookSheetRows - 1;
constexpr qint64 MinWorkbookStream = 4096;

// Cell formats (XF indexes). 0..14 are the style formats every workbook carries, 15 the
// default cell format; ours follow.
constexpr quint16 XfBody = 16;
constexpr quint16 XfDate = 17;
constexpr quint16 XfTime = 18;
constexpr quint16 XfFixed = 19; // heading row and number column: bold on grey, as on screen
constexpr quint16 FormatDate = 164;
constexpr quint16 FormatTime = 165;
constexpr quint16 ColourBlack = 0x08;
constexpr quint16 ColourSilver = 0x16;
constexpr quint16 ColourWindowText = 0x40;
constexpr quint16 ColourWindowBack = 0x41;

void put8(QByteArray &b, quint8 v)
{
    b.append(char(v));
}

void put16(QByteArray &b, quint16 v)
{
    const char bytes[2] = {char(v & 0xFF), char(v >> 8)};
    b.append(bytes, 2);
}

void put32(QByteArray &b, quint32 v)
{
    const char bytes[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF),
                           char(v >> 24)};
    b.append(bytes, 4);
}

void record(QByteArray &b, quint16 type, const QByteArray &data)
{
    put16(b, type);
    put16(b, quint16(data.size()));
    b.append(data);
}

// Texts go in one byte per character when they allow it (the characters U+0000..U+00FF),
// else in UTF-16; the flag byte tells a reader which.
bool fitsOneByte(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xFF) {
            return false;
        }
    }
    return true;
}

void putChars(QByteArray &b, const QString &text, qsizetype from, qsizetype count, bool oneByte)
{
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (oneByte) {
            put8(b, quint8(c));
        } else {
            put16(b, c);
        }
    }
}

// A string whose length takes 8 bits (font and sheet names) or 16 bits.
void putString(QByteArray &b, const QString &text, bool shortLength)
{
    const bool oneByte = fitsOneByte(text);
    if (shortLength) {
        put8(b, quint8(text.size()));
    } else {
        put16(b, quint16(text.size()));
    }
    put8(b, oneByte ? 0 : 1);
    putChars(b, text, 0, text.size(), oneByte);
}

// The shared string table, split over CONTINUE records. A string's length and flags stay in
// one record with at least its first character; when its characters run on into the next
// record, that record starts with the flag byte again.
QByteArray sstRecords(const QList<QString> &strings, quint32 references)
{
    QByteArray out;
    QByteArray data;
    quint16 type = SST;
    auto flush = [&] {
        record(out, type, data);
        data.clear();
        type = CONTINUE;
    };
    put32(data, references);
    put32(data, quint32(strings.size()));
    for (const QString &s : strings) {
        const bool oneByte = fitsOneByte(s);
        const int charSize = oneByte ? 1 : 2;
        if (MaxRecordData - data.size() < 3 + charSize) {
            flush();
        }
        put16(data, quint16(s.size()));
        put8(data, oneByte ? 0 : 1);
        qsizetype done = 0;
        while (done < s.size()) {
            const qsizetype room = (MaxRecordData - data.size()) / charSize;
            if (room == 0) {
                flush();
                put8(data, oneByte ? 0 : 1);
                continue;
            }
            const qsizetype count = qMin(room, s.size() - done);
            putChars(data, s, done, count, oneByte);
            done += count;
        }
    }
    flush();
    return out;
}

QByteArray fontRecord(const WorkbookLook &look, bool bold)
{
    QByteArray d;
    put16(d, quint16(qBound(20, look.fontHeightTwips, 8191)));
    put16(d, bold ? 0x0001 : 0); // bold told twice, here and by the weight
    put16(d, 0x7FFF);            // automatic colour
    put16(d, bold ? 700 : 400);
    put16(d, 0); // no super- or subscript
    put8(d, 0);  // no underline
    put8(d, 2);  // a sans-serif family
    put8(d, 0);  // ANSI character set
    put8(d, 0);
    putString(d, look.fontName.left(255), true);
    return d;
}

QByteArray formatRecord(quint16 index, const QString &code)
{
    QByteArray d;
    put16(d, index);
    putString(d, code, false);
    return d;
}

struct XfSpec
{
    quint16 font = 0;
    quint16 format = 0;
    bool style = false;
    bool border = false;
    bool fill = false;
};

QByteArray xfRecord(const XfSpec &x)
{
    QByteArray d;
    put16(d, x.font);
    put16(d, x.format);
    // Locked; a style format has no parent (0xFFF), a cell format's parent is style 0.
    put16(d, x.style ? 0xFFF5 : 0x0001);
    put8(d, 0x20); // general horizontal alignment, bottom vertical alignment
    put8(d, 0);    // no rotation
    put8(d, 0);    // no indent
    // In a cell format these bits say which parts it sets itself; in a style format, which it
    // leaves to the cells.
    put8(d, x.style ? 0xF4 : 0xFC);
    const quint32 thin = 1;
    const quint32 lines = x.border ? (thin | thin << 4 | thin << 8 | thin << 12 |
                                      quint32(ColourBlack) << 16 | quint32(ColourBlack) << 23)
                                   : 0;
    put32(d, lines);
    const quint32 solid = x.fill ? 1 : 0;
    put32(d, (x.border ? (quint32(ColourBlack) | quint32(ColourBlack) << 7) : 0) | solid << 26);
    put16(d, quint16((x.fill ? ColourSilver : ColourWindowText) | ColourWindowBack << 7));
    return d;
}

QByteArray bof(quint16 kind)
{
    QByteArray d;
    put16(d, 0x0600); // BIFF8
    put16(d, kind);
    put16(d, 0x0DBB);
    put16(d, 0x07CC);
    put32(d, 0);
    put32(d, 0x06);
    return d;
}

QByteArray globalsStream(const WorkbookLook &look, const QList<QString> &strings,
                         quint32 references, const QList<quint32> &sheetOffsets)
{
    QByteArray b;
    record(b, BOF, bof(0x0005));
    QByteArray d;
    put16(d, 1200); // texts are Unicode
    record(b, CODEPAGE, d);

    d.clear();
    put16(d, 0);
    put16(d, 0);
    put16(d, 0x3A98);
    put16(d, 0x2328);
    put16(d, 0x0038); // horizontal and vertical scroll bars, sheet tabs shown
    put16(d, 0);      // first sheet active
    put16(d, 0);
    put16(d, 1);
    put16(d, 0x0258);
    record(b, WINDOW1, d);

    d.clear();
    put16(d, 0); // dates count from 1900
    record(b, DATE1904, d);

    // Fonts 0..3 are the default font and its bold and italic forms.
    record(b, FONT, fontRecord(look, false));
    record(b, FONT, fontRecord(look, true));
    record(b, FONT, fontRecord(look, false));
    record(b, FONT, fontRecord(look, true));

    record(b, FORMAT, formatRecord(FormatDate, QStringLiteral("dd/mm/yyyy")));
    record(b, FORMAT, formatRecord(FormatTime, QStringLiteral("hh:mm:ss")));

    record(b, XF, xfRecord({.style = true}));
    for (int i = 1; i < 15; ++i) {
        record(b, XF, xfRecord({.font = quint16(i <= 2 ? 1 : i <= 4 ? 2 : 0), .style = true}));
    }
    record(b, XF, xfRecord({}));
    record(b, XF, xfRecord({.border = true}));
    record(b, XF, xfRecord({.format = FormatDate, .border = true}));
    record(b, XF, xfRecord({.format = FormatTime, .border = true}));
    record(b, XF, xfRecord({.font = 1, .border = true, .fill = true}));

    d.clear();
    put16(d, 0x8000); // built-in style "Normal" on format 0
    put8(d, 0);
    put8(d, 0xFF);
    record(b, STYLE, d);

    for (int i = 0; i < sheetOffsets.size(); ++i) {
        d.clear();
        put32(d, sheetOffsets.at(i));
        put8(d, 0); // visible
        put8(d, 0); // worksheet
        putString(d, WorkbookSheetName(i), true);
        record(b, BOUNDSHEET, d);
    }

    b.append(sstRecords(strings, references));
    record(b, EOF_, {});
    return b;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int twoDigits(QByteArrayView t, int at)
{
    return (t[at] - '0') * 10 + (t[at + 1] - '0');
}

// "dd/mm/yyyy" and "hh:nn:ss" carry the separators of the system that wrote them: any ASCII
// character but a digit, the same one twice.
bool separatedDigits(QByteArrayView t, int length)
{
    if (t.size() != length || isDigit(t[2]) || t[2] != t[5] || quint8(t[2]) >= 0x80) {
        return false;
    }
    for (int i = 0; i < length; ++i) {
        if (i != 2 && i != 5 && !isDigit(t[i])) {
            return false;
        }
    }
    return true;
}

bool canonicalInteger(QByteArrayView t, double *value)
{
    const qsizetype sign = !t.isEmpty() && t[0] == '-' ? 1 : 0;
    const qsizetype digits = t.size() - sign;
    // 15 digits are exact in a double.
    if (digits < 1 || digits > 15 || (t[sign] == '0' && (digits > 1 || sign))) {
        return false;
    }
    qint64 v = 0;
    for (qsizetype i = sign; i < t.size(); ++i) {
        if (!isDigit(t[i])) {
            return false;
        }
        v = v * 10 + (t[i] - '0');
    }
    *value = double(sign ? -v : v);
    return true;
}

// The type of a data cell's text (its UTF-8 bytes) and, for all but texts, its number.
WorkbookValue::Type typeOf(WorkbookColumn column, QByteArrayView text, double *number)
{
    if (text.isEmpty()) {
        return WorkbookValue::Blank;
    }
    switch (column) {
    case WorkbookColumn::Number:
        if (canonicalInteger(text, number)) {
            return WorkbookValue::Number;
        }
        break;
    case WorkbookColumn::Date:
        if (separatedDigits(text, 10)) {
            const QDate date(twoDigits(text, 6) * 100 + twoDigits(text, 8), twoDigits(text, 3),
                             twoDigits(text, 0));
            // Before March 1900 spreadsheet serials are off by the year 1900's false 29 February.
            if (date.isValid() && date >= QDate(1900, 3, 1)) {
                *number = double(QDate(1899, 12, 30).daysTo(date));
                return WorkbookValue::Date;
            }
        }
        break;
    case WorkbookColumn::Time:
        if (separatedDigits(text, 8)) {
            const int h = twoDigits(text, 0);
            const int m = twoDigits(text, 3);
            const int s = twoDigits(text, 6);
            if (h < 24 && m < 60 && s < 60) {
                *number = (h * 3600 + m * 60 + s) / 86400.0;
                return WorkbookValue::Time;
            }
        }
        break;
    case WorkbookColumn::Text:
        break;
    }
    return WorkbookValue::Text;
}

// A text as a cell may hold it: cut at the longest a spreadsheet accepts, never inside a
// character made of two UTF-16 units.
QString cellText(const QString &text)
{
    qsizetype length = qMin(text.size(), qsizetype(MaxTextLength));
    if (length < text.size() && text.at(length - 1).isHighSurrogate()) {
        --length;
    }
    return text.left(length);
}

// The compact form of a number, when it has one: a 30-bit integer, or a double whose low 34
// bits are zero.
bool rkOf(double v, quint32 *rk)
{
    if (v == std::floor(v) && v >= -536870912.0 && v <= 536870911.0) {
        *rk = (quint32(qint32(v)) << 2) | 2;
        return true;
    }
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    if ((bits & ((quint64(1) << 34) - 1)) == 0) {
        *rk = quint32(bits >> 32);
        return true;
    }
    return false;
}

QString errorText(const QString &path, const QString &reason)
{
    return QStringLiteral("No se pudo exportar a %1: %2")
        .arg(QDir::toNativeSeparators(path), reason);
}

// Writes the sheets' records; reused for counting their sizes before anything is written, so
// that the workbook's list of sheets can name where each sheet starts.
class SheetEncoder
{
public:
    SheetEncoder(const RegisterGrid &grid, const QList<int> &shown, const WorkbookLook &look)
        : m_grid(grid)
        , m_shown(shown)
        , m_look(look)
    {
        for (const int column : shown) {
            m_kinds.append(WorkbookColumnOf(column, grid.cell(column, 0)));
        }
    }

    // Counting: every text met joins the string table.
    void setCollecting(bool collecting) { m_collecting = collecting; }
    [[nodiscard]] const QList<QString> &strings() const { return m_strings; }
    [[nodiscard]] quint32 references() const { return m_references; }

    [[nodiscard]] QByteArray prologue(int sheetRows) const
    {
        QByteArray b;
        record(b, BOF, bof(0x0010));
        QByteArray d;
        put16(d, 0x0001); // rows are not as high as the font alone would make them
        put16(d, quint16(qBound(1, m_look.rowHeightPx, 409) * 15));
        record(b, DEFAULTROWHEIGHT, d);
        d.clear();
        put16(d, 0x04C1);
        record(b, WSBOOL, d);
        d.clear();
        put16(d, 8);
        record(b, DEFCOLWIDTH, d);
        const int digit = qMax(1, m_look.digitWidthPx);
        for (int i = 0; i < m_shown.size(); ++i) {
            d.clear();
            put16(d, quint16(i));
            put16(d, quint16(i));
            // Units of 1/256 of a digit; the spreadsheet adds its own few pixels of margin.
            const qint64 width =
                (qint64(m_grid.columnWidth(m_shown.at(i))) * 256 + digit - 1) / digit;
            put16(d, quint16(std::clamp<qint64>(width, 0, 0xFFFF)));
            put16(d, 15);
            put16(d, 0);
            put16(d, 0);
            record(b, COLINFO, d);
        }
        d.clear();
        put32(d, 0);
        put32(d, quint32(sheetRows));
        put16(d, 0);
        put16(d, quint16(m_shown.size()));
        put16(d, 0);
        record(b, DIMENSIONS, d);
        if (sheetRows > 0) {
            d.clear();
            put16(d, 0);
            put16(d, 0);
            put16(d, quint16(m_shown.size()));
            put16(d, quint16(qBound(1, m_look.headingRowHeightPx, 409) * 15));
            put16(d, 0);
            put16(d, 0);
            put32(d, 0x000F0140); // a height of its own
            record(b, ROW, d);
        }
        return b;
    }

    [[nodiscard]] static QByteArray epilogue(bool first)
    {
        QByteArray b;
        QByteArray d;
        // Grid lines, headers, zeros shown; the first sheet selected and on view.
        put16(d, first ? 0x06B6 : 0x00B6);
        put16(d, 0);
        put16(d, 0);
        put16(d, ColourWindowText);
        put16(d, 0);
        put16(d, 0);
        put16(d, 0);
        put16(d, 0);
        put16(d, 0);
        record(b, WINDOW2, d);
        record(b, EOF_, {});
        return b;
    }

    // Appends the records of grid row `gridRow` as sheet row `sheetRow`.
    void encodeRow(int gridRow, int sheetRow, QByteArray &out)
    {
        // The row's bytes, read once into one buffer: what the grid hands over lasts only for
        // the call.
        m_spans.fill({0, -1}, m_grid.columnCount());
        m_rowBytes.clear();
        m_grid.visitCells(gridRow, [this](int column, QByteArrayView utf8) {
            m_spans[column] = {m_rowBytes.size(), utf8.size()};
            m_rowBytes.append(utf8);
        });
        m_texts.resize(m_spans.size());
        for (qsizetype column = 0; column < m_spans.size(); ++column) {
            const auto [from, size] = m_spans.at(column);
            m_texts[column] =
                size < 0 ? QByteArrayView() : QByteArrayView(m_rowBytes.constData() + from, size);
        }
        const int n = int(m_shown.size());
        m_cells.resize(n);
        for (int i = 0; i < n; ++i) {
            classify(m_texts.at(m_shown.at(i)), i, gridRow == 0, m_cells[i]);
        }

        // Room for the longest form of every cell, cut to what was written.
        const qsizetype start = out.size();
        out.resize(start + qsizetype(n) * 18 + 16);
        char *at = out.data() + start;
        auto u16 = [&at](quint16 v) {
            qToLittleEndian(v, at);
            at += 2;
        };
        auto u32 = [&at](quint32 v) {
            qToLittleEndian(v, at);
            at += 4;
        };
        const auto row = quint16(sheetRow);
        int i = 0;
        while (i < n) {
            const Cell &c = m_cells.at(i);
            int j = i + 1;
            if (c.kind == Cell::Rk || c.kind == Cell::Blank) {
                while (j < n && m_cells.at(j).kind == c.kind) {
                    ++j;
                }
            }
            if (j - i > 1) {
                const bool rk = c.kind == Cell::Rk;
                u16(rk ? MULRK : MULBLANK);
                u16(quint16(4 + (j - i) * (rk ? 6 : 2) + 2));
                u16(row);
                u16(quint16(i));
                for (int k = i; k < j; ++k) {
                    u16(m_cells.at(k).xf);
                    if (rk) {
                        u32(m_cells.at(k).rk);
                    }
                }
                u16(quint16(j - 1));
                i = j;
                continue;
            }
            switch (c.kind) {
            case Cell::Blank:
                u16(BLANK);
                u16(6);
                break;
            case Cell::Rk:
                u16(RK);
                u16(10);
                break;
            case Cell::Number:
                u16(NUMBER);
                u16(14);
                break;
            case Cell::Sst:
                u16(LABELSST);
                u16(10);
                break;
            }
            u16(row);
            u16(quint16(i));
            u16(c.xf);
            if (c.kind == Cell::Rk) {
                u32(c.rk);
            } else if (c.kind == Cell::Sst) {
                u32(c.sst);
            } else if (c.kind == Cell::Number) {
                quint64 bits;
                std::memcpy(&bits, &c.number, sizeof bits);
                u32(quint32(bits));
                u32(quint32(bits >> 32));
            }
            ++i;
        }
        out.truncate(at - out.constData());
    }

private:
    struct Cell
    {
        enum Kind { Blank, Rk, Number, Sst } kind = Blank;
        quint16 xf = XfBody;
        quint32 rk = 0;
        quint32 sst = 0;
        double number = 0;
    };

    void classify(QByteArrayView utf8, int index, bool heading, Cell &c)
    {
        const bool fixed = heading || m_shown.at(index) == 0;
        double number = 0;
        const WorkbookValue::Type type =
            typeOf(heading ? WorkbookColumn::Text : m_kinds.at(index), utf8, &number);
        c.xf = fixed                         ? XfFixed
               : type == WorkbookValue::Date ? XfDate
               : type == WorkbookValue::Time ? XfTime
                                             : XfBody;
        switch (type) {
        case WorkbookValue::Blank:
            c.kind = Cell::Blank;
            return;
        case WorkbookValue::Number:
        case WorkbookValue::Date:
        case WorkbookValue::Time:
            c.number = number;
            c.kind = rkOf(number, &c.rk) ? Cell::Rk : Cell::Number;
            return;
        case WorkbookValue::Text:
            break;
        }
        c.kind = Cell::Sst;
        ++m_references;
        const QString text = cellText(QString::fromUtf8(utf8));
        if (m_collecting) {
            const auto it = m_index.constFind(text);
            if (it != m_index.constEnd()) {
                c.sst = *it;
                return;
            }
            c.sst = quint32(m_strings.size());
            m_index.insert(text, c.sst);
            m_strings.append(text);
            return;
        }
        c.sst = m_index.value(text);
    }

    const RegisterGrid &m_grid;
    const QList<int> &m_shown;
    const WorkbookLook &m_look;
    QList<WorkbookColumn> m_kinds;
    QList<QByteArrayView> m_texts;
    QList<std::pair<qsizetype, qsizetype>> m_spans; // of m_rowBytes per column; size -1: empty
    QByteArray m_rowBytes;
    QList<Cell> m_cells;
    QHash<QString, quint32> m_index;
    QList<QString> m_strings;
    quint32 m_references = 0;
    bool m_collecting = true;
};

// Grid rows of sheet `sheet` after the heading row: [first, end).
struct SheetRange
{
    int first = 0;
    int end = 0;
};

SheetRange rangeOf(int sheet, int rows)
{
    const int first = 1 + sheet * SheetDataRows;
    return {first, qMax(first, qMin(rows, first + SheetDataRows))};
}

// Buffers the stream so that the container gets large writes.
class StreamOut
{
public:
    explicit StreamOut(GsfOutput *out)
        : m_out(out)
    {
        m_buffer.reserve(Capacity + 4096);
    }
    QByteArray &buffer() { return m_buffer; }
    [[nodiscard]] bool flushIfFull() { return m_buffer.size() < Capacity || flush(); }
    [[nodiscard]] bool flush()
    {
        const bool ok = m_buffer.isEmpty() ||
                        gsf_output_write(m_out, size_t(m_buffer.size()),
                                         reinterpret_cast<const guint8 *>(m_buffer.constData()));
        m_written += m_buffer.size();
        m_buffer.clear();
        return ok;
    }
    [[nodiscard]] qint64 written() const { return m_written + m_buffer.size(); }

private:
    static constexpr qsizetype Capacity = 1 << 16;
    GsfOutput *m_out;
    QByteArray m_buffer;
    qint64 m_written = 0;
};

QString gsfReason(GsfOutput *output, const char *fallback)
{
    const GError *error = output ? gsf_output_error(output) : nullptr;
    if (error && error->message) {
        return QString::fromUtf8(error->message);
    }
    return QString::fromUtf8(fallback);
}

} // namespace

WorkbookColumn WorkbookColumnOf(int column, const QString &heading)
{
    if (column == 0 || heading == u"Nro" || ReadingOfName(heading)) {
        return WorkbookColumn::Number;
    }
    if (heading == u"Fecha") {
        return WorkbookColumn::Date;
    }
    if (heading == u"Hora") {
        return WorkbookColumn::Time;
    }
    return WorkbookColumn::Text;
}

WorkbookValue WorkbookValueOf(WorkbookColumn column, const QString &text)
{
    WorkbookValue v;
    v.type = typeOf(column, text.toUtf8(), &v.number);
    if (v.type == WorkbookValue::Text) {
        v.text = cellText(text);
    }
    return v;
}

QString WorkbookSheetName(int index)
{
    return QStringLiteral("Hoja") + QString::number(index + 1);
}

int WorkbookSheetCount(int rows)
{
    return rows <= 1 ? 1 : (rows - 1 + SheetDataRows - 1) / SheetDataRows;
}

QString WriteWorkbook(const RegisterGrid &grid, const QString &path, const WorkbookLook &look)
{
    static std::once_flag gsfReady;
    std::call_once(gsfReady, [] { gsf_init(); });

    QList<int> shown;
    for (int column = 0; column < grid.columnCount(); ++column) {
        if (!grid.isColumnHidden(column)) {
            shown.append(column);
        }
    }
    if (shown.size() > WorkbookSheetColumns) {
        return errorText(path, QStringLiteral("una hoja admite %1 columnas y la tabla muestra %2")
                                   .arg(WorkbookSheetColumns)
                                   .arg(shown.size()));
    }

    const int rows = grid.rowCount();
    const int sheets = WorkbookSheetCount(rows);
    SheetEncoder encoder(grid, shown, look);

    // First pass: the string table and the size of every sheet.
    QList<quint32> offsets(sheets);
    QList<qint64> sizes(sheets);
    {
        QByteArray scratch;
        for (int s = 0; s < sheets; ++s) {
            const int sheetRows = rows == 0 ? 0 : 1 + rangeOf(s, rows).end - rangeOf(s, rows).first;
            qint64 size =
                encoder.prologue(sheetRows).size() + SheetEncoder::epilogue(s == 0).size();
            if (rows > 0) {
                encoder.encodeRow(0, 0, scratch);
            }
            const SheetRange range = rangeOf(s, rows);
            for (int r = range.first; r < range.end; ++r) {
                encoder.encodeRow(r, r - range.first + 1, scratch);
                if (scratch.size() > (1 << 16)) {
                    size += scratch.size();
                    scratch.clear();
                }
            }
            size += scratch.size();
            scratch.clear();
            sizes[s] = size;
        }
    }
    const quint32 references = encoder.references();
    const qint64 globalsSize = globalsStream(look, encoder.strings(), references, offsets).size();
    qint64 at = globalsSize;
    for (int s = 0; s < sheets; ++s) {
        if (at > 0xFFFFFFFFLL) {
            return errorText(path, QStringLiteral("el libro pasaría de 4 GiB"));
        }
        offsets[s] = quint32(at);
        at += sizes.at(s);
    }
    const QByteArray globals = globalsStream(look, encoder.strings(), references, offsets);
    encoder.setCollecting(false);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return errorText(path, file.errorString());
    }
    const int fd = ::dup(file.handle());
    FILE *stream = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!stream) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0) {
            ::close(fd);
        }
        file.cancelWriting();
        return errorText(path, reason);
    }
    const QByteArray nativePath = QFile::encodeName(file.fileName());
    GsfOutput *sink = gsf_output_stdio_new_FILE(nativePath.constData(), stream, FALSE);
    GsfOutfile *ole = gsf_outfile_msole_new(sink);
    GsfOutput *workbook = gsf_outfile_new_child(ole, "Workbook", FALSE);

    QString reason;
    {
        StreamOut out(workbook);
        bool ok = true;
        out.buffer().append(globals);
        for (int s = 0; ok && s < sheets; ++s) {
            const SheetRange range = rangeOf(s, rows);
            const int sheetRows = rows == 0 ? 0 : 1 + range.end - range.first;
            if (out.written() != offsets.at(s)) {
                qCCritical(lcProject) << "sheet" << s << "starts at" << out.written()
                                      << "instead of" << offsets.at(s);
                reason = QStringLiteral("error interno al medir la hoja %1").arg(s + 1);
                ok = false;
                break;
            }
            out.buffer().append(encoder.prologue(sheetRows));
            if (rows > 0) {
                encoder.encodeRow(0, 0, out.buffer());
            }
            for (int r = range.first; ok && r < range.end; ++r) {
                encoder.encodeRow(r, r - range.first + 1, out.buffer());
                ok = out.flushIfFull();
            }
            out.buffer().append(SheetEncoder::epilogue(s == 0));
        }
        // A workbook stream below the compound document's small-stream cutoff would be stored
        // in its mini stream, where some spreadsheet programs do not look for it.
        if (ok && out.written() < MinWorkbookStream) {
            out.buffer().append(QByteArray(MinWorkbookStream - out.written(), '\0'));
        }
        ok = ok && out.flush();
        if (!ok && reason.isEmpty()) {
            reason = gsfReason(workbook, "error de escritura");
        }
    }
    if (!gsf_output_close(workbook) && reason.isEmpty()) {
        reason = gsfReason(workbook, "error al cerrar el libro");
    }
    if (!gsf_output_close(GSF_OUTPUT(ole)) && reason.isEmpty()) {
        reason = gsfReason(GSF_OUTPUT(ole), "error al cerrar el libro");
    }
    if (!gsf_output_is_closed(sink) && !gsf_output_close(sink) && reason.isEmpty()) {
        reason = gsfReason(sink, "error al cerrar el archivo");
    }
    if (reason.isEmpty() && gsf_output_error(sink)) {
        reason = gsfReason(sink, "error de escritura");
    }
    g_object_unref(workbook);
    g_object_unref(ole);
    g_object_unref(sink);

    if (!reason.isEmpty()) {
        file.cancelWriting();
        return errorText(path, reason);
    }
    if (!file.commit()) {
        return errorText(path, file.errorString());
    }
    return {};
}
