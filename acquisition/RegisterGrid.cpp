/*
 * Serves a table of texts as a Qt table model, with the rows packed as bytes in shared blocks and
 * at most one row unpacked in m_edit for writing. Writes open their row with edit(), which first
 * has commit() pack the row open before; readers check m_editRow, so they see changes not yet
 * packed. Column 0 lives outside the packed rows, as a run of derived row numbers plus overrides.
 * Cell writes also keep counts of text lengths per column, from which the columns are sized, and a
 * change in row 0 marks the heading index stale.
 */
#include "acquisition/RegisterGrid.h"

#include "core/ControllerTable.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Lookups search the register grid's own 67 positions, even in a wider loaded grid.
constexpr int SearchedColumns = 67;
// Packed rows go into blocks of this size; a longer row gets a block of its own.
constexpr qsizetype BlockSize = qsizetype(1) << 20;
constexpr qsizetype FirstBlockSize = qsizetype(1) << 16;
// Digits of the longest integer kept as a number; a longer one stays text, and round-trips.
constexpr qsizetype MaxDigits = 18;

// A packed row: the number n of cells of columns 1.. up to its last non-empty one (a varint),
// their kinds two bits each (n / 4 bytes, rounded up), then for each non-empty cell in column
// order its number (a zigzag varint) or its text (a varint length and the UTF-8 bytes). A row
// of 32 controllers takes some 170 bytes, against over 300 as texts.

// Writes `value` at `out`; returns the end of what was written, at most 10 bytes on.
char *putVarint(char *out, quint64 value)
{
    // Seven bits go out per byte, lowest first, the high bit meaning that more follow: 300 becomes
    // AC 02. The loop body runs once even for 0, which needs a byte of its own.
    do {
        char byte = char(value & 0x7F);
        value >>= 7;
        if (value) {
            byte = char(byte | 0x80);
        }
        *out++ = byte;
    } while (value);
    return out;
}

// Leaves `p` just past the varint, which is how RecordReader gets from one cell to the next. `p`
// must stand at the start of a varint written by putVarint(), because only the high bits tell
// where it ends.
quint64 getVarint(const char *&p)
{
    quint64 value = 0;
    int shift = 0;
    for (;;) {
        const auto byte = quint8(*p++);
        value |= quint64(byte & 0x7F) << shift;
        if (!(byte & 0x80)) {
            return value;
        }
        shift += 7;
    }
}

// Folds the sign into bit 0 so that small negative numbers stay short: 0, -1, 1, -2 become 0, 1,
// 2, 3, and -64 to 63 fit in one varint byte.
quint64 zigzag(qint64 value)
{
    return (quint64(value) << 1) ^ quint64(value >> 63);
}

qint64 unzigzag(quint64 value)
{
    return qint64(value >> 1) ^ -qint64(value & 1);
}

// The number a text is the canonical decimal form of: what QString::number gives back. "007",
// "+5", "-0", " 5" and the empty text are not, and stay texts.
template<typename Char> std::optional<qint64> canonicalInteger(const Char *text, qsizetype size)
{
    qsizetype i = 0;
    const bool negative = size > 0 && text[0] == Char('-');
    if (negative) {
        ++i;
    }
    const qsizetype digits = size - i;
    // The digit count is tested first, so that "" and "-" return before text[i] is looked at.
    // Eighteen digits stay below 2^63, so neither the sum below nor the negation can overflow.
    if (digits < 1 || digits > MaxDigits || (text[i] == Char('0') && (digits > 1 || negative))) {
        return std::nullopt;
    }
    qint64 value = 0;
    for (; i < size; ++i) {
        const auto c = text[i];
        if (c < Char('0') || c > Char('9')) {
            return std::nullopt;
        }
        value = value * 10 + int(c - Char('0'));
    }
    return negative ? -value : value;
}

// Characters of QString::number(value).
int numberLength(qint64 value)
{
    int length = value < 0 ? 2 : 1;
    // Adding 1 before negating keeps the lowest qint64, whose magnitude does not fit the signed
    // type, from overflowing. For -120 the length starts at 2 and two divisions make it 4.
    auto magnitude = value < 0 ? quint64(-(value + 1)) + 1 : quint64(value);
    while (magnitude >= 10) {
        magnitude /= 10;
        ++length;
    }
    return length;
}

// Decimal digits of `value` into `buffer`, which they end; returns where they begin.
char *formatNumber(qint64 value, char *end)
{
    char *p = end;
    auto magnitude = value < 0 ? quint64(-(value + 1)) + 1 : quint64(value);
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) {
        *--p = '-';
    }
    return p;
}

