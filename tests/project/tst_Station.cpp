// The project and export commands over a station with no window: a host that answers the
// questions as told and collects what it would have shown.
#include "StationOver.h"
#include "Sync.h"
#include "acquisition/RegisterGrid.h"
#include "bus/BusMaster.h"
#include "core/ProfileFile.h"
#include "project/ExportCommands.h"
#include "project/GridFile.h"
#include "project/HeadlessHost.h"
#include "project/Journal.h"
#include "project/ProjectCommands.h"
#include "project/ProjectSettings.h"
#include "project/Station.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tests set the answers before they run a command, then read what was asked and shown. `Face`
// writes into the same `events` list, so the order of calls across the two can be checked as one
// sequence.
class ScriptedHost : public HeadlessHost
{
public:
    using HeadlessHost::HeadlessHost;
    // Unless a test says otherwise, a question is cancelled, the save dialog gives no name and a
    // confirmation is declined, so a command that asks changes nothing by accident.
    Answer answer = Answer::Cancel;
    QString saveName;
    bool confirmed = false;
    QStringList asked;
    std::function<void()> onError; // runs as each error box would show
    QStringList events;            // what the start and the end did, with the face's own
    QString caption;

    void setMainCaption(const QString &text) override
    {
        events << "caption";
        caption = text;
    }
    void RefreshStatus() override { events << "refresh"; }

    void showError(const QString &text) override
    {
        // The base class gets the text first, so `onError` runs with this error already collected.
        HeadlessHost::showError(text);
        if (onError) {
            onError();
        }
    }

    Answer askYesNoCancel(const QString &text) override
    {
        asked << text;
        return answer;
    }
    // An empty name stands for a dialog that was cancelled.
    QString chooseFileToSave(const QString &) override { return saveName; }
    bool askYesNo(const QString &) override { return true; } // replace an existing project
    bool confirm(const QString &text) override
    {
        // Shares the list with `askYesNoCancel`, so the size of `asked` counts the questions of
        // both kinds.
        asked << text;
        return confirmed;
    }
};

// The main window as the start and the end see it.
struct Face : StationFace
{
    // Keeps a reference to the host's list, not a copy: the host has to outlive the face.
    explicit Face(QStringList &events)
        : events(events)
    {}
    QStringList &events;
    SettingsValues placed;
    QStringList ports;
    AcquisitionValues shown;
    QString soundPath;
    QString soundFails; // why the sound cannot load, or empty
    std::function<void()> onBoxesClosed;

    void placeMainWindow(const SettingsValues &values) override
    {
        events << "place";
        placed = values;
    }
    void showSettings(const QStringList &listed, const AcquisitionValues &values) override
    {
        events << "settings";
        ports = listed;
        shown = values;
    }
    QString loadAlarmSound(const QString &path) override
    {
        events << "sound";
        soundPath = path;
        return soundFails;
    }
    // A fixed place, which the shutdown test finds again in the settings file as Left 40 and Width
    // 800.
    QRect mainOuterPlace() const override { return {40, 50, 800, 600}; }
    void closeModalBoxes() override
    {
        // Noted before the callback runs, which lets a test look at the disk and at the
        // acquisition at the very moment the boxes would close.
        events << "boxes";
        if (onBoxesClosed) {
            onBoxesClosed();
        }
    }
};

// A station with its own folder, test line and simulated controllers. It already has a default
// project name, so a test can save at once without a dialog.
struct Fixture : StationOver<ScriptedHost>
{
    Acquisition &acq() { return station.acquisition(); }
    ProjectCommands &project() { return station.project(); }
    // An empty grid counts 2 rows, the heading and the last one, so a count of 3 means one stored
    // row.
    int storedRows() { return station.grid().rowCount() - 2; }
    /// The restart after a pause polls without being awaited: done once no cycle waits.
    [[nodiscard]] bool idle()
    {
        // Gives false when the wait runs out, so callers check it with QVERIFY before they count
        // rows or read the journal.
        return waitUntil([this] { return !acq().cycling(); });
    }

    /// One more row, as a storage period asks for it.
    void storeRow()
    {
        // The handler is called directly, so no test has to sit through a storage period. The
        // cycle is awaited, and the row must be there when it ends.
        const int before = storedRows();
        acq().TimerTaTimer();
        sync(acq().PollCycle());
        QCOMPARE(storedRows(), before + 1);
    }
    /// The projects the journal holds rows of, as the next start finds them.
    QList<JournalProject> journalAtNextStart()
    {
        // A second reader on the station's file: it sees what has reached the disk, not what the
        // station holds in memory. The messages it may give are dropped.
        return Journal(station.journalFileName(), [](const QString &) {}).pending();
    }

    /// Controller 3 found by a scan, then one row stored by a start.
    void scanAndRun()
    {
        for (auto [code, value] :
             {std::pair{"0A20", 1300}, {"0A10", 25}, {"0110", 30}, {"0111", 10}}) {
            controllers.set(3, code, value);
        }
        // The scan comes before the start: it makes the one controller window that a started run
        // then polls. The registers have to be set by then for controller 3 to answer with them.
        sync(acq().switchScan(true));
        QCOMPARE(host.controllerWindows().size(), 1);
        sync(acq().start());
        QVERIFY(acq().running());
        QCOMPARE(storedRows(), 1);
    }
};

} // namespace

