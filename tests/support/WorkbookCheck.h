#pragma once

#include <QList>
#include <QString>

#include <cstdint>

class RegisterGrid;

/// A workbook as the independent reader freexl sees it.
struct ReadWorkbook
{
    enum Type { Null, Integer, Double, Text, Date, DateTime, Time };
    struct Cell
    {
        Type type = Null;
        double number = 0;
        QString text; // texts, and dates "yyyy-mm-dd" and times "hh:mm:ss" as freexl gives them
    };
    struct Sheet
    {
        QString name;
        int rows = 0;
        int columns = 0;
        QList<QList<Cell>> cells; // [row][column]
    };
    QString error; // empty when the workbook could be read
    QList<Sheet> sheets;
};

/// Reads every sheet and cell of the workbook at `path` with freexl.
[[nodiscard]] ReadWorkbook ReadWithFreexl(const QString &path);

/// Compares the workbook at `path`, as freexl reads it, with what `grid` should give: the sheets,
/// the shown columns, every row with the heading row atop each sheet, each cell's type and
/// value. Returns the first difference, or an empty string.
[[nodiscard]] QString CompareWorkbookWithGrid(const RegisterGrid &grid, const QString &path);
/// The same for a workbook already read: freexl takes seconds over a large one.
[[nodiscard]] QString CompareWorkbookWithGrid(const RegisterGrid &grid, const ReadWorkbook &book);

/// Fills `grid` from `seed` with a register grid of random size, random shown columns and
/// widths, and cells of every kind the writer meets or could stumble on: readings, dates and
/// times (valid and not), texts like "Hi" and "=1+1", non-Latin and very long texts, blanks.
/// `maxRows` bounds its row count.
void FillRandomGrid(RegisterGrid &grid, std::uint64_t seed, int maxRows = 400);

/// One fuzzing step: a random grid from `seed`, written to `path` and compared with freexl's
/// reading. Returns the writer's error or the first difference, or an empty string.
[[nodiscard]] QString WriteAndCheckRandomWorkbook(std::uint64_t seed, const QString &path,
                                                  int maxRows = 400);
