#include "acquisition/RegisterGrid.h"

#include "core/ControllerTable.h"

#include <algorithm>
#include <cstring>

namespace {

// Lookups search the register grid's own 67 positions, even in a wider loaded grid.
constexpr int SearchedColumns = 67;

void appendLength(QByteArray &bytes, qsizetype length)
{
    auto value = quint64(length);
    do {
        char byte = char(value & 0x7F);
        value >>= 7;
        if (value) {
            byte = char(byte | 0x80);
        }
        bytes.append(byte);
    } while (value);
}

// `gap` empty cells, then `utf8` as one cell, in one resize: a loaded grid appends millions.
void appendCell(QByteArray &bytes, qsizetype gap, QByteArrayView utf8)
{
    char length[10];
    int used = 0;
    auto value = quint64(utf8.size());
    do {
        char byte = char(value & 0x7F);
        value >>= 7;
        if (value) {
            byte = char(byte | 0x80);
        }
        length[used++] = byte;
    } while (value);
    const qsizetype at = bytes.size();
    bytes.resize(at + gap + used + utf8.size());
    char *out = bytes.data() + at;
    std::memset(out, 0, size_t(gap));
    std::memcpy(out + gap, length, size_t(used));
    if (!utf8.isEmpty()) {
        std::memcpy(out + gap + used, utf8.data(), size_t(utf8.size()));
    }
}

qsizetype readLength(const QByteArray &bytes, qsizetype &pos)
{
    quint64 value = 0;
    int shift = 0;
    while (pos < bytes.size()) {
        const auto byte = quint8(bytes.at(pos++));
        value |= quint64(byte & 0x7F) << shift;
        if (!(byte & 0x80)) {
            break;
        }
        shift += 7;
    }
    return qsizetype(value);
}

// Where the cell `index` of a row starts; `end` is the end of the last non-empty cell before it.
struct CellPos
{
    bool inside = false;
    qsizetype start = 0;
    qsizetype dataStart = 0;
    qsizetype length = 0;
    qsizetype end = 0;
    int reached = 0;
};

CellPos findCell(const QByteArray &bytes, int index)
{
    CellPos p;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        const qsizetype start = pos;
        const qsizetype length = readLength(bytes, pos);
        if (p.reached == index) {
            p.inside = true;
            p.start = start;
            p.dataStart = pos;
            p.length = length;
            return p;
        }
        pos += length;
        if (length > 0) {
            p.end = pos;
        }
        ++p.reached;
    }
    p.start = pos;
    return p;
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

void RegisterGrid::resetState(int columns, int rows)
{
    m_columnCount = columns;
    m_rows = QList<QByteArray>(rows);
    m_numbered = 1;
    m_numberOverrides.clear();
    m_corner.clear();
    m_hidden = QList<bool>(columns, false);
    m_widths = QList<int>(columns, DefaultColumnWidth);
    m_widest = QList<Widest>(columns);
    m_headingIndexValid = false;
    m_tail = {};
}

void RegisterGrid::ResetGrid()
{
    beginResetModel();
    resetState(int(GridHeadings.size()), 2);
    m_widths[0] = 10;
    for (int i = 0; i < m_columnCount; ++i) {
        storeCell(i, 0, GridHeadings.at(i));
    }
    for (int i = 3; i < m_columnCount; ++i) {
        m_hidden[i] = true;
    }
    endResetModel();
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
    if (column < 0 || column >= m_columnCount || row < 0 || row >= m_rows.size()) {
        return {};
    }
    return storedCell(column, row);
}

QString RegisterGrid::storedCell(int column, int row) const
{
    if (column == 0) {
        return numberCell(row);
    }
    const QByteArray &bytes = m_rows.at(row);
    const CellPos p = findCell(bytes, column - 1);
    if (!p.inside || p.length == 0) {
        return {};
    }
    return QString::fromUtf8(bytes.constData() + p.dataStart, p.length);
}

QStringList RegisterGrid::rowTexts(int row) const
{
    QStringList texts;
    if (row < 0 || row >= m_rows.size()) {
        return texts;
    }
    texts.reserve(m_columnCount);
    if (m_columnCount > 0) {
        texts.append(numberCell(row));
    }
    const QByteArray &bytes = m_rows.at(row);
    qsizetype pos = 0;
    while (pos < bytes.size() && texts.size() < m_columnCount) {
        const qsizetype length = readLength(bytes, pos);
        texts.append(QString::fromUtf8(bytes.constData() + pos, length));
        pos += length;
    }
    while (texts.size() < m_columnCount) {
        texts.append(QString());
    }
    return texts;
}

void RegisterGrid::replaceCell(int column, int row, const QString &text)
{
    const QString old = storeCell(column, row, text);
    if (column > 0 && row > 0) {
        countText(column, old, -1);
        countText(column, text, +1);
    }
    if (row == 0) {
        m_headingIndexValid = false;
    }
}

bool RegisterGrid::setCell(int column, int row, const QString &text)
{
    if (column < 0 || column >= m_columnCount || row < 0 || row >= m_rows.size()) {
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

QString RegisterGrid::storeCell(int column, int row, const QString &text)
{
    if (column == 0) {
        QString old = numberCell(row);
        setNumberCell(row, text);
        return old;
    }
    QByteArray old;
    storeBytes(column - 1, row, text.toUtf8(), &old);
    return QString::fromUtf8(old);
}

void RegisterGrid::storeBytes(int index, int row, QByteArrayView utf8, QByteArray *old)
{
    QByteArray &bytes = m_rows[row];
    // A stored row is written left to right: append without walking the cells before.
    if (m_tail.row == row && index >= m_tail.cells) {
        if (!utf8.isEmpty()) {
            appendCell(bytes, index - m_tail.cells, utf8);
            m_tail.cells = index + 1;
        }
        return;
    }
    const CellPos p = findCell(bytes, index);
    if (!p.inside) {
        if (!utf8.isEmpty()) {
            appendCell(bytes, index - p.reached, utf8);
            m_tail = {row, index + 1};
        }
        return;
    }
    if (old) {
        *old = bytes.sliced(p.dataStart, p.length);
    }
    const qsizetype oldEnd = p.dataStart + p.length;
    if (utf8.isEmpty() && oldEnd == bytes.size()) {
        // The last cell went empty: drop it and the empty cells before it.
        bytes.truncate(p.end);
    } else {
        QByteArray cell;
        cell.reserve(utf8.size() + 2);
        appendLength(cell, utf8.size());
        cell.append(utf8);
        bytes.replace(p.start, oldEnd - p.start, cell);
    }
    m_tail = {};
}

void RegisterGrid::visitCells(int row, const std::function<void(int, QByteArrayView)> &visit) const
{
    if (row < 0 || row >= m_rows.size() || m_columnCount == 0) {
        return;
    }
    const QString number = numberCell(row);
    if (!number.isEmpty()) {
        visit(0, number.toUtf8());
    }
    const QByteArray &bytes = m_rows.at(row);
    qsizetype pos = 0;
    for (int column = 1; pos < bytes.size() && column < m_columnCount; ++column) {
        const qsizetype length = readLength(bytes, pos);
        if (length > 0) {
            visit(column, QByteArrayView(bytes.constData() + pos, length));
        }
        pos += length;
    }
}

bool RegisterGrid::loadCell(int column, int row, QByteArrayView utf8)
{
    return loadCell(column, row, utf8,
                    std::all_of(utf8.begin(), utf8.end(), [](char c) { return quint8(c) < 0x80; }));
}

bool RegisterGrid::loadCell(int column, int row, QByteArrayView utf8, bool ascii)
{
    if (column < 0 || column >= m_columnCount || row < 0 || row >= m_rows.size()) {
        return false;
    }
    if (column == 0 || row == 0 || !ascii) {
        replaceCell(column, row, QString::fromUtf8(utf8));
        return true;
    }
    QByteArray old;
    storeBytes(column - 1, row, utf8, &old);
    if (!old.isEmpty()) {
        countText(column, QString::fromUtf8(old), -1);
    }
    countAscii(column, utf8);
    return true;
}

void RegisterGrid::cellsLoaded()
{
    if (m_columnCount == 0 || m_rows.isEmpty()) {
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
    const int length = int(text.size());
    if (length == 0) {
        return;
    }
    Widest &w = m_widest[column];
    if (w.countOfLength.size() <= length) {
        w.countOfLength.resize(length + 1, 0);
    }
    w.countOfLength[length] += delta;
    if (delta > 0) {
        if (length > w.maxLength) {
            w.maxLength = length;
            w.sample = text;
        } else if (length == w.maxLength && w.sample.isEmpty()) {
            w.sample = text;
        }
    } else if (length == w.maxLength && w.countOfLength[length] == 0) {
        while (w.maxLength > 0 && w.countOfLength[w.maxLength] == 0) {
            --w.maxLength;
        }
        w.sample.clear();
    }
}

// The same as countText(column, text, +1) for ASCII text, which is as many characters as bytes;
// a text is made only for a new widest sample.
void RegisterGrid::countAscii(int column, QByteArrayView ascii)
{
    const int length = int(ascii.size());
    if (length == 0) {
        return;
    }
    Widest &w = m_widest[column];
    if (w.countOfLength.size() <= length) {
        w.countOfLength.resize(length + 1, 0);
    }
    ++w.countOfLength[length];
    if (length > w.maxLength || (length == w.maxLength && w.sample.isEmpty())) {
        w.maxLength = length;
        w.sample = QString::fromLatin1(ascii);
    }
}

QString RegisterGrid::rescanWidest(int column) const
{
    const int wanted = m_widest.at(column).maxLength;
    if (column == 0) {
        for (const QString &text : m_numberOverrides) {
            if (text.size() == wanted) {
                return text;
            }
        }
        return {};
    }
    for (int row = 1; row < m_rows.size(); ++row) {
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
        QString number = QString::number(m_numbered - 1);
        if (number.size() > w.sample.size()) {
            return number;
        }
    }
    return w.sample;
}

void RegisterGrid::clearCells()
{
    beginResetModel();
    for (QByteArray &bytes : m_rows) {
        bytes = QByteArray();
    }
    m_corner.clear();
    m_numbered = 1;
    m_numberOverrides.clear();
    m_widest = QList<Widest>(m_columnCount);
    m_headingIndexValid = false;
    m_tail = {};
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
        m_hidden.resize(count, false);
        m_widths.resize(count, DefaultColumnWidth);
        m_widest.resize(count);
        endInsertColumns();
        return;
    }
    beginRemoveColumns(QModelIndex(), count, m_columnCount - 1);
    m_columnCount = count;
    if (count == 0) {
        m_corner.clear();
        m_numbered = 1;
        m_numberOverrides.clear();
    }
    for (QByteArray &bytes : m_rows) {
        const CellPos p = findCell(bytes, qMax(0, count - 1));
        if (p.inside) {
            bytes.truncate(p.end);
            bytes.squeeze();
        }
    }
    m_hidden.resize(count);
    m_widths.resize(count);
    m_widest.resize(count);
    m_headingIndexValid = false;
    m_tail = {};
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
        m_rows.resize(count);
        endInsertRows();
        return;
    }
    beginRemoveRows(QModelIndex(), count, old - 1);
    for (int row = qMax(1, count); row < old; ++row) {
        const QStringList texts = rowTexts(row);
        for (int column = 1; column < texts.size(); ++column) {
            countText(column, texts.at(column), -1);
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
    m_numbered = qMax(1, qMin(m_numbered, count));
    m_rows.resize(count);
    m_tail = {};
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
    if (row > 0) {
        // The row just stored is final: give back what its growth reserved.
        m_rows.last().squeeze();
    }
    m_rows.append(QByteArray());
    endInsertRows();
}

void RegisterGrid::numberRows()
{
    const int rows = int(m_rows.size());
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
        const QString heading =
            column < m_headingTexts.size() ? m_headingTexts.at(column) : QString();
        const QString widest = widestText(column);
        Widest &w = m_widest[column];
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