// A test drives one command on a live station and then checks three places: what the host was
// asked or shown, what the files hold, and whether the acquisition goes on. Boxes that the station
// puts off come from the event loop, so the tests wait for those instead of reading them right
// after the call.
class tst_Station : public QObject
{
    Q_OBJECT
private slots:
    void savedProjectOpensWithItsSettings();
    void aFailedSaveIsShownAndTheLoggingGoesOn();
    void aRefusedSettingsFileIsShownAndOpensNothing_data();
    void aRefusedSettingsFileIsShownAndOpensNothing();
    void newAsksFirst_data();
    void newAsksFirst();
    void theDefaultNameIsAFreeOne();
    void aMissingDocumentsFolderIsMadeForTheProjects();
    void aSaveKeepsThePeriodsRunning();
    void aFailedAutosaveRestartsBeforeItsBox();
    void aFailedOpenKeepsTheProgramsSettings();
    void aProjectSavedByAnotherCopyIsNotSavedOver();
    void aNameAnotherCopyHoldsIsNeverThisCopysProject();
    void aSaveGoesBesideAFileThatChangedOnDisk_data();
    void aSaveGoesBesideAFileThatChangedOnDisk();
    void anUnreadableSettingsFileIsShownAndKept_data();
    void anUnreadableSettingsFileIsShownAndKept();
    void exportAsksThenWritesAndResumes();
    void settingsFileRoundTrip();
    void aPseudoTerminalIsKeptOnlyForItsRun_data();
    void aPseudoTerminalIsKeptOnlyForItsRun();
    void storedRowsWaitInTheJournalUntilASaveHoldsThem();
    void rowsTheOperatorChoseNotToSaveLeaveTheJournal();
    void theStartRecoversTheRowsAndTellsOnceRunning();
    void anUnwritableJournalIsShownOnceAndTheLoggingGoesOn();
    void theStartReadsTheSettingsThenOpensThePort_data();
    void theStartReadsTheSettingsThenOpensThePort();
    void theStartRecoversTheJournalBeforeItNamesTheProject();
    void theShutdownEndsTheTransactionThenSavesThenWritesTheSettings();
};

// Saves a project, puts other settings in force, then opens it again. Since the settings differ in
// between, the ones found at the end can only have come from the project's files.
void tst_Station::savedProjectOpensWithItsSettings()
{
    Fixture f;
    // The first three numbers are the hours, minutes and seconds of Ts, the last three those of
    // Ta.
    f.acq().setPeriods({0, 0, 5, 0, 1, 0}); // Ts 5 s, Ta 1 min
    f.acq().setAlarm(true);
    f.scanAndRun();
    // The station keeps its project name with native separators, so the expected name is put in
    // that form before it is compared.
    const QString name = QDir::toNativeSeparators(f.dir.filePath("Horno.log"));
    f.host.saveName = name;
    f.project().actSaveAsExecute();
    QVERIFY2(f.host.errors().isEmpty(), qPrintable(f.host.errors().join(" | ")));
    QVERIFY(f.acq().running()); // the save paused polling only
    f.acq().stop();

    // Another project's settings in force, then the saved one opened again.
    f.acq().setPeriods({0, 0, 1, 0, 0, 1});
    f.acq().setAlarm(false);
    f.project().openProject(name);
    QVERIFY2(f.host.errors().isEmpty(), qPrintable(f.host.errors().join(" | ")));
    QCOMPARE(f.project().projectFileName(), name);
    QCOMPARE(f.storedRows(), 1);
    // Back from the 1 s set in between: 5 s is 5000 ms and 1 min is 60000 ms. The timers are
    // checked too, not just the stored values, because they are what sets the pace.
    QCOMPARE(f.acq().TimerTs().interval(), 5000);
    QCOMPARE(f.acq().TimerTa().interval(), 60000);
    QVERIFY(f.acq().settings().Alarm);
    QCOMPARE(f.host.windowPlaces().size(), 1);
    QCOMPARE(f.host.windowPlaces().first().address, 3);
    QVERIFY(!f.acq().vrOnOff().Enabled()); // an opened project is for viewing
}

void tst_Station::aFailedSaveIsShownAndTheLoggingGoesOn()
{
    Fixture f;
    f.scanAndRun();
    // A folder that does not exist: neither file can be written.
    f.host.saveName = f.dir.filePath("gone/Horno.log");
    f.project().actSaveAsExecute();
    // Two files fail but the operator gets a single box.
    QCOMPARE(f.host.errors().size(), 1);
    QVERIFY(f.acq().running());
    // The polling that resumes after the save is not awaited by the command, so the test lets that
    // cycle end before it looks at the timers.
    QVERIFY(f.idle());
    QVERIFY(f.acq().TimerTs().isActive());
    // Still unsaved: a later New or exit must not take these rows for stored.
    QVERIFY(!f.acq().ProjectSaved);
}

// Two ways for a settings file to be refused: it cannot be opened at all, or it is larger than the
// program accepts. Each has its own message, followed by the path.
void tst_Station::aRefusedSettingsFileIsShownAndOpensNothing_data()
{
    QTest::addColumn<QString>("in_its_place");
    QTest::addColumn<QString>("error");
    QTest::newRow("folder") << "folder"
                            << "Cannot open file ";
    QTest::newRow("17 MB file") << "17 MB"
                                << "Archivo de configuración no válido ";
}