// UTF-16 code units of valid UTF-8 text, as QString::size() counts them.
int utf16Length(QByteArrayView utf8)
{
    int length = 0;
    for (const char c : utf8) {
        const auto byte = quint8(c);
        // Every byte but a continuation byte (10xxxxxx) begins a character. One beginning with F0
        // or above takes a surrogate pair in UTF-16, hence the second addition: C3 A9 counts 1, F0
        // 9F 98 80 counts 2.
        length += (byte & 0xC0) != 0x80 ? 1 : 0;
        length += byte >= 0xF0 ? 1 : 0;
    }
    return length;
}

// Walks a packed row cell by cell.
class RecordReader
{
public:
    // A null record is a row with nothing stored: count() stays 0, so loops over the cells do
    // nothing and callers need no test of their own.
    explicit RecordReader(const char *record)
    {
        if (!record) {
            return;
        }
        const char *p = record;
        m_count = int(getVarint(p));
        m_kinds = reinterpret_cast<const quint8 *>(p);
        m_payload = p + (m_count + 3) / 4;
    }
    [[nodiscard]] int count() const { return m_count; }
    // Kind of cell `index` (of columns 1..), which must be below count().
    [[nodiscard]] int kind(int index) const { return (m_kinds[index / 4] >> (index % 4 * 2)) & 3; }
    // The payload of the next non-empty cell.
    void read(int kind, qint64 &number, QByteArrayView &text)
    {
        // Each call moves on to the next payload, so cells must be read or skipped in column
        // order, and an empty cell, which has no payload, must not be passed. The 1 has to agree
        // with Cell::Kind::Number, whose value commit() writes. `text` points into the record and
        // is not a copy.
        if (kind == 1) {
            number = unzigzag(getVarint(m_payload));
            return;
        }
        const auto length = qsizetype(getVarint(m_payload));
        text = QByteArrayView(m_payload, length);
        m_payload += length;
    }
    void skip(int kind)
    {
        qint64 number;
        QByteArrayView text;
        read(kind, number, text);
    }
    [[nodiscard]] const char *end() const { return m_payload; }

private:
    int m_count = 0;
    const quint8 *m_kinds = nullptr;
    const char *m_payload = nullptr;
};

qsizetype recordSize(const char *record)
{
    RecordReader reader(record);
    for (int i = 0; i < reader.count(); ++i) {
        if (const int kind = reader.kind(i)) {
            reader.skip(kind);
        }
    }
    return reader.end() - record;
}

} // namespace

RegisterGrid::RegisterGrid(QObject *parent)
    : QAbstractTableModel(parent)
{
    resetState(0, 0);
}

int RegisterGrid::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RegisterGrid::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columnCount;
}

QVariant RegisterGrid::data(const QModelIndex &index, int role) const
{
    if (role == Qt::TextAlignmentRole) {
        return int(GridValGetAlignment(index.row(), index.column()));
    }
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) {
        return {};
    }
    return cell(index.column(), index.row());
}

QVariant RegisterGrid::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::TextAlignmentRole && orientation == Qt::Horizontal) {
        return int(GridValGetAlignment(0, section));
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Horizontal) {
        if (fixedRowCount() == 0) {
            return {};
        }
        return cell(section, 0);
    }
    return section;
}

Qt::ItemFlags RegisterGrid::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Emits nothing itself, so ResetGrid() brackets it with the model reset signals. Rows and blocks
// are emptied together because a RowRef is only an index and an offset into m_blocks.
void RegisterGrid::resetState(int columns, int rows)
{
    m_columnCount = columns;
    m_rows.assign(size_t(rows), RowRef{});
    m_blocks.clear();
    m_liveBytes = 0;
    m_deadBytes = 0;
    dropEdit();
    m_numbered = 1;
    m_numberOverrides.clear();
    m_corner.clear();
    m_hidden = QList<bool>(columns, false);
    m_widths = QList<int>(columns, DefaultColumnWidth);
    m_widest = QList<Widest>(columns);
    m_headingIndexValid = false;
}

void RegisterGrid::ResetGrid()
{
    beginResetModel();
    resetState(int(GridHeadings.size()), 2);
    m_widths[0] = 10;
    for (int i = 0; i < m_columnCount; ++i) {
        replaceCell(i, 0, GridHeadings.at(i));
    }
    for (int i = 3; i < m_columnCount; ++i) {
        m_hidden[i] = true;
    }
    endResetModel();
    // Runs after the reset has ended, since it emits width changes for the new columns. With no
    // text measure set it does nothing and the widths set above remain.
    sizeColumnsToContents();
}

