/*
 * Works out where a station's settings file, projects folder and alarm sound live. StationPathsFor
 * gathers the facts, which are the write permission of the program's folder, the installed folders
 * and the service's state directory, and ChooseStationPaths decides from them as plain arguments.
 * The installed folders are looked up only when the program's own folder is not writable.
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

// The state directory is tested first, so a service run from a writable folder still keeps its
// settings and projects there. For the program "/opt/k/kelvimon" and the state directory
// "/var/lib/k", the projects folder is "/var/lib/k/Proyectos".
StationPaths ChooseStationPaths(const QString &programPath, bool folderWritable,
                                const InstalledFolders &installed, const QString &stateDirectory)
{
    const QFileInfo program(programPath);
    if (!stateDirectory.isEmpty()) {
        // A service keeps what it writes where its manager lets it write, whoever runs it.
        const QDir state(stateDirectory);
        const QDir sound = folderWritable ? program.absoluteDir() : QDir(installed.data);
        return {SettingsFileFor(state.filePath(program.fileName())), state.filePath(ProjectsName),
                QDir::toNativeSeparators(sound.filePath(SoundName))};
    }
    if (folderWritable) {
        const QDir folder = program.absoluteDir();
        return {SettingsFileFor(programPath), folder.filePath(ProjectsName),
                QDir::toNativeSeparators(folder.filePath(SoundName))};
    }
    return {SettingsFileFor(QDir(installed.config).filePath(program.fileName())),
            QDir(installed.documents).filePath(ProjectsName),
            QDir::toNativeSeparators(QDir(installed.data).filePath(SoundName))};
}

InstalledFolders InstalledFoldersFor(const QString &programPath)
{
    InstalledFolders folders;
    folders.config = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                         .filePath(FolderName);
    folders.documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Relative to the program first, so that a copy installed under any prefix finds its own.
    folders.data = QDir::cleanPath(QFileInfo(programPath).absolutePath() +
                                   QStringLiteral("/../share/") + FolderName);
    if (!QFileInfo::exists(QDir(folders.data).filePath(SoundName))) {
        const QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                     FolderName + u'/' + SoundName);
        // When the search finds nothing either, the folder relative to the program stays, so the
        // path is filled in even though no sound is there.
        if (!found.isEmpty()) {
            folders.data = QFileInfo(found).absolutePath();
        }
    }
    return folders;
}

QString ServiceStateDirectory()
{
    // Several folders are separated by colons; the first is the service's own.
    return qEnvironmentVariable("STATE_DIRECTORY").section(u':', 0, 0);
}

StationPaths StationPathsFor(const QString &programPath)
{
    const bool writable = QFileInfo(QFileInfo(programPath).absolutePath()).isWritable();
    // The empty InstalledFolders is never read: ChooseStationPaths looks at `installed` only when
    // the folder is not writable.
    return ChooseStationPaths(programPath, writable,
                              writable ? InstalledFolders{} : InstalledFoldersFor(programPath),
                              ServiceStateDirectory());
}
