#pragma once

#include "core/ControllerTable.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

/// The register grid GridVal: text cells addressed by column and row, row 0 holding the
/// headings and column 0 the row numbers. Columns can be hidden without losing their place or
/// their cells; the hidden state and the column widths live here so that every view and the
/// grid file agree on them.
///
/// Rows are kept compact because the grid only grows while an acquisition runs: a cell that
/// holds an integer in its canonical decimal form is kept as that number, any other text as its
/// UTF-8 bytes, and a finished row as one packed record among many in large blocks. Row numbers
/// written by numberRows() are derived from the row index instead of being stored.
class RegisterGrid : public QAbstractTableModel
{
    Q_OBJECT
public:
    /// Width in pixels of a column nobody has sized.
    static constexpr int DefaultColumnWidth = 64;
    /// Height in pixels of the heading row.
    static constexpr int HeadingRowHeight = 20;
    /// Width in pixels of `text` in `column`; `heading` is true for the heading row.
    using TextMeasure = std::function<int(const QString &text, int column, bool heading)>;

    explicit RegisterGrid(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    /// Horizontal headers are the texts of row 0.
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    /// Alignment of every cell, headings and numbers included: centred, at the top.
    [[nodiscard]] static Qt::Alignment GridValGetAlignment(int row, int column)
    {
        Q_UNUSED(row)
        Q_UNUSED(column)
        return Qt::AlignHCenter | Qt::AlignTop;
    }

    /// Empties the grid to 67 columns headed by GridHeadings and 2 rows, columns 3..66 hidden,
    /// then sizes the columns.
    void ResetGrid();
    /// Column whose heading in row 0 is ReadingName(kind, n), searching positions 0..66 hidden
    /// or not; NotFound otherwise.
    [[nodiscard]] int FindColumn(int n, Reading kind) const;

    /// Text of a cell; empty outside the grid.
    [[nodiscard]] QString cell(int column, int row) const;
    /// Writes a cell; false (and nothing written) outside the grid.
    bool setCell(int column, int row, const QString &text);
    /// Every cell of a row, columnCount() texts.
    [[nodiscard]] QStringList rowTexts(int row) const;
    /// Calls `visit(column, utf8)` for every non-empty cell of `row` in column order, with the
    /// grid's own bytes for a text and a number's digits made on the stack: a writer of the
    /// whole grid makes no string per cell. `utf8` lasts only for the call.
    void visitCells(int row, const std::function<void(int, QByteArrayView)> &visit) const;
    /// A non-empty cell as the grid keeps it: an integer in its canonical decimal form as that
    /// number, any other text as its UTF-8 bytes.
    struct StoredCell
    {
        bool isNumber = false;
        qint64 number = 0;
        QByteArrayView utf8;
    };
    /// Calls `visit(column, cell)` for every non-empty cell of columns 1..`lastColumn` of `row`,
    /// in column order, without making a text of a number: for readers of whole columns, as
    /// the chart's. `cell.utf8` lasts only for the call.
    void visitStoredCells(int row, int lastColumn,
                          const std::function<void(int, const StoredCell &)> &visit) const;
    /// Calls `visit(row, cell)` for every row from `first` to `last` whose cell in `column`
    /// (1..) is not empty, in row order: one column of many rows read at once.
    void visitColumn(int column, int first, int last,
                     const std::function<void(int, const StoredCell &)> &visit) const;
    /// Writes a cell like setCell() but announces nothing; a loader writing many cells calls
    /// cellsLoaded() once afterwards. False (nothing written) outside the grid.
    bool loadCell(int column, int row, QByteArrayView utf8);
    /// loadCell() for a caller that has already looked whether every byte is ASCII.
    bool loadCell(int column, int row, QByteArrayView utf8, bool ascii);
    /// Tells the views that any cell may have changed.
    void cellsLoaded();
    /// Empties every cell, headings included; counts, widths and hiding stay.
    void clearCells();

    void setColumnCount(int count);
    void setRowCount(int count);
    /// One empty row at the end.
    void appendRow();
    /// Column 0 of rows 1..last becomes 1, 2, 3, ...
    void numberRows();

    /// 1 while there is room for the heading row beside another row, else 0.
    [[nodiscard]] int fixedRowCount() const { return m_rows.size() > 1 ? 1 : 0; }
    /// 1 while there is room for the number column beside another column, else 0.
    [[nodiscard]] int fixedColumnCount() const { return m_columnCount > 1 ? 1 : 0; }

    [[nodiscard]] bool isColumnHidden(int column) const;
    void setColumnHidden(int column, bool hidden);
    void showAllColumns();

    [[nodiscard]] int columnWidth(int column) const;
    void setColumnWidth(int column, int width);
    /// How texts are measured when sizing; without one, sizing changes nothing.
    void setTextMeasure(TextMeasure measure);
    [[nodiscard]] const TextMeasure &textMeasure() const { return m_measure; }
    /// Each column as wide as its widest text, no extra margin. Costs O(columns): the widest
    /// text of each column is kept up to date as cells change.
    void sizeColumnsToContents();
    /// A text of the greatest length (in characters) below the heading row in `column`.
    [[nodiscard]] QString widestText(int column) const;

signals:
    void columnHiddenChanged(int column, bool hidden);
    void columnWidthChanged(int column, int width);

private:
    // Length histogram of a column's texts, so the widest survives overwrites and shrinks.
    struct Widest
    {
        QList<int> countOfLength; // index = length in characters
        int maxLength = 0;
        QString sample; // a text of maxLength characters, empty when unknown
        QString measuredHeading;
        QString measuredSample;
        int measuredWidth = -1;
    };

    // A cell as the row being written holds it.
    struct Cell
    {
        enum class Kind : quint8 { Empty, Number, Text };
        Kind kind = Kind::Empty;
        qint64 number = 0;
        QByteArray text; // UTF-8
    };
    // A cell as read, from the row being written or from a packed record.
    struct CellView
    {
        Cell::Kind kind = Cell::Kind::Empty;
        qint64 number = 0;
        QByteArrayView text;
    };
    // Where a packed row lives; no block for a row without cells.
    struct RowRef
    {
        static constexpr quint32 NoBlock = 0xFFFFFFFF;
        quint32 block = NoBlock;
        quint32 offset = 0;
    };
    struct Block
    {
        std::unique_ptr<char[]> bytes;
        qsizetype size = 0;
        qsizetype used = 0;
    };

    [[nodiscard]] QString storedCell(int column, int row) const;
    [[nodiscard]] CellView cellView(int column, int row) const;
    // Calls `visit(column, view)` for every non-empty cell of columns 1.. of `row`, in order.
    template<typename Visit> void forEachCell(int row, Visit &&visit) const;
    [[nodiscard]] const char *record(int row) const;
    /// Stores a cell and keeps the text counts and the heading index in step, without a signal.
    void replaceCell(int column, int row, const QString &text);
    // Makes `row` the row being written; the one written before is packed.
    void edit(int row);
    // Packs the row being written into the blocks.
    void commit();
    void dropEdit();
    RowRef pack(const char *bytes, qsizetype size);
    void compact();
    [[nodiscard]] QString numberCell(int row) const;
    void setNumberCell(int row, const QString &text);
    void countText(int column, const QString &text, int delta);
    void countCell(int column, const CellView &cell, int delta);
    // Counts a text of `length` characters; true when the caller must give it as the sample.
    bool countLength(int column, int length, int delta);
    [[nodiscard]] QString rescanWidest(int column) const;
    void rebuildHeadingIndex() const;
    void resetState(int columns, int rows);

    int m_columnCount = 0;
    std::vector<RowRef> m_rows;
    std::vector<Block> m_blocks;
    qsizetype m_liveBytes = 0;
    qsizetype m_deadBytes = 0; // records written over, given back by compact()
    int m_editRow = -1;
    std::vector<Cell> m_edit; // columns 1.. of m_editRow
    QByteArray m_scratch;     // a record being packed
    // Column 0: rows 1..m_numbered-1 read their own index unless overridden.
    int m_numbered = 0;
    QHash<int, QString> m_numberOverrides;
    QString m_corner; // column 0 of row 0
    QList<bool> m_hidden;
    QList<int> m_widths;
    mutable QList<Widest> m_widest;
    TextMeasure m_measure;
    mutable QStringList m_headingTexts;
    mutable QHash<QString, int> m_headingIndex;
    mutable bool m_headingIndexValid = false;
};