int RegisterGrid::FindColumn(int n, Reading kind) const
{
    const QString heading = ReadingName(kind, n);
    if (heading.isEmpty()) {
        return NotFound;
    }
    if (!m_headingIndexValid) {
        rebuildHeadingIndex();
    }
    return m_headingIndex.value(heading, NotFound);
}

void RegisterGrid::rebuildHeadingIndex() const
{
    m_headingIndex.clear();
    // All headings are kept, as sizeColumnsToContents() needs them too, but only the first 67 are
    // searched; of equal headings the leftmost wins.
    m_headingTexts = rowTexts(0);
    const int searched = qMin(SearchedColumns, int(m_headingTexts.size()));
    for (int i = 0; i < searched; ++i) {
        const QString &heading = m_headingTexts.at(i);
        if (!heading.isEmpty() && !m_headingIndex.contains(heading)) {
            m_headingIndex.insert(heading, i);
        }
    }
    m_headingIndexValid = true;
}

QString RegisterGrid::cell(int column, int row) const
{
    if (column < 0 || column >= m_columnCount || row < 0 || row >= int(m_rows.size())) {
        return {};
    }
    return storedCell(column, row);
}

const char *RegisterGrid::record(int row) const
{
    // The pointer goes straight into a block. Adding blocks does not move it, since the bytes of
    // each are allocated on their own, but compact() and a reset free them.
    const RowRef &ref = m_rows[size_t(row)];
    if (ref.block == RowRef::NoBlock) {
        return nullptr;
    }
    return m_blocks[ref.block].bytes.get() + ref.offset;
}

RegisterGrid::CellView RegisterGrid::cellView(int column, int row) const
{
    // Cell index 0 is column 1, so column 0 must not be asked for here. The edited row is read
    // from m_edit, because its packed record is out of date until commit(). The text of the view
    // is borrowed and lasts only until the row is edited or its block freed.
    const int index = column - 1;
    if (row == m_editRow) {
        const Cell &c = m_edit[size_t(index)];
        return {c.kind, c.number, c.text};
    }
    RecordReader reader(record(row));
    if (index >= reader.count()) {
        return {};
    }
    CellView view;
    for (int i = 0; i <= index; ++i) {
        const int kind = reader.kind(i);
        if (kind == 0) {
            continue;
        }
        if (i < index) {
            reader.skip(kind);
        } else {
            view.kind = Cell::Kind(kind);
            reader.read(kind, view.number, view.text);
        }
    }
    return view;
}

template<typename Visit> void RegisterGrid::forEachCell(int row, Visit &&visit) const
{
    // Visits only non-empty cells, left to right. The visitor must not write to the grid, since
    // that could change m_edit or free the block being read.
    if (row == m_editRow) {
        for (size_t i = 0; i < m_edit.size(); ++i) {
            const Cell &c = m_edit[i];
            if (c.kind != Cell::Kind::Empty) {
                visit(int(i) + 1, CellView{c.kind, c.number, c.text});
            }
        }
        return;
    }
    RecordReader reader(record(row));
    const int count = qMin(reader.count(), m_columnCount - 1);
    for (int i = 0; i < count; ++i) {
        if (const int kind = reader.kind(i)) {
            CellView view;
            view.kind = Cell::Kind(kind);
            reader.read(kind, view.number, view.text);
            visit(i + 1, view);
        }
    }
}

QString RegisterGrid::storedCell(int column, int row) const
{
    if (column == 0) {
        return numberCell(row);
    }
    const CellView view = cellView(column, row);
    switch (view.kind) {
    case Cell::Kind::Number:
        return QString::number(view.number);
    case Cell::Kind::Text:
        return QString::fromUtf8(view.text);
    case Cell::Kind::Empty:
        break;
    }
    return {};
}

QStringList RegisterGrid::rowTexts(int row) const
{
    QStringList texts;
    if (row < 0 || row >= int(m_rows.size())) {
        return texts;
    }
    texts.reserve(m_columnCount);
    if (m_columnCount > 0) {
        texts.append(numberCell(row));
    }
    forEachCell(row, [&texts](int column, const CellView &view) {
        while (texts.size() < column) {
            texts.append(QString());
        }
        texts.append(view.kind == Cell::Kind::Number ? QString::number(view.number)
                                                     : QString::fromUtf8(view.text));
    });
    while (texts.size() < m_columnCount) {
        texts.append(QString());
    }
    return texts;
}