void tst_Station::aRefusedSettingsFileIsShownAndOpensNothing()
{
    QFETCH(QString, in_its_place);
    QFETCH(QString, error);
    Fixture f;
    f.scanAndRun();
    const QString name = QDir::toNativeSeparators(f.dir.filePath("Horno.log"));
    f.host.saveName = name;
    f.project().actSaveAsExecute();
    QVERIFY2(f.host.errors().isEmpty(), qPrintable(f.host.errors().join(" | ")));
    f.acq().stop();

    const QString settings = ProjectSettingsFileOf(name);
    // Only the settings file is replaced. The grid file stays as it was saved, so the refusal
    // comes from the settings alone.
    QVERIFY(QFile::remove(settings));
    if (in_its_place == "folder") {
        QVERIFY(QDir().mkpath(settings));
    } else {
        QFile big(settings);
        QVERIFY(big.open(QIODevice::WriteOnly));
        // Sized from the limit itself, 1 MiB above it, so the case stays over the limit if that
        // constant changes.
        QVERIFY(big.resize(ProfileFile::MaxFileSize + (qint64(1) << 20)));
    }
    f.project().openProject(name);
    QCOMPARE(f.host.errors(), QStringList{error + settings});
    // Not opened with every setting at its default: nothing of the project is shown.
    QVERIFY(f.host.controllerWindows().isEmpty());
    // The grid file was readable, yet its row must not appear: a project is opened with both of
    // its files or not at all.
    QCOMPARE(f.station.grid().cell(1, 1), QString());
}

void tst_Station::newAsksFirst_data()
{
    // One row per way out of the question. `rowsAfter` is 1 where the grid must be kept and 0
    // where it may be cleared, and it serves for the controller windows as well, as the scan made
    // just one.
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("saveAs"); // the name chosen in the save dialog, if it is shown
    QTest::addColumn<int>("rowsAfter");
    QTest::newRow("cancel keeps everything") << int(ProjectHost::Answer::Cancel) << "" << 1;
    QTest::newRow("no clears the grid") << int(ProjectHost::Answer::No) << "" << 0;
    QTest::newRow("yes, saved, clears the grid")
        << int(ProjectHost::Answer::Yes) << "Horno.log" << 0;
    // Nothing was saved: clearing would lose the rows.
    QTest::newRow("yes, save dialog cancelled, keeps everything")
        << int(ProjectHost::Answer::Yes) << "" << 1;
    // The folder `gone` does not exist, so the operator's Yes leads to a save that fails, and that
    // must count the same as no save.
    QTest::newRow("yes, save failed, keeps everything")
        << int(ProjectHost::Answer::Yes) << "gone/Horno.log" << 1;
}

void tst_Station::newAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(QString, saveAs);
    QFETCH(int, rowsAfter);
    Fixture f;
    f.scanAndRun();
    f.host.answer = ProjectHost::Answer(answer);
    f.host.saveName = saveAs.isEmpty() ? QString() : f.dir.filePath(saveAs);
    f.project().actNewExecute();
    QCOMPARE(f.host.asked.size(), 1);
    // Only the start of the question is compared, as the project's name follows it.
    QVERIFY(f.host.asked.first().startsWith("Guarda Cambios en "));
    QCOMPARE(f.storedRows(), rowsAfter);
    // Rows and windows go together: a New that cleared one and kept the other would leave half a
    // project.
    QCOMPARE(f.host.controllerWindows().size(), rowsAfter);
}

