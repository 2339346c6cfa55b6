#pragma once

#include <QString>

class RegisterGrid;

/// How the register grid looks on screen, carried into the workbook.
struct WorkbookLook
{
    QString fontName = QStringLiteral("Arial");
    /// Font height in twentieths of a point; 165 is an 11-pixel font at 96 dpi.
    int fontHeightTwips = 165;
    /// Width in pixels of the digit "0" in that font: column widths are counted in it.
    int digitWidthPx = 6;
    int rowHeightPx = 21;
    int headingRowHeightPx = 20;
};

/// What a grid column holds, judged by its heading: the numbers "Nro" and the controllers'
/// readings (ReadingOfName), the dates "Fecha", the times "Hora", or texts.
enum class WorkbookColumn { Text, Number, Date, Time };

/// One cell as it lands in the workbook. Number: a plain number. Date: days since 1899-12-30
/// (a spreadsheet date serial), shown dd/mm/yyyy. Time: the fraction of a day, shown
/// hh:mm:ss. Text: `text` itself, also when it looks like a formula.
struct WorkbookValue
{
    enum Type { Blank, Number, Date, Time, Text };
    Type type = Blank;
    double number = 0;
    QString text;
};

/// Rows of one worksheet, the heading row included.
inline constexpr int WorkbookSheetRows = 65536;
/// Columns of one worksheet.
inline constexpr int WorkbookSheetColumns = 256;

[[nodiscard]] WorkbookColumn WorkbookColumnOf(int column, const QString &heading);
/// How a data cell (any row but the heading row) of such a column is written. A text that is
/// not exactly what the grid itself would write there (a canonical integer, a valid
/// dd/mm/yyyy date from 1900-03-01 on, a valid 24-hour time) stays text.
[[nodiscard]] WorkbookValue WorkbookValueOf(WorkbookColumn column, const QString &text);

/// Name of worksheet `index` (from 0): "Hoja1", "Hoja2", ...
[[nodiscard]] QString WorkbookSheetName(int index);

/// Number of worksheets a grid of `rows` rows needs: every sheet starts with the heading row
/// and holds up to WorkbookSheetRows - 1 further rows.
[[nodiscard]] int WorkbookSheetCount(int rows);

/// Writes `grid` as an Excel 97-2003 workbook (BIFF8 in a compound document) to `path`:
/// grid cell (0, 0) in A1, every row, the shown columns in their order, each cell with a thin
/// border, column widths and the font from `look`. Rows beyond one sheet continue on further
/// sheets, each headed by row 0. The file is written beside `path` under another name and
/// renamed over it only when complete, so a failure leaves an older workbook whole.
/// Returns an empty string on success, else a message naming the path and the reason.
[[nodiscard]] QString WriteWorkbook(const RegisterGrid &grid, const QString &path,
                                    const WorkbookLook &look = {});