void RegisterGrid::edit(int row)
{
    if (row == m_editRow) {
        return;
    }
    // Only one row is unpacked at a time, so the previous one is packed first. That leaves
    // m_editRow at -1, which makes forEachCell() below read the packed record; m_editRow takes the
    // new row only once m_edit is filled.
    commit();
    m_edit.resize(size_t(qMax(0, m_columnCount - 1)));
    forEachCell(row, [this](int column, const CellView &view) {
        Cell &c = m_edit[size_t(column - 1)];
        c.kind = view.kind;
        c.number = view.number;
        c.text = view.text.toByteArray();
    });
    m_editRow = row;
}

void RegisterGrid::dropEdit()
{
    // Discards the open row without packing it. Every kind has to go back to Empty, as edit()
    // fills in only the non-empty cells of the next row and a leftover would show up there.
    for (Cell &c : m_edit) {
        c.kind = Cell::Kind::Empty;
        c.text.clear();
    }
    m_editRow = -1;
}

void RegisterGrid::commit()
{
    if (m_editRow < 0) {
        return;
    }
    // Trailing empty cells are not stored; a row with nothing else gets no record at all and keeps
    // the blank RowRef.
    int count = int(m_edit.size());
    while (count > 0 && m_edit[size_t(count - 1)].kind == Cell::Kind::Empty) {
        --count;
    }
    RowRef &ref = m_rows[size_t(m_editRow)];
    if (const char *old = record(m_editRow)) {
        // The space of the old record is not reused, only counted as dead until the blocks are
        // rebuilt.
        const qsizetype size = recordSize(old);
        m_liveBytes -= size;
        m_deadBytes += size;
    }
    ref = RowRef{};
    if (count > 0) {
        // An upper bound, so that nothing below checks for room: a varint takes at most 10 bytes,
        // so 5 cells with 8 bytes of text allow for 10 + 2 + 50 + 8 = 70.
        qsizetype most = 10 + (count + 3) / 4;
        for (int i = 0; i < count; ++i) {
            most += 10 + m_edit[size_t(i)].text.size();
        }
        if (m_scratch.size() < most) {
            m_scratch.resize(most);
        }
        char *out = m_scratch.data();
        char *at = putVarint(out, quint64(count));
        auto *kinds = reinterpret_cast<quint8 *>(at);
        // The scratch buffer may still hold an earlier row and the kinds are ORed in, so they have
        // to start at zero. The cells 5, empty, -1 come out as 03 11 0A 01: count, kinds, zigzag
        // 10 and zigzag 1.
        std::memset(kinds, 0, size_t((count + 3) / 4));
        at += (count + 3) / 4;
        for (int i = 0; i < count; ++i) {
            const Cell &c = m_edit[size_t(i)];
            kinds[i / 4] = quint8(kinds[i / 4] | (quint8(c.kind) << (i % 4 * 2)));
            if (c.kind == Cell::Kind::Number) {
                at = putVarint(at, zigzag(c.number));
            } else if (c.kind == Cell::Kind::Text) {
                at = putVarint(at, quint64(c.text.size()));
                std::memcpy(at, c.text.constData(), size_t(c.text.size()));
                at += c.text.size();
            }
        }
        ref = pack(out, at - out);
    }
    dropEdit();
    // Rows written over leave their old records behind; once they outweigh the live ones, the
    // blocks are packed anew.
    if (m_deadBytes > BlockSize && m_deadBytes > m_liveBytes) {
        compact();
    }
}

RegisterGrid::RowRef RegisterGrid::pack(const char *bytes, qsizetype size)
{
    // Only the last block is tried; whatever room it has left stays unused once a row does not
    // fit. Sizes double from 64 KiB to 1 MiB, and a row longer than the next step gets a block of
    // exactly its size.
    if (m_blocks.empty() || m_blocks.back().size - m_blocks.back().used < size) {
        Block block;
        // The first blocks grow from small, so that a small grid (or a file that only asks for
        // many rows) does not take a whole block.
        const qsizetype next =
            m_blocks.empty() ? FirstBlockSize : qMin(BlockSize, 2 * m_blocks.back().size);
        block.size = qMax(next, size);
        // Left uninitialised: pages are touched, and resident, only as rows fill them.
        block.bytes.reset(new char[size_t(block.size)]);
        m_blocks.push_back(std::move(block));
    }
    Block &block = m_blocks.back();
    std::memcpy(block.bytes.get() + block.used, bytes, size_t(size));
    const RowRef ref{quint32(m_blocks.size() - 1), quint32(block.used)};
    block.used += size;
    m_liveBytes += size;
    return ref;
}

