#pragma once

#include <QString>

/// Where a station keeps its files: the same names wherever they live.
struct StationPaths
{
    /// The program's settings file, "kelvimon.INI" for the program "kelvimon".
    QString settingsFile;
    /// The folder "Proyectos" that holds the default project.
    QString projectsFolder;
    /// The alarm sound "Alarma.wav".
    QString soundFile;
};

/// Where an installed copy, whose folder the operator cannot write, keeps its files.
struct InstalledFolders
{
    /// The folder of the settings file.
    QString config;
    /// The folder that holds "Proyectos".
    QString documents;
    /// The installed data folder that holds the alarm sound.
    QString data;
};

/// In `stateDirectory` when a service manager gave the program one (the sound beside a writable
/// program, else in the installed data folder); otherwise beside the program at `programPath`
/// when its folder is writable (a portable copy, the build folder), else in the folders of
/// `installed`.
[[nodiscard]] StationPaths ChooseStationPaths(const QString &programPath, bool folderWritable,
                                              const InstalledFolders &installed,
                                              const QString &stateDirectory = {});

/// The folders of an installed program at `programPath` for this user: the settings in
/// "kelvimon" under the user's configuration folder, "Proyectos" in the user's documents, the
/// sound in "../share/kelvimon" from the program's folder or else in "kelvimon" of the first
/// data folder holding it.
[[nodiscard]] InstalledFolders InstalledFoldersFor(const QString &programPath);

/// The first folder of `$STATE_DIRECTORY` (a service's "StateDirectory="), or empty.
[[nodiscard]] QString ServiceStateDirectory();

/// ChooseStationPaths for the program at `programPath` as the file system and the environment
/// have it.
[[nodiscard]] StationPaths StationPathsFor(const QString &programPath);
