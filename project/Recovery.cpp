#include "project/Recovery.h"

#include "acquisition/RowStore.h"
#include "core/ProfileFile.h"
#include "project/FolderSync.h"
#include "project/GridFile.h"
#include "project/ProjectSettings.h"

#include <QFileInfo>

namespace {

constexpr int FirstControllerColumn = 3;

// Compares as text, the form the cells hold. A reading whose column the grid lacks is skipped and
// does not count as a difference.
bool gridHolds(const RegisterGrid &grid, const JournalRow &r)
{
    const int n = r.number;
    if (grid.cell(1, n) != GridDateText(r.row.time) ||
        grid.cell(2, n) != GridTimeText(r.row.time)) {
        return false;
    }
    for (const RowReading &reading : r.row.readings) {
        for (auto [kind, value] : {std::pair{Reading::Temperature, reading.temperature},
                                   std::pair{Reading::SetPoint1, reading.setPoint1}}) {
            const int column = grid.FindColumn(reading.address, kind);
            if (column != NotFound && grid.cell(column, n) != QString::number(value)) {
                return false;
            }
        }
    }
    return true;
}

// Whether the loaded files are the ones this project saved: a save cut between its two files
// left a grid file whose last rows are the journal's first ones.
bool ownFiles(const RegisterGrid &grid, const JournalProject &project)
{
    // Two grid rows are not stored rows: a row count of 52 means rows 1 to 50 are held.
    const int held = grid.rowCount() - 2;
    // Fewer rows than the last save wrote means another file: 40 held against 50 saved is refused.
    if (project.saved && held < project.savedRows) {
        return false;
    }
    bool shared = false;
    for (const JournalRow &r : project.rows) {
        if (r.number <= held) {
            shared = true;
            if (!gridHolds(grid, r)) {
                return false;
            }
        }
    }
    // With no row in common, nothing was compared, so only an earlier save under this name speaks
    // for the file.
    return shared || project.saved;
}

} // namespace

QString FreeProjectName(const QString &path)
{
    const QString stem = WithExtension(path, QString());
    QString name;
    for (int n = 2;; ++n) {
        name = stem + QStringLiteral(" (%1).log").arg(n);
        // Both names must be free, as a save writes both: a lone "A (2).INI" already moves project
        // "A.log" on to "A (3).log".
        if (!QFileInfo::exists(GridFileOf(name)) &&
            !QFileInfo::exists(ProjectSettingsFileOf(name))) {
            return name;
        }
    }
}

Recovered RecoverProject(const JournalProject &project, const RegisterGrid::TextMeasure &measure)
{
    Recovered outcome{project.path, int(project.rows.size()), {}};
    RegisterGrid grid;
    grid.setTextMeasure(measure);
    const QString gridFile = GridFileOf(project.path);
    const bool present = QFileInfo::exists(gridFile);
    const bool own = present && LoadGridFile(grid, gridFile).isEmpty() && ownFiles(grid, project);
    if (!own) {
        if (present || QFileInfo::exists(ProjectSettingsFileOf(project.path))) {
            outcome.path = FreeProjectName(project.path);
        }
        grid.showAllColumns();
        grid.setColumnCount(0);
        grid.ResetGrid();
    }

    const int held = grid.rowCount() - 2;
    for (const JournalRow &r : project.rows) {
        if (r.number > held) {
            StoreRowInGrid(r.row, grid);
        }
    }

    // As the project's windows show them: the controller columns of its plot switches only.
    ControllerTable table;
    ResetControllerTable(table);
    QList<WindowPlace> windows;
    for (int column = FirstControllerColumn; column < grid.columnCount(); ++column) {
        grid.setColumnHidden(column, true);
    }
    for (const JournalController &c : project.settings.controllers) {
        const sParm &e = c.entry;
        for (auto [kind, on] : {std::pair{Reading::Temperature, e.GraphicTemp},
                                std::pair{Reading::SetPoint1, e.GraphicSP1}}) {
            const int column = grid.FindColumn(e.Address, kind);
            if (on && column != NotFound) {
                grid.setColumnHidden(column, false);
            }
        }
        if (IsBusAddress(c.index)) {
            table[c.index] = e;
            windows.append({e.Address, QPoint(e.Left, e.Top)});
        }
    }
    grid.sizeColumnsToContents();

    outcome.error = SaveGridFile(grid, GridFileOf(outcome.path));
    if (outcome.error.isEmpty()) {
        outcome.error = WriteProjectSettings(ProjectSettingsFileOf(outcome.path),
                                             project.settings.values, windows, table);
    }
    // The journal lets the rows go once this returns: the files' new names must be on the disk
    // first, or a power cut leaves the old files (or none) and no rows to rebuild them from.
    const QString folder = QFileInfo(outcome.path).absolutePath();
    if (outcome.error.isEmpty() && !platform::SyncFolder(folder)) {
        outcome.error = QStringLiteral("no se pudo asegurar en el disco la carpeta %1").arg(folder);
    }
    return outcome;
}