void RegisterGrid::compact()
{
    // The old blocks stay alive in this local until every row is copied, so both sets exist for a
    // while. pack() counts the live bytes again from 0, and pointers obtained from record() before
    // are invalid afterwards.
    std::vector<Block> old = std::move(m_blocks);
    m_blocks.clear();
    m_liveBytes = 0;
    m_deadBytes = 0;
    for (RowRef &ref : m_rows) {
        if (ref.block != RowRef::NoBlock) {
            const char *bytes = old[ref.block].bytes.get() + ref.offset;
            ref = pack(bytes, recordSize(bytes));
        }
    }
}

// Writes without bounds checks or signals: setCell() adds both, ResetGrid() brackets it with a
// model reset and loadCell() leaves the signals to cellsLoaded().
void RegisterGrid::replaceCell(int column, int row, const QString &text)
{
    if (column == 0) {
        setNumberCell(row, text);
        if (row == 0) {
            m_headingIndexValid = false;
        }
        return;
    }
    edit(row);
    Cell &c = m_edit[size_t(column - 1)];
    // The old text leaves the length counts before it is overwritten and the new one enters them
    // below; the two must pair up, or the greatest length would drift. Row 0 is left out because
    // headings are measured separately.
    if (row > 0) {
        countCell(column, {c.kind, c.number, c.text}, -1);
    }
    const auto *utf16 = reinterpret_cast<const char16_t *>(text.utf16());
    if (const auto number = canonicalInteger(utf16, text.size())) {
        c.kind = Cell::Kind::Number;
        c.number = *number;
        if (!c.text.isNull()) {
            c.text.clear();
        }
    } else if (text.isEmpty()) {
        c.kind = Cell::Kind::Empty;
        c.text.clear();
    } else {
        c.kind = Cell::Kind::Text;
        c.text = text.toUtf8();
    }
    if (row > 0) {
        countCell(column, {c.kind, c.number, c.text}, +1);
    } else {
        m_headingIndexValid = false;
    }
}

bool RegisterGrid::setCell(int column, int row, const QString &text)
{
    if (column < 0 || column >= m_columnCount || row < 0 || row >= int(m_rows.size())) {
        return false;
    }
    replaceCell(column, row, text);
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed);
    if (row == 0) {
        emit headerDataChanged(Qt::Horizontal, column, column);
    }
    return true;
}

void RegisterGrid::visitCells(int row, const std::function<void(int, QByteArrayView)> &visit) const
{
    if (row < 0 || row >= int(m_rows.size()) || m_columnCount == 0) {
        return;
    }
    const QString number = numberCell(row);
    if (!number.isEmpty()) {
        visit(0, number.toUtf8());
    }
    forEachCell(row, [&visit](int column, const CellView &view) {
        if (view.kind == Cell::Kind::Number) {
            // Room for the longest qint64, 20 characters with its sign. The view handed on points
            // into this stack buffer, so the visitor must copy what it wants to keep.
            char digits[24];
            char *end = digits + sizeof digits;
            const char *begin = formatNumber(view.number, end);
            visit(column, QByteArrayView(begin, end - begin));
        } else {
            visit(column, view.text);
        }
    });
}

void RegisterGrid::visitStoredCells(int row, int lastColumn,
                                    const std::function<void(int, const StoredCell &)> &visit) const
{
    if (row < 0 || row >= int(m_rows.size())) {
        return;
    }
    const int last = qMin(lastColumn, m_columnCount - 1);
    if (row == m_editRow) {
        for (int column = 1; column <= last; ++column) {
            const Cell &c = m_edit[size_t(column - 1)];
            if (c.kind != Cell::Kind::Empty) {
                visit(column, {c.kind == Cell::Kind::Number, c.number, c.text});
            }
        }
        return;
    }
    RecordReader reader(record(row));
    const int count = qMin(reader.count(), last);
    for (int i = 0; i < count; ++i) {
        if (const int kind = reader.kind(i)) {
            StoredCell cell;
            reader.read(kind, cell.number, cell.utf8);
            cell.isNumber = Cell::Kind(kind) == Cell::Kind::Number;
            visit(i + 1, cell);
        }
    }
}

void RegisterGrid::visitColumn(int column, int first, int last,
                               const std::function<void(int, const StoredCell &)> &visit) const
{
    if (column < 1 || column >= m_columnCount) {
        return;
    }
    const int index = column - 1;
    // `last` is included, and a range reaching beyond the rows is cut at both ends. Rows where the
    // column is empty are passed over without a call.
    for (int row = qMax(0, first); row <= last && row < int(m_rows.size()); ++row) {
        StoredCell cell;
        if (row == m_editRow) {
            const Cell &c = m_edit[size_t(index)];
            if (c.kind == Cell::Kind::Empty) {
                continue;
            }
            visit(row, {c.kind == Cell::Kind::Number, c.number, c.text});
            continue;
        }
        RecordReader reader(record(row));
        if (index >= reader.count()) {
            continue;
        }
        for (int i = 0; i < index; ++i) {
            if (const int kind = reader.kind(i)) {
                reader.skip(kind);
            }
        }
        const int kind = reader.kind(index);
        if (kind == 0) {
            continue;
        }
        reader.read(kind, cell.number, cell.utf8);
        cell.isNumber = Cell::Kind(kind) == Cell::Kind::Number;
        visit(row, cell);
    }
}

