#pragma once

#include "core/ControllerTable.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

/// The register grid GridVal: text cells addressed by column and row, row 0 holding the
/// headings and column 0 the row numbers. Columns can be hidden without losing their place or
/// their cells; the hidden state and the column widths live here so that every view and the
/// grid file agree on them.
///
/// Rows are kept compact (one byte string per row) because the grid only grows while an
/// acquisition runs; row numbers written by numberRows() are derived from the row index
/// instead of being stored.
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
    /// grid's own bytes where it can: a writer of the whole grid copies no text per cell.
    void visitCells(int row, const std::function<void(int, QByteArrayView)> &visit) const;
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

    [[nodiscard]] QString storedCell(int column, int row) const;
    // Writes a cell and returns the text it held.
    QString storeCell(int column, int row, const QString &text);
    /// Stores a cell and keeps the text counts and the heading index in step, without a signal.
    void replaceCell(int column, int row, const QString &text);
    [[nodiscard]] QString numberCell(int row) const;
    void setNumberCell(int row, const QString &text);
    void countText(int column, const QString &text, int delta);
    void countAscii(int column, QByteArrayView ascii);
    // Writes cell `index` (column index + 1) of a row; the bytes it held go to `old` if given.
    void storeBytes(int index, int row, QByteArrayView utf8, QByteArray *old);
    [[nodiscard]] QString rescanWidest(int column) const;
    void rebuildHeadingIndex() const;
    void resetState(int columns, int rows);

    int m_columnCount = 0;
    // Row r, cells of columns 1..: each a varint length and UTF-8 bytes; trailing empties cut.
    QList<QByteArray> m_rows;
    struct Tail
    {
        int row = -1;
        int cells = 0; // cells encoded in that row
    } m_tail;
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