void tst_Station::theDefaultNameIsAFreeOne()
{
    QTemporaryDir dir;
    // The files are put in place before the host is attached, because attaching is what picks the
    // default name. `Fixture` attaches by itself and would come too early.
    QVERIFY(QDir(dir.path()).mkdir("Proyectos"));
    for (const char *taken : {"Proyecto Nuevo.log", "Proyecto Nuevo (2).log"}) {
        QFile file(dir.filePath(QStringLiteral("Proyectos/") + taken));
        // Opening for writing is enough to create the file. An empty one takes the name just as a
        // real project does.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    Station station(TestStationOptions(dir, new FakeLine));
    ScriptedHost host(station);
    host.attach();
    const QString third =
        QDir::toNativeSeparators(dir.filePath("Proyectos/Proyecto Nuevo (3).log"));
    QCOMPARE(station.project().projectFileName(), third);
    // Until now "(3)" was a name with no file. This save writes it, so the New below has to move
    // on to "(4)".
    QVERIFY(station.project().actSaveExecute());
    station.project().actNewExecute(); // saved: no question
    QCOMPARE(station.project().projectFileName(),
             QDir::toNativeSeparators(dir.filePath("Proyectos/Proyecto Nuevo (4).log")));
}

void tst_Station::aMissingDocumentsFolderIsMadeForTheProjects()
{
    Fixture f;
    // Three levels are missing, `home`, `Documents` and `Proyectos`, so making just the last
    // folder would fail.
    const QString folder = f.dir.filePath("home/Documents/Proyectos");
    f.project().SetDefaultProject(folder);
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(f.project().projectFileName(),
             QDir::toNativeSeparators(folder + QStringLiteral("/Proyecto Nuevo.log")));
    QVERIFY(f.project().actSaveExecute());
}

void tst_Station::aSaveKeepsThePeriodsRunning()
{
    Fixture f;
    // Ta is set well above the length of the test, so no storage period runs out while it waits
    // and the remaining time only goes down.
    f.acq().setPeriods({0, 0, 1, 0, 0, 30}); // Ta 30 s
    f.scanAndRun();
    // After 300 ms about 29700 ms of the 30000 are left. The checks below ask for less than 29800,
    // which leaves some 100 ms for a coarse timer, while a restarted one would show close to
    // 30000.
    QTest::qWait(300);
    QVERIFY(f.project().actSaveExecute());
    QVERIFY(f.idle());
    // Restarted, they would be back at their whole period.
    QVERIFY(f.acq().TimerTa().remainingTime() < 30000 - 200);
    // The autosave period is 600000 ms, ten minutes, and the same margin is used.
    QVERIFY(f.acq().TimerAutoSave().remainingTime() < 600000 - 200);
    QCOMPARE(f.storedRows(), 2); // the restart polled at once and stored a row
}

// An autosave comes with nobody at the screen. Had the polling waited for its error box to be
// closed, the logging would have stood still until then.
void tst_Station::aFailedAutosaveRestartsBeforeItsBox()
{
    Fixture f;
    f.scanAndRun();
    f.host.saveName = f.dir.filePath("gone/Horno.log");
    QVERIFY(!f.project().actSaveAsExecute()); // the failing name is the project's now
    // Set after the failed Save As, so it runs for the autosave's box alone and checks the
    // acquisition at that moment.
    f.host.onError = [&f] { QVERIFY(f.acq().running()); };
    f.project().TimerAutoSaveTimer();
    QCOMPARE(f.host.errors().size(), 1); // the Save As; the autosave's box comes later
    QVERIFY(f.acq().running());
    // The second error is shown from the event loop, once the timer's handler has returned.
    QVERIFY(waitUntil([&f] { return f.host.errors().size() == 2; }));
    QVERIFY(f.acq().TimerAutoSave().isActive());
}

void tst_Station::aFailedOpenKeepsTheProgramsSettings()
{
    Fixture f;
    // Starts from the values in force and changes three of them, none of which an open that fails
    // may touch.
    AcquisitionValues mine = f.acq().settings();
    mine.Periods = {0, 0, 5, 0, 2, 0};
    mine.Alarm = true;
    mine.Port = QStringLiteral("COM3");
    f.acq().setSettings(mine);
    // Neither file of this project exists, so the open fails with nothing read.
    f.project().openProject(f.dir.filePath("no/such/horno.log"));
    QCOMPARE(f.host.errors().size(), 1);
    const AcquisitionValues after = f.acq().settings();
    QCOMPARE(after.Port, mine.Port);
    QCOMPARE(after.Alarm, true);
    QCOMPARE(TsMs(after.Periods), 5000);
    QCOMPARE(TaMs(after.Periods), 120000);
    // The timer must still run at 2 min as well: values kept in the settings while the timer had
    // changed would store rows at the wrong pace.
    QCOMPARE(f.acq().TimerTa().interval(), 120000);
}

void tst_Station::aProjectSavedByAnotherCopyIsNotSavedOver()
{
    Fixture first;
    first.scanAndRun();
    // A folder of its own, outside those of both stations, as two copies would share one.
    QTemporaryDir shared;
    const QString name = QDir::toNativeSeparators(shared.filePath("Horno.log"));
    first.host.saveName = name;
    QVERIFY(first.project().actSaveAsExecute());
    QFile grid(name);
    QVERIFY(grid.open(QIODevice::ReadOnly));
    // The bytes as the first copy wrote them, to show later that the refused save did not touch
    // them.
    const QByteArray saved = grid.readAll();
    grid.close();

    Fixture second; // from another folder
    second.host.saveName = name;
    // Refused although the host agrees to replace an existing project: the other copy's hold on
    // the name counts for more than the operator's answer. The process in the message is this one,
    // because both stations live in the test.
    QVERIFY(!second.project().actSaveAsExecute());
    // It names the copy that holds it.
    QCOMPARE(second.host.errors(),
             QStringList{"El proyecto " + name +
                         " está en uso por otro Kelvimon: " + first.station.settingsFileName() +
                         " (proceso " + QString::number(QCoreApplication::applicationPid()) + ")"});
    QVERIFY(grid.open(QIODevice::ReadOnly));
    QCOMPARE(grid.readAll(), saved);
}

void tst_Station::aNameAnotherCopyHoldsIsNeverThisCopysProject()
{
    // Two copies from two folders, one projects folder.
    Fixture first;
    // `first` is built earlier and so has the default name in its own projects folder before the
    // second one is sent there.
    Fixture second;
    const QString folder = first.station.projectsFolder();
    second.project().SetDefaultProject(folder);
    const QString held = first.project().projectFileName();
    QCOMPARE(held, QDir::toNativeSeparators(folder + "/Proyecto Nuevo.log"));
    // No file exists under either name yet. The second copy moves on to "(2)" only because the
    // first one holds the plain name.
    QCOMPARE(second.project().projectFileName(),
             QDir::toNativeSeparators(folder + "/Proyecto Nuevo (2).log"));
    // Without the process part that ends the message; the checks below compare the beginning only.
    const QString inUse = "El proyecto " + held +
                          " está en uso por otro Kelvimon: " + first.station.settingsFileName();

    // Held before anything is saved: neither opened nor saved over by the other.
    second.scanAndRun();
    second.project().openProject(held);
    QCOMPARE(second.host.errors().size(), 1);
    QVERIFY2(second.host.errors().first().startsWith(inUse), qPrintable(second.host.errors()[0]));
    QVERIFY(second.acq().running()); // nothing changed
    second.host.saveName = held;
    QVERIFY(!second.project().actSaveAsExecute());
    QCOMPARE(second.host.errors().size(), 2);
    QVERIFY(second.host.errors().last().startsWith(inUse));
    // A Save As that was refused leaves the project under the name it had, so its next save still
    // goes to its own files.
    QCOMPARE(second.project().projectFileName(),
             QDir::toNativeSeparators(folder + "/Proyecto Nuevo (2).log"));
    // The hold is on the name, not on a saved file: nothing has been written there by either copy.
    QVERIFY(!QFile::exists(held));

    // Once the first copy has another project, its old name is free.
    first.project().actNewExecute();
    // A copy's own hold does not make the name taken for itself, so New gives it the same name
    // again. It takes a project of another name to let go.
    QCOMPARE(first.project().projectFileName(),
             QDir::toNativeSeparators(folder + "/Proyecto Nuevo.log"));
    first.host.saveName = QDir::toNativeSeparators(folder + "/Horno.log");
    QVERIFY(first.project().actSaveAsExecute());
    // The host still answers with `held` from the refused attempt, and this time it goes through.
    QVERIFY(second.project().actSaveAsExecute());
    QCOMPARE(second.project().projectFileName(), held);
    QVERIFY(QFile::exists(held));
}

void tst_Station::aSaveGoesBesideAFileThatChangedOnDisk_data()
{
    QTest::addColumn<QString>("changed");
    // The first two cases change a file that the station had saved itself. In the last one the
    // project was never saved, and a file turns up where it was about to write.
    QTest::newRow("grid file rewritten") << ".log";
    QTest::newRow("settings file rewritten") << ".INI";
    QTest::newRow("grid file made where none was") << "new";
}

void tst_Station::aSaveGoesBesideAFileThatChangedOnDisk()
{
    QFETCH(QString, changed);
    Fixture f;
    f.scanAndRun();
    const QString name = f.project().projectFileName();
    if (changed != "new") {
        QVERIFY(f.project().actSaveExecute());
        // A row that the saved files do not hold, so the save below has something new to keep.
        f.storeRow();
    }
    // Another program (or a copy of an older version) writes there meanwhile.
    const QString other = changed == ".INI" ? ProjectSettingsFileOf(name) : GridFileOf(name);
    const QByteArray theirs = "67,2\r\n0,0,Nro\r\n0,1,1\r\n0,2,2\r\n0,3,3\r\n";
    {
        // Closed at the end of this block, so the foreign bytes are on disk before the station
        // saves.
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(theirs);
    }
    // The name without its extension, then the first free number: "Proyecto Nuevo.log" becomes
    // "Proyecto Nuevo (2).log".
    const QString beside = WithExtension(name, QString()) + " (2).log";
    // A success for the caller: the rows are stored, though beside the file that was found changed
    // and not over it.
    QVERIFY(f.project().actSaveExecute());
    QCOMPARE(f.project().projectFileName(), beside);
    QFile file(other);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), theirs);
    RegisterGrid grid;
    QCOMPARE(LoadGridFile(grid, GridFileOf(beside)), QString());
    // The new file holds the whole grid, not just the rows added since the last save.
    QCOMPARE(grid.rowCount(), f.station.grid().rowCount());
    QVERIFY(QFile::exists(ProjectSettingsFileOf(beside)));
    // Said once the program runs, naming both.
    QVERIFY(waitUntil([&f] { return !f.host.errors().isEmpty(); }));
    QCOMPARE(f.host.errors(), QStringList{"El proyecto " + name +
                                          " cambió en el disco desde que este Kelvimon lo leyó o "
                                          "guardó; se guardó como " +
                                          beside});
    // Its own from then on: the next save goes there, saying nothing.
    f.storeRow();
    QVERIFY(f.project().actSaveExecute());
    QCOMPARE(f.project().projectFileName(), beside);
    // Messages are shown from the event loop, so it gets a moment to bring up a second one before
    // they are counted.
    QTest::qWait(20);
    QCOMPARE(f.host.errors().size(), 1);
}

