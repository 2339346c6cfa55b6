#pragma once

#include <QString>

#include <functional>

class RegisterGrid;

/// The widest grid a grid file may ask for; a first line asking for more is refused before
/// anything is allocated.
inline constexpr int MaxGridFileColumns = 256;
/// The longest grid a grid file may ask for, heading row included.
inline constexpr int MaxGridFileRows = 10'000'000;

/// Lets the message loop run while a grid file is read, so the windows repaint.
using GridReadPause = std::function<void()>;

/// `projectFile` with its extension replaced by ".log".
[[nodiscard]] QString GridFileOf(const QString &projectFile);

/// Writes the whole grid, hidden columns included, as a grid file: Windows-1252, CR LF, the
/// "K,R" line, K "cw n,w" lines, one "col,row,text" line per non-empty cell. The file is
/// replaced atomically: on any failure the old file stays whole and "Cannot Create " + `path` +
/// ": " + the system's reason is returned. Empty on success.
[[nodiscard]] QString SaveGridFile(const RegisterGrid &grid, const QString &path);

/// Reads a grid file into `grid`: sets the counts the first line names (rows at most the file's
/// size in bytes plus 2), the widths of the "cw" lines and the cells of the cell lines; skips
/// lines out of range. Does not empty the grid first and hides nothing. `letLoopRun` is called
/// at the first cell line and then whenever about 1/30 s has passed. Returns "Cannot open file "
/// + `path` + ": " + the reason when the file cannot be opened (or is no plain file), "Archivo
/// de grilla no válido " + `path` + ", línea " + n when it asks for more than the grid can hold
/// (reading stops there; what was read stays), empty otherwise.
[[nodiscard]] QString LoadGridFile(RegisterGrid &grid, const QString &path,
                                   const GridReadPause &letLoopRun = {});