bool RegisterGrid::loadCell(int column, int row, QByteArrayView utf8)
{
    return loadCell(column, row, utf8,
                    std::all_of(utf8.begin(), utf8.end(), [](char c) { return quint8(c) < 0x80; }));
}

bool RegisterGrid::loadCell(int column, int row, QByteArrayView utf8, bool ascii)
{
    if (column < 0 || column >= m_columnCount || row < 0 || row >= int(m_rows.size())) {
        return false;
    }
    // These need more than storing bytes: column 0 is kept outside the rows, a heading makes the
    // index stale and stays out of the length counts, and non-ASCII goes through QString, so that
    // malformed UTF-8 is stored as valid text, which utf16Length() relies on.
    if (column == 0 || row == 0 || !ascii) {
        replaceCell(column, row, QString::fromUtf8(utf8));
        return true;
    }
    // ASCII needs no conversion, so the cell is stored without a QString in between. No signal is
    // sent; cellsLoaded() reports the whole grid at once.
    edit(row);
    Cell &c = m_edit[size_t(column - 1)];
    countCell(column, {c.kind, c.number, c.text}, -1);
    if (const auto number = canonicalInteger(utf8.data(), utf8.size())) {
        c.kind = Cell::Kind::Number;
        c.number = *number;
        if (!c.text.isNull()) {
            c.text.clear();
        }
    } else if (utf8.isEmpty()) {
        c.kind = Cell::Kind::Empty;
        c.text.clear();
    } else {
        c.kind = Cell::Kind::Text;
        c.text = utf8.toByteArray();
    }
    countCell(column, {c.kind, c.number, c.text}, +1);
    return true;
}

void RegisterGrid::cellsLoaded()
{
    if (m_columnCount == 0 || m_rows.empty()) {
        return;
    }
    emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, m_columnCount - 1));
    emit headerDataChanged(Qt::Horizontal, 0, m_columnCount - 1);
}

QString RegisterGrid::numberCell(int row) const
{
    if (row == 0) {
        return m_corner;
    }
    // An override wins over the derived number even when it is empty: that is how a row within the
    // numbered run shows a blank.
    const auto it = m_numberOverrides.constFind(row);
    if (it != m_numberOverrides.constEnd()) {
        return *it;
    }
    return row < m_numbered ? QString::number(row) : QString();
}

void RegisterGrid::setNumberCell(int row, const QString &text)
{
    if (row == 0) {
        m_corner = text;
        return;
    }
    // Any previous override goes first, so a row returning to its derived number takes no entry.
    // With m_numbered at 4, rows 1 to 3 are derived: "4" in row 4 raises it to 5, "x" in row 2 is
    // stored, and an empty text in row 6 needs no entry, being blank anyway.
    const auto it = m_numberOverrides.find(row);
    if (it != m_numberOverrides.end()) {
        countText(0, *it, -1);
        m_numberOverrides.erase(it);
    }
    if (row < m_numbered && text == QString::number(row)) {
        return;
    }
    // A grid file numbers its rows in order: extending the derived run keeps them unstored.
    if (row == m_numbered && text == QString::number(row)) {
        ++m_numbered;
        return;
    }
    if (row >= m_numbered && text.isEmpty()) {
        return;
    }
    m_numberOverrides.insert(row, text);
    countText(0, text, +1);
}

void RegisterGrid::countText(int column, const QString &text, int delta)
{
    if (countLength(column, int(text.size()), delta)) {
        m_widest[column].sample = text;
    }
}

void RegisterGrid::countCell(int column, const CellView &cell, int delta)
{
    switch (cell.kind) {
    case Cell::Kind::Empty:
        return;
    case Cell::Kind::Number:
        if (countLength(column, numberLength(cell.number), delta)) {
            m_widest[column].sample = QString::number(cell.number);
        }
        return;
    case Cell::Kind::Text:
        if (countLength(column, utf16Length(cell.text), delta)) {
            m_widest[column].sample = QString::fromUtf8(cell.text);
        }
        return;
    }
}