void tst_Station::anUnreadableSettingsFileIsShownAndKept_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("shown"); // before the file's path
    // Opening a FIFO to read can wait for ever for a writer, and reading from `/dev/zero` never
    // comes to an end. A start that took either for a normal file would hang, so both must be
    // turned down before any content is read.
    QTest::newRow("FIFO") << "fifo"
                          << "Cannot open file ";
    QTest::newRow("link to /dev/zero") << "zero"
                                       << "Cannot open file ";
    QTest::newRow("100 MB") << "large"
                            << "Archivo de configuración no válido ";
}

void tst_Station::anUnreadableSettingsFileIsShownAndKept()
{
    QFETCH(QString, kind);
    QFETCH(QString, shown);
    Fixture f;
    const QString settings = f.station.settingsFileName();
    if (kind == "fifo") {
        QVERIFY(::mkfifo(QFile::encodeName(settings).constData(), 0644) == 0);
    } else if (kind == "zero") {
        QVERIFY(QFile::link("/dev/zero", settings));
    } else {
        QFile big(settings);
        QVERIFY(big.open(QIODevice::WriteOnly));
        // 100 shifted by 20 bits is 104857600 bytes, far beyond what the program accepts for a
        // settings file.
        QVERIFY(big.resize(qint64(100) << 20));
    }
    const QFileInfo before(settings);
    const SettingsValues values = f.station.loadSettings();
    // One minute is the default for Ts, so the program can run even though its file told it
    // nothing.
    QCOMPARE(TsMs(values.Periods), 60000); // on the defaults, and told so
    QVERIFY(f.host.errors().isEmpty());    // not before the program runs
    QVERIFY(waitUntil([&f] { return !f.host.errors().isEmpty(); }));
    QCOMPARE(f.host.errors(), QStringList{shown + settings});
    const QFileInfo after(settings);
    // The operator's file is not to be replaced: a fresh settings file in its place would turn the
    // FIFO or the link into a plain file.
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.isFile(), before.isFile());
    QCOMPARE(after.lastModified(), before.lastModified());
}

void tst_Station::exportAsksThenWritesAndResumes()
{
    Fixture f;
    f.scanAndRun();
    const QString workbook = f.project().workbookFileName();

    // `confirmed` is false until a test sets it, so this first export is turned down and must
    // leave no workbook.
    f.station.output().actExportExecute(); // declined
    QCOMPARE(f.host.asked.size(), 1);
    QVERIFY(!QFile::exists(workbook));

    f.host.confirmed = true;
    f.station.output().actExportExecute();
    QVERIFY2(f.host.errors().isEmpty(), qPrintable(f.host.errors().join(" | ")));
    QVERIFY(QFile::exists(workbook));
    QVERIFY(f.acq().running());
    QVERIFY(f.idle());
    QCOMPARE(f.storedRows(), 2); // the restart polls at once and stores a row

    // A folder where the workbook should go: the error is shown, the logging goes on.
    QVERIFY(QFile::remove(workbook));
    QVERIFY(QDir().mkdir(workbook));
    f.station.output().actExportExecute();
    QCOMPARE(f.host.errors().size(), 1);
    QVERIFY(f.acq().running());
}

