/*
 * Works out where the settings, the projects and the alarm sound live. StationPathsFor() tests
 * whether the program's folder is writable and ChooseStationPaths() turns the answer into paths;
 * InstalledFoldersFor() is consulted only when it is not.
 */
#include "project/StationPaths.h"

#include "core/ProfileFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString SoundName = QStringLiteral("Alarma.wav");
const QString ProjectsName = QStringLiteral("Proyectos");
const QString FolderName = QStringLiteral("kelvimon");

} // namespace

StationPaths ChooseStationPaths(const QString &programPath, bool folderWritable,
                                const InstalledFolders &installed)
{
    const QFileInfo program(programPath);
    if (folderWritable) {
        const QDir folder = program.absoluteDir();
        return {SettingsFileFor(programPath), folder.filePath(ProjectsName),
                QDir::toNativeSeparators(folder.filePath(SoundName))};
    }
    // The program's file name is moved into the configuration folder first, so the settings file
    // is named as in the portable case.
    return {SettingsFileFor(QDir(installed.config).filePath(program.fileName())),
            QDir(installed.documents).filePath(ProjectsName),
            QDir::toNativeSeparators(QDir(installed.data).filePath(SoundName))};
}

InstalledFolders InstalledFoldersFor(const QString &programPath)
{
    InstalledFolders folders;
    // writableLocation() only names a folder; it may not exist yet, and nothing here creates it.
    folders.config = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                         .filePath(FolderName);
    folders.documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Relative to the program first, so that a copy installed under any prefix finds its own.
    folders.data = QDir::cleanPath(QFileInfo(programPath).absolutePath() +
                                   QStringLiteral("/../share/") + FolderName);
    if (!QFileInfo::exists(QDir(folders.data).filePath(SoundName))) {
        const QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                     FolderName + u'/' + SoundName);
        // When no data folder has the sound either, the folder relative to the program stays.
        if (!found.isEmpty()) {
            folders.data = QFileInfo(found).absolutePath();
        }
    }
    return folders;
}

StationPaths StationPathsFor(const QString &programPath)
{
    // The inner QFileInfo yields the folder's path, the outer one asks about that folder rather
    // than the program file.
    const bool writable = QFileInfo(QFileInfo(programPath).absolutePath()).isWritable();
    return ChooseStationPaths(programPath, writable,
                              writable ? InstalledFolders{} : InstalledFoldersFor(programPath));
}