// Counts the texts of each length, so that the greatest length is known after a removal without
// reading the column. True asks the caller to store its text as the sample, which spares building
// a QString for every other cell.
bool RegisterGrid::countLength(int column, int length, int delta)
{
    if (length == 0) {
        return false;
    }
    Widest &w = m_widest[column];
    if (w.countOfLength.size() <= length) {
        w.countOfLength.resize(length + 1, 0);
    }
    w.countOfLength[length] += delta;
    if (delta > 0) {
        if (length > w.maxLength) {
            w.maxLength = length;
            return true;
        }
        return length == w.maxLength && w.sample.isEmpty();
    }
    // When the last text of the greatest length goes, the counts give the next one down: after a
    // single 9 beside two 4s, maxLength becomes 4. No such text is at hand, so the sample stays
    // empty until one is added or widestText() searches.
    if (length == w.maxLength && w.countOfLength[length] == 0) {
        while (w.maxLength > 0 && w.countOfLength[w.maxLength] == 0) {
            --w.maxLength;
        }
        w.sample.clear();
    }
    return false;
}

QString RegisterGrid::rescanWidest(int column) const
{
    const int wanted = m_widest.at(column).maxLength;
    // Derived row numbers are not in the counts, so for column 0 only an override can have the
    // wanted length.
    if (column == 0) {
        for (const QString &text : m_numberOverrides) {
            if (text.size() == wanted) {
                return text;
            }
        }
        return {};
    }
    for (int row = 1; row < int(m_rows.size()); ++row) {
        QString text = storedCell(column, row);
        if (text.size() == wanted) {
            return text;
        }
    }
    return {};
}

QString RegisterGrid::widestText(int column) const
{
    if (column < 0 || column >= m_columnCount) {
        return {};
    }
    Widest &w = m_widest[column];
    if (w.maxLength > 0 && w.sample.isEmpty()) {
        // Only when the last text of the greatest length was shortened.
        w.sample = rescanWidest(column);
    }
    if (column == 0 && m_numbered > 1) {
        // The highest derived number is also the longest, so it stands for all of them: with
        // m_numbered at 101 that is "100".
        QString number = QString::number(m_numbered - 1);
        if (number.size() > w.sample.size()) {
            return number;
        }
    }
    return w.sample;
}

// Keeps the number of rows and columns, the hidden flags and the widths; the texts go, headings
// included.
void RegisterGrid::clearCells()
{
    beginResetModel();
    m_rows.assign(m_rows.size(), RowRef{});
    m_blocks.clear();
    m_liveBytes = 0;
    m_deadBytes = 0;
    dropEdit();
    m_corner.clear();
    m_numbered = 1;
    m_numberOverrides.clear();
    m_widest = QList<Widest>(m_columnCount);
    m_headingIndexValid = false;
    endResetModel();
}

void RegisterGrid::setColumnCount(int count)
{
    count = qMax(0, count);
    if (count == m_columnCount) {
        return;
    }
    if (count > m_columnCount) {
        beginInsertColumns(QModelIndex(), m_columnCount, count - 1);
        m_columnCount = count;
        // edit() sizes m_edit only when it opens a row, so a row already open has to grow here, or
        // writes to the new columns would reach beyond it.
        if (m_editRow >= 0) {
            m_edit.resize(size_t(count - 1));
        }
        m_hidden.resize(count, false);
        m_widths.resize(count, DefaultColumnWidth);
        m_widest.resize(count);
        endInsertColumns();
        return;
    }
    beginRemoveColumns(QModelIndex(), count, m_columnCount - 1);
    // Cells beyond the new count go, so that columns added later start empty.
    const size_t kept = size_t(qMax(0, count - 1));
    for (int row = 0; row < int(m_rows.size()); ++row) {
        // From 10 columns to 4, `kept` is 3: a record of 5 cells is unpacked and its cells from
        // index 3 on are blanked, while a record of 3 is left alone. The open row is included
        // because its packed count says nothing about m_edit.
        if (row == m_editRow || size_t(RecordReader(record(row)).count()) > kept) {
            edit(row);
            for (size_t i = kept; i < m_edit.size(); ++i) {
                m_edit[i] = Cell{};
            }
        }
    }
    // Packs the last trimmed row while m_columnCount still matches the length of m_edit; left
    // open, it would be longer than the new columns allow.
    commit();
    m_columnCount = count;
    if (count == 0) {
        m_corner.clear();
        m_numbered = 1;
        m_numberOverrides.clear();
    }
    m_hidden.resize(count);
    m_widths.resize(count);
    m_widest.resize(count);
    m_headingIndexValid = false;
    endRemoveColumns();
}