// Reads a settings file under a port given for the run, edits the settings and writes them back,
// then reads the file itself to see what was kept.
void tst_Station::settingsFileRoundTrip()
{
    QTemporaryDir dir;
    {
        QFile file(dir.filePath("kelvimon.INI"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The speed 4800 is not one the program offers, so it is read as an empty text. COM7 gives
        // way to the port set in the options.
        file.write("[Puerto Serie]\r\nBaudrate=4800\r\nPuerto=COM7\r\n[Alarma]\r\nEstado=1\r\n");
    }
    StationOptions options = TestStationOptions(dir, new FakeLine);
    options.portOverride = QStringLiteral("/tmp/pty-of-the-test");
    Station station(std::move(options));
    HeadlessHost host(station);
    host.attach();
    const SettingsValues read = station.loadSettings();
    QCOMPARE(read.Port, QStringLiteral("/tmp/pty-of-the-test"));
    QCOMPARE(station.acquisition().settings().Port, QStringLiteral("/tmp/pty-of-the-test"));
    QCOMPARE(station.acquisition().settings().Baud, QString()); // not a speed of the list
    QVERIFY(station.acquisition().settings().Alarm);

    AcquisitionValues edited = station.acquisition().settings();
    edited.Baud = QStringLiteral("19200");
    // All zero would mean a timer with no pause at all. The station raises both periods to one
    // second, which the two intervals at the end show as 1000 ms.
    edited.Periods = {0, 0, 0, 0, 0, 0}; // checked on the way in
    station.acquisition().setSettings(edited);
    QVERIFY(station.saveSettings(QRect(10, 20, 700, 500), {}).isEmpty());
    const ProfileFile file(dir.filePath("kelvimon.INI"));
    // The override has replaced COM7 in the file. It may, because it does not lead to a
    // pseudo-terminal; the next test has the ports that are not kept.
    QCOMPARE(file.readString("Puerto Serie", "Puerto", ""), QStringLiteral("/tmp/pty-of-the-test"));
    QCOMPARE(file.readString("Puerto Serie", "Baudrate", ""), QStringLiteral("19200"));
    QCOMPARE(file.readInteger("General", "Width", 0), 700);
    QCOMPARE(station.acquisition().TimerTs().interval(), 1000);
    QCOMPARE(station.acquisition().TimerTa().interval(), 1000);
}

// `saved` is what the file must name after the run: a lasting port replaces COM7, while a
// pseudo-terminal, named directly or through a link, leaves COM7 as it was.
void tst_Station::aPseudoTerminalIsKeptOnlyForItsRun_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("saved");
    QTest::newRow("a serial port") << "/dev/ttyUSB1"
                                   << "/dev/ttyUSB1";
    QTest::newRow("a pseudo-terminal") << "/dev/pts/7"
                                       << "COM7";
    QTest::newRow("a link to a pseudo-terminal") << "link"
                                                 << "COM7";
}

void tst_Station::aPseudoTerminalIsKeptOnlyForItsRun()
{
    QFETCH(QString, port);
    QFETCH(QString, saved);
    QTemporaryDir dir;
    {
        QFile file(dir.filePath("kelvimon.INI"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Puerto Serie]\r\nPuerto=COM7\r\n");
    }
    // Only the link case needs a real pseudo-terminal, because a link must have something to lead
    // to. The others leave `master` at -1, which the guard below does not close.
    const int master = port == "link" ? posix_openpt(O_RDWR | O_NOCTTY) : -1;
    // The master stays open until the test returns, by a skip or a failed check too: once it is
    // closed, its entry in `/dev/pts` goes and the link would point at nothing.
    const auto closeMaster = qScopeGuard([master] {
        if (master >= 0) {
            ::close(master);
        }
    });
    if (port == "link") {
        // The slave side has to be granted and unlocked before it can be opened. A machine that
        // allows none of this skips the case instead of failing it.
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || !ptsname(master)) {
            QSKIP("this machine cannot make a pseudo-terminal");
        }
        port = dir.filePath("ttyV0"); // as socat names its links
        // `ptsname` hands out a buffer of the C library that a later call may overwrite, so its
        // text is copied at once.
        QVERIFY(QFile::link(QString::fromLocal8Bit(ptsname(master)), port));
    }
    StationOptions options = TestStationOptions(dir, new FakeLine);
    options.portOverride = port;
    Station station(std::move(options));
    HeadlessHost host(station);
    host.attach();
    QCOMPARE(station.loadSettings().Port, port); // used for the run all the same
    QCOMPARE(station.saveSettings(QRect(0, 0, 600, 450), {}), QString());
    ControllerTable table;
    // Read from the file with a table of its own, past the station, whose settings still name the
    // port of this run.
    QCOMPARE(ReadSettings(ProfileFile(station.settingsFileName()), table).Port, saved);
}

void tst_Station::storedRowsWaitInTheJournalUntilASaveHoldsThem()
{
    Fixture f;
    f.scanAndRun();
    f.storeRow();
    QList<JournalProject> pending = f.journalAtNextStart();
    QCOMPARE(pending.size(), 1);
    QCOMPARE(pending.first().path, f.project().projectFileName());
    // One row from the start and one from `storeRow`; no save has been made, so the journal has
    // both.
    QCOMPARE(pending.first().rows.size(), 2);
    QCOMPARE(pending.first().rows.last().number, 2); // the grid's own numbering
    QCOMPARE(pending.first().settings.controllers.size(), 1);
    QCOMPARE(pending.first().settings.controllers.first().entry.Address, 3);

    // Saved under another name: the rows the save holds leave, the restart's row stays.
    f.host.saveName = f.dir.filePath("Horno.log");
    // The save pauses the polling with rows 1 and 2 in the grid. When it resumes, a cycle stores
    // row 3, which is in no saved file.
    QVERIFY(f.project().actSaveAsExecute());
    QVERIFY(f.idle());
    QCOMPARE(f.storedRows(), 3);
    // Read once the cycle has ended. `savedRows` is then 2, and the one row left is number 3, so a
    // recovery knows where to join it to the saved grid.
    pending = f.journalAtNextStart();
    QCOMPARE(pending.size(), 1);
    QCOMPARE(pending.first().path, QDir::toNativeSeparators(f.dir.filePath("Horno.log")));
    QVERIFY(pending.first().saved);
    QCOMPARE(pending.first().savedRows, 2);
    QCOMPARE(pending.first().rows.size(), 1);
    QCOMPARE(pending.first().rows.first().number, 3);
}

void tst_Station::rowsTheOperatorChoseNotToSaveLeaveTheJournal()
{
    Fixture f;
    f.scanAndRun();
    f.host.answer = ProjectHost::Answer::No;
    // The operator answers No, so the rows are dropped from the grid with no file written. The
    // journal must forget them in the same step.
    f.project().actNewExecute();
    QCOMPARE(f.storedRows(), 0);
    // A "No" that came back at the next start would undo what the operator chose.
    QVERIFY(f.journalAtNextStart().isEmpty());
}

void tst_Station::theStartRecoversTheRowsAndTellsOnceRunning()
{
    Fixture killed;
    killed.scanAndRun();
    killed.storeRow();
    killed.acq().stop(); // and nothing more of it reaches the disk, as after a kill
    const QString name = killed.project().projectFileName();

    // A second station on the same folder, and so on the same journal and projects, as the next
    // start of the program would be.
    Station station(TestStationOptions(killed.dir, new FakeLine));
    ScriptedHost host(station);
    host.attach();
    // The text comes back to the caller at once, and the same text is shown later in a box.
    const QStringList told = station.recoverJournal();
    QCOMPARE(told, QStringList{"Se recuperaron 2 filas de " + name});
    QVERIFY(host.errors().isEmpty()); // the box waits until the program runs
    QVERIFY(waitUntil([&host] { return !host.errors().isEmpty(); }));
    QCOMPARE(host.errors(), told);

    RegisterGrid grid;
    QCOMPARE(LoadGridFile(grid, GridFileOf(name)), QString());
    // Both rows are in the file: the one from the start and the one added after it.
    QCOMPARE(grid.rowCount() - 2, 2);
    QVERIFY(QFile::exists(ProjectSettingsFileOf(name)));
    // The program goes on with a project of its own, and a second start finds nothing.
    QCOMPARE(station.project().projectFileName(),
             QDir::toNativeSeparators(killed.dir.filePath("Proyectos/Proyecto Nuevo (2).log")));
    // The rows leave the journal once they are saved. Otherwise each start would recover them
    // again under another free name.
    QVERIFY(station.recoverJournal().isEmpty());
}

void tst_Station::anUnwritableJournalIsShownOnceAndTheLoggingGoesOn()
{
    // A folder cannot be opened for writing as a file, so taking down a row fails from the first
    // one on.
    Fixture f;
    // A folder where the journal should be.
    QVERIFY(QDir().mkdir(f.station.journalFileName()));
    f.scanAndRun();
    f.storeRow();
    f.storeRow();
    QVERIFY(f.acq().running());
    QVERIFY(waitUntil([&f] { return !f.host.errors().isEmpty(); }));
    // Three rows met the same failure. The extra time would let a second box appear, and there
    // must be just one.
    QTest::qWait(20);
    QCOMPARE(f.host.errors().size(), 1);
    QVERIFY(f.host.errors().first().startsWith("No se puede escribir el diario "));
    // The grid does not depend on the journal: the start's row and the two added ones are all
    // there.
    QCOMPARE(f.storedRows(), 3);
}

void tst_Station::theStartReadsTheSettingsThenOpensThePort_data()
{
    // An empty text means the sound loads; any other is the reason given by the face.
    QTest::addColumn<QString>("soundFails");
    QTest::newRow("sound loads") << QString();
    QTest::newRow("sound missing") << QStringLiteral("No such file or directory");
}

void tst_Station::theStartReadsTheSettingsThenOpensThePort()
{
    QFETCH(QString, soundFails);
    QTemporaryDir dir;
    {
        QFile file(dir.filePath("kelvimon.INI"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\r\nLeft=40\r\nTop=50\r\nWidth=800\r\n"
                   "[Puerto Serie]\r\nBaudrate=19200\r\nPuerto=COM7\r\n"
                   "[Ctrl_3]\r\nName=Horno\r\n");
    }
    // The station gets this pointer through its options. The test keeps a copy of it to ask the
    // line later which port and speed it was opened with.
    auto *line = new FakeLine;
    line->setPorts(QStringList{"COM3", "COM7"});
    Station station(TestStationOptions(dir, line));
    ScriptedHost host(station);
    host.attach();
    // Given the host's own list, so the calls to the window and those to the host are noted in a
    // single order.
    Face face(host.events);
    face.soundFails = soundFails;
    // Not zero, so that the counter found at 0 afterwards shows that the start cleared it.
    station.link().RxOk = 5;

    station.start(face);
    // Named, placed from the file, the settings shown, the port opened (its refresh), the sound
    // loaded and, when it could be, the status shown.
    QStringList order{"caption", "place", "settings", "refresh", "sound"};
    // A sound that fails leaves out the last refresh and nothing else: the window is placed and
    // the port opened all the same.
    if (soundFails.isEmpty()) {
        order << "refresh";
    }
    QCOMPARE(host.events, order);
    QCOMPARE(host.caption, MainCaption(station.project().projectFileName()));
    QCOMPARE(face.placed.Left, 40);
    QCOMPARE(face.placed.Width, 800);
    QCOMPARE(face.ports, (QStringList{"COM3", "COM7"}));
    QCOMPARE(face.shown.Port, QStringLiteral("COM7"));
    QCOMPARE(face.shown.Baud, QStringLiteral("19200"));
    QCOMPARE(station.table()[3].Name, QStringLiteral("Horno"));
    // The port and speed of the file reach the line itself, not only the window: the settings are
    // read before the port is opened.
    QCOMPARE(line->openedPort(), QStringLiteral("COM7"));
    QCOMPARE(line->openedBaud(), 19200);
    QCOMPARE(station.link().RxOk, 0);
    // A fresh grid: the heading and the last row, with nothing stored.
    QCOMPARE(station.grid().rowCount(), 2);
    QCOMPARE(face.soundPath, station.soundFileName());
    // Its boxes once the loop runs: over the window shown.
    QVERIFY(host.errors().isEmpty());
    // Waits in both cases: for the box to come up when the sound failed, and to see that none does
    // when it loaded.
    QTest::qWait(20);
    if (soundFails.isEmpty()) {
        QVERIFY(host.errors().isEmpty());
    } else {
        QCOMPARE(host.errors(),
                 QStringList{"Cannot open file " + station.soundFileName() + ": " + soundFails});
    }
}

// A killed run's rows saved under the default name: the program goes on with a free one, and
// that is the name it shows.
void tst_Station::theStartRecoversTheJournalBeforeItNamesTheProject()
{
    Fixture killed;
    killed.scanAndRun();
    killed.acq().stop();
    const QString name = killed.project().projectFileName();

    Station station(TestStationOptions(killed.dir, new FakeLine));
    ScriptedHost host(station);
    host.attach();
    QStringList recoveredFirst;
    // Copies the list as it stands when the signal comes. A caption or a window placed before the
    // recovery would be in that copy.
    connect(&station, &Station::journalRecovered, &station, [&] { recoveredFirst = host.events; });
    Face face(host.events);
    station.start(face);
    QVERIFY(recoveredFirst.isEmpty()); // before anything was shown
    // The killed run never saved, so this file can only come from the recovery.
    QVERIFY(QFile::exists(GridFileOf(name)));
    // That file now takes the default name. Had the project been named first, the caption would
    // show a name that the recovery then used for the old rows.
    QCOMPARE(host.caption, MainCaption(QDir::toNativeSeparators(
                               killed.dir.filePath("Proyectos/Proyecto Nuevo (2).log"))));
}

void tst_Station::theShutdownEndsTheTransactionThenSavesThenWritesTheSettings()
{
    Fixture f;
    f.scanAndRun();
    // The late reply keeps a request open, so the shutdown meets a cycle that is half done.
    f.controllers.delayMs = 60; // the reply of the next request is on its way
    // Runs at once up to its first wait and is kept here without being awaited, so the test goes
    // on while the reply is still due.
    QCoro::Task<> cycle = f.acq().PollCycle();
    QVERIFY(f.acq().cycling());
    // Taken with the request already sent and its row not yet stored: neither number may grow from
    // here on.
    const qsizetype sent = f.line->sent().size();
    const int rows = f.storedRows();
    Face face(f.host.events);
    // Both start at the value that fails the test, so a callback that never ran would be noticed.
    bool savedBeforeBoxes = true;
    bool runningAtBoxes = true;
    face.onBoxesClosed = [&] {
        // Looks for the project's file as the boxes are closed: it must not be there yet, while
        // the acquisition has already stopped.
        savedBeforeBoxes = QFile::exists(f.project().gridFileName());
        runningAtBoxes = f.acq().running();
    };

    const QStringList errors = f.station.shutdown(face);
    QVERIFY(errors.isEmpty());
    QVERIFY(!runningAtBoxes);
    QVERIFY(!savedBeforeBoxes); // nobody is asked anything while it saves
    QVERIFY(f.acq().ProjectSaved);
    RegisterGrid saved;
    QCOMPARE(LoadGridFile(saved, f.project().gridFileName()), QString());
    // The saved file has the rows stored before the shutdown, and none from the cycle that was cut
    // short.
    QCOMPARE(saved.rowCount() - 2, rows);
    const ProfileFile settings(f.station.settingsFileName());
    // The place comes from the face: `mainOuterPlace` gives a width of 800 at 40 from the left.
    QCOMPARE(settings.readInteger("General", "Width", 0), 800);
    QCOMPARE(settings.readInteger("General", "Left", 0), 40);
    QCOMPARE(settings.readInteger("Ctrl_3", "Address ", NoValue), 3);

    // The request under way went unanswered, and nothing more went out or was stored.
    QVERIFY(waitUntil([&f] { return !f.acq().cycling(); }, 5000));
    // A moment more for the event loop, so that a late reply or a restarted timer would show up in
    // the two counts below.
    QTest::qWait(10);
    QCOMPARE(f.line->sent().size(), sent);
    QCOMPARE(f.storedRows(), rows);
}

// Runs under a QCoreApplication, without any display. The tests still need its event loop for the
// timers, the coroutines and the boxes that are shown later.
QTEST_GUILESS_MAIN(tst_Station)
#include "tst_Station.moc"
