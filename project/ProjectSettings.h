#pragma once

#include "core/ControllerTable.h"
#include "core/Settings.h"

#include <QList>
#include <QString>

/// What a project settings file keeps besides the controller entries: the acquisition settings
/// and the link counters.
struct ProjectValues : AcquisitionValues
{
    LinkCounters Counters;
    /// Why the file was not read (ProfileFile::readError()); the values are then the defaults.
    /// Empty when it was read or is missing.
    QString readError;
};

/// `projectFile` with its extension replaced by ".INI".
[[nodiscard]] QString ProjectSettingsFileOf(const QString &projectFile);

/// Writes the project settings file `path` in one atomic rewrite: for each window in list order
/// the "Ctrl_" section of the entry whose Address equals the window's address (that entry's Top
/// and Left first taken from the window; a window matching no entry writes nothing), then
/// "Puerto Serie", "Período Muestreo", "Período Almacenamiento", "Alarma" and "Respuestas".
/// Every other section and key the file holds is kept. Returns "Unable to write to " + `path`
/// + ": " + the system's reason when the system refuses (the file then stays as it was), empty
/// otherwise.
[[nodiscard]] QString WriteProjectSettings(const QString &path, const ProjectValues &values,
                                           const QList<WindowPlace> &windows,
                                           ControllerTable &table);

/// Reads the project settings file `path` (parsed once): all 33 "Ctrl_" sections into `table`
/// with their defaults and the readings set to NoValue, the periods clipped to their fields'
/// ranges, the alarm switch and the counters. "Puerto Serie" is not read: Port and Baud of the
/// result are the defaults and are not meant to be used. A missing file gives every default; so
/// does a file that is refused or cannot be read, and readError says why.
[[nodiscard]] ProjectValues ReadProjectSettings(const QString &path, ControllerTable &table);
