// Where the program's files live: beside a program whose folder can be written, in the user's
// own folders for an installed one.
#include "project/StationPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Lets a QVariant hold StationPaths, which the expected column and its QFETCH need.
Q_DECLARE_METATYPE(StationPaths)

namespace {

// Makes the parent folders first, since QFile::open creates a file but no folders. A failed mkpath
// shows up as a failed open, so one result covers both. The file stays empty and closes as it
// leaves scope.
bool makeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

} // namespace

// choose passes literal paths and a writable flag instead of making folders on disk. The other
// tests work in a QTemporaryDir, because there the files present or the process environment decide
// the result.
class tst_StationPaths : public QObject
{
    Q_OBJECT
private slots:
    void choose_data();
    void choose();
    void installedFolders_data();
    void installedFolders();
    void aWritableFolderKeepsTheFilesBesideTheProgram();
    void aServiceKeepsItsFilesInItsFirstStateFolder();
};

void tst_StationPaths::choose_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("state"); // what a service manager gives, or empty
    QTest::addColumn<StationPaths>("expected");

    QTest::newRow("build folder") << "/w/build/kelvimon" << true << ""
                                  << StationPaths{"/w/build/kelvimon.INI", "/w/build/Proyectos",
                                                  "/w/build/Alarma.wav"};
    // Only the settings file takes the program's name, so horno gets horno.INI, while Proyectos
    // and Alarma.wav keep theirs.
    QTest::newRow("portable copy under its own name")
        << "/media/usb/horno" << true << ""
        << StationPaths{"/media/usb/horno.INI", "/media/usb/Proyectos", "/media/usb/Alarma.wav"};
    QTest::newRow("installed") << "/usr/bin/kelvimon" << false << ""
                               << StationPaths{"/home/ana/.config/kelvimon/kelvimon.INI",
                                               "/home/ana/Documents/Proyectos",
                                               "/usr/share/kelvimon/Alarma.wav"};
    QTest::newRow("installed under another name")
        << "/opt/k/bin/horno" << false << ""
        << StationPaths{"/home/ana/.config/kelvimon/horno.INI", "/home/ana/Documents/Proyectos",
                        "/usr/share/kelvimon/Alarma.wav"};
    // The extension is dropped before .INI is added: kelvimon.bin gives kelvimon.INI, not
    // kelvimon.bin.INI.
    QTest::newRow("installed with an extension")
        << "/usr/bin/kelvimon.bin" << false << ""
        << StationPaths{"/home/ana/.config/kelvimon/kelvimon.INI", "/home/ana/Documents/Proyectos",
                        "/usr/share/kelvimon/Alarma.wav"};
    // A state folder replaces both the config and the documents folder. The sound is only read, so
    // it still comes from the installed data folder.
    QTest::newRow("installed, run as a service")
        << "/usr/bin/kelvimon" << false << "/var/lib/kelvimon"
        << StationPaths{"/var/lib/kelvimon/kelvimon.INI", "/var/lib/kelvimon/Proyectos",
                        "/usr/share/kelvimon/Alarma.wav"};
    // The state folder wins even where the program's folder can be written; only the sound stays
    // beside the program.
    QTest::newRow("build folder, run as a service")
        << "/w/build/kelvimon" << true << "/var/lib/private/kelvimon"
        << StationPaths{"/var/lib/private/kelvimon/kelvimon.INI",
                        "/var/lib/private/kelvimon/Proyectos", "/w/build/Alarma.wav"};
}

void tst_StationPaths::choose()
{
    QFETCH(QString, program);
    QFETCH(bool, writable);
    QFETCH(QString, state);
    QFETCH(StationPaths, expected);
    const InstalledFolders user{"/home/ana/.config/kelvimon", "/home/ana/Documents",
                                "/usr/share/kelvimon"};
    const StationPaths paths = ChooseStationPaths(program, writable, user, state);
    // Compared field by field, so that a failure names the path that differs.
    QCOMPARE(paths.settingsFile, expected.settingsFile);
    QCOMPARE(paths.projectsFolder, expected.projectsFolder);
    QCOMPARE(paths.soundFile, expected.soundFile);
}

void tst_StationPaths::installedFolders_data()
{
    QTest::addColumn<QStringList>("sounds"); // made under the temporary folder
    QTest::addColumn<QString>("data");       // expected, under the temporary folder

    QTest::newRow("beside the program's prefix first")
        << QStringList{"prefix/share/kelvimon/Alarma.wav", "system/kelvimon/Alarma.wav"}
        << "prefix/share/kelvimon";
    QTest::newRow("else in a data folder")
        << QStringList{"system/kelvimon/Alarma.wav"} << "system/kelvimon";
    QTest::newRow("the user's data folder before the system's")
        << QStringList{"home/.local/share/kelvimon/Alarma.wav", "system/kelvimon/Alarma.wav"}
        << "home/.local/share/kelvimon";
    // With no sound anywhere the result is still a path, the first candidate, and not an empty
    // string.
    QTest::newRow("nowhere: where it is looked for first")
        << QStringList{} << "prefix/share/kelvimon";
}

void tst_StationPaths::installedFolders()
{
    QFETCH(QStringList, sounds);
    QFETCH(QString, data);
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &sound : sounds) {
        QVERIFY(makeFile(dir.filePath(sound)));
    }
    const QString home = dir.filePath("home");
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("home/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("home/.local/share")));
    // Replaces the machine's own data folders, so that a copy installed there can't be found
    // instead of the row's files.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(dir.filePath("system")));

    // No program file is made at this path: only its place counts. The prefix is the folder above
    // bin, and the expected path has no "bin/.." left in it.
    const InstalledFolders folders = InstalledFoldersFor(dir.filePath("prefix/bin/kelvimon"));
    QCOMPARE(folders.config, dir.filePath("home/.config/kelvimon"));
    QCOMPARE(folders.documents, dir.filePath("home/Documents"));
    QCOMPARE(folders.data, dir.filePath(data));
}

void tst_StationPaths::aWritableFolderKeepsTheFilesBesideTheProgram()
{
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const StationPaths paths = StationPathsFor(dir.filePath("kelvimon"));
    QCOMPARE(paths.settingsFile, dir.filePath("kelvimon.INI"));
    QCOMPARE(paths.projectsFolder, dir.filePath("Proyectos"));
    // The sound's path is expected with native separators, unlike the other two, which keep
    // forward slashes on every platform.
    QCOMPARE(paths.soundFile, QDir::toNativeSeparators(dir.filePath("Alarma.wav")));
}

void tst_StationPaths::aServiceKeepsItsFilesInItsFirstStateFolder()
{
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A service manager may give several folders, separated by colons; the files must go to the
    // first, "state", and not to "b".
    qputenv("STATE_DIRECTORY", QFile::encodeName(dir.filePath("state") + ":" + dir.filePath("b")));
    const StationPaths paths = StationPathsFor(dir.filePath("kelvimon"));
    // Unset before the checks, because a failing QCOMPARE returns at once and would leave the
    // variable set for whatever runs next in this process.
    qunsetenv("STATE_DIRECTORY");
    QCOMPARE(paths.settingsFile, dir.filePath("state/kelvimon.INI"));
    QCOMPARE(paths.projectsFolder, dir.filePath("state/Proyectos"));
}

QTEST_GUILESS_MAIN(tst_StationPaths)
#include "tst_StationPaths.moc"