void RegisterGrid::setRowCount(int count)
{
    count = qMax(0, count);
    const int old = int(m_rows.size());
    if (count == old) {
        return;
    }
    if (count > old) {
        beginInsertRows(QModelIndex(), old, count - 1);
        m_rows.resize(size_t(count));
        endInsertRows();
        return;
    }
    beginRemoveRows(QModelIndex(), count, old - 1);
    // The texts leave the length counts before dropEdit() and the resize, because those of the
    // open row are read from m_edit. Row 0 was not counted, so it is left out.
    for (int row = qMax(1, count); row < old; ++row) {
        forEachCell(row, [this](int column, const CellView &view) { countCell(column, view, -1); });
    }
    if (m_editRow >= count) {
        dropEdit();
    }
    for (int row = count; row < old; ++row) {
        if (const char *bytes = record(row)) {
            const qsizetype size = recordSize(bytes);
            m_liveBytes -= size;
            m_deadBytes += size;
        }
    }
    for (auto it = m_numberOverrides.begin(); it != m_numberOverrides.end();) {
        if (it.key() >= count) {
            countText(0, it.value(), -1);
            it = m_numberOverrides.erase(it);
        } else {
            ++it;
        }
    }
    // Rows added later must not come out numbered, so the derived run ends with the remaining
    // rows; 1 is its empty state, as row 0 has the corner text.
    m_numbered = qMax(1, qMin(m_numbered, count));
    m_rows.resize(size_t(count));
    if (count == 0) {
        m_corner.clear();
        m_headingIndexValid = false;
    }
    endRemoveRows();
}

void RegisterGrid::appendRow()
{
    const int row = int(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    m_rows.push_back(RowRef{});
    endInsertRows();
}

void RegisterGrid::numberRows()
{
    const int rows = int(m_rows.size());
    // Rows 1 to rows - 1 now get derived numbers, so the overrides and their length counts go
    // together; keeping the counts would size the column for texts that are gone.
    m_numbered = qMax(1, rows);
    m_numberOverrides.clear();
    if (m_columnCount > 0) {
        Widest &w = m_widest[0];
        w.countOfLength.clear();
        w.maxLength = 0;
        w.sample.clear();
    }
    if (rows > 1 && m_columnCount > 0) {
        emit dataChanged(index(1, 0), index(rows - 1, 0));
    }
}

bool RegisterGrid::isColumnHidden(int column) const
{
    return column >= 0 && column < m_columnCount && m_hidden.at(column);
}

void RegisterGrid::setColumnHidden(int column, bool hidden)
{
    if (column < 0 || column >= m_columnCount || m_hidden.at(column) == hidden) {
        return;
    }
    m_hidden[column] = hidden;
    emit columnHiddenChanged(column, hidden);
}

void RegisterGrid::showAllColumns()
{
    for (int column = 0; column < m_columnCount; ++column) {
        setColumnHidden(column, false);
    }
}

int RegisterGrid::columnWidth(int column) const
{
    return column >= 0 && column < m_columnCount ? m_widths.at(column) : DefaultColumnWidth;
}

void RegisterGrid::setColumnWidth(int column, int width)
{
    if (column < 0 || column >= m_columnCount || m_widths.at(column) == width) {
        return;
    }
    m_widths[column] = width;
    emit columnWidthChanged(column, width);
}

void RegisterGrid::setTextMeasure(TextMeasure measure)
{
    m_measure = std::move(measure);
    for (Widest &w : m_widest) {
        // A negative width forces a new measurement at the next sizing, even if the texts are
        // unchanged.
        w.measuredWidth = -1;
    }
}

void RegisterGrid::sizeColumnsToContents()
{
    if (!m_measure || m_columnCount == 0) {
        return;
    }
    if (!m_headingIndexValid) {
        rebuildHeadingIndex();
    }
    const bool fixedHeadings = fixedRowCount() > 0;
    for (int column = 0; column < m_columnCount; ++column) {
        // The heading list may be shorter than the grid: columns added at the end do not make it
        // stale, and they have no heading yet.
        const QString heading =
            column < m_headingTexts.size() ? m_headingTexts.at(column) : QString();
        const QString widest = widestText(column);
        Widest &w = m_widest[column];
        // Measuring is repeated only when the heading or the sample differs from the last time;
        // one sample, the longest by characters, stands for the whole column.
        if (w.measuredWidth < 0 || w.measuredHeading != heading || w.measuredSample != widest) {
            w.measuredHeading = heading;
            w.measuredSample = widest;
            w.measuredWidth =
                qMax(heading.isEmpty() ? 0 : m_measure(heading, column, fixedHeadings),
                     widest.isEmpty() ? 0 : m_measure(widest, column, false));
        }
        setColumnWidth(column, w.measuredWidth);
    }
}
