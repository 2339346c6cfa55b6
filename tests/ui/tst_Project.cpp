/*
 * Drives the main window through New, Open, Save, Save As, closing and termination, then checks
 * the files, the dialogs shown and what the window is left doing. Answers are scripted: a test
 * queues buttons and file names in the fixture's dialogs before it triggers a command, and
 * afterwards reads back what was shown. Most tests first scan simulated controllers and start a
 * run, because that gives an unsaved row to lose. sync() and settle() come between a command and
 * its checks, since a restarted acquisition polls once more. The helpers at the top write project
 * files by hand, so opening is tested without relying on saving.
 */
#include "MainFixture.h"
#include "Sync.h"
#include "acquisition/RegisterGrid.h"
#include "acquisition/RowStore.h"
#include "bus/BusMaster.h"
#include "ui/ChartView.h"
#include "ui/Scan.h"
#include "ui/StatusPanels.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>

namespace {

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same to
// the callers.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The folder must exist already, since QFile creates no folders. A failed open marks the running
// test as failed but returns from this helper only. The file is closed on return, so the window
// can open it at once.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A grid file by hand: the 67 headings, then `cells` ("col,row,text" lines), R = `rows`.
QByteArray gridFile(int rows, const QList<QByteArray> &cells)
{
    // `rows` counts the heading row and one spare row besides the readings: an empty grid has 2
    // rows and each stored row adds one, so two readings need 4.
    QByteArray out = "67," + QByteArray::number(rows) + "\r\n";
    for (int i = 0; i < GridHeadings.size(); ++i) {
        // Headings go in as row 0 in the same "col,row,text" form as the cells, in Latin-1 like
        // the settings file.
        out += QByteArray::number(i) + ",0," + GridHeadings[i].toLatin1() + "\r\n";
    }
    for (const QByteArray &cell : cells) {
        out += cell + "\r\n";
    }
    return out;
}

// The settings of a project with controller 3 ("Horno", red, temperature plotted).
const QByteArray Controller3 = "[Ctrl_3]\r\nEnable =1\r\nConnect =1\r\nAddress =3\r\n"
                               "Name =Horno\r\nColor Temp =255\r\nColor SetPoint_1 =0\r\n"
                               "Graphic Temp =1\r\nGraphic SetPoint_1 =0\r\nTop =0\r\nLeft =0\r\n";

// A project of two rows of controller 3 at 20 and 150, in `folder`; its ".log" path.
QString twoRowProject(const QString &folder)
{
    const QString log = folder + "/horno.log";
    // Columns 1 and 2 hold date and time. Controller 3 has its temperature in column 7 and its
    // set-point in column 8; controller 5's temperature is in column 11, so address a reads from
    // column 2a + 1.
    writeFile(log, gridFile(4, {"1,1,19/12/2026", "2,1,14:22:05", "7,1,20", "8,1,30",
                                "1,2,19/12/2026", "2,2,14:23:05", "7,2,150", "8,2,30"}));
    // The settings file pairs with the log by its base name. Its values differ from those of a
    // fresh start, so a test can tell what was taken over: Ts 2 minutes instead of 1, 7 good
    // replies instead of 0, and a port and speed that must be ignored. \xED is the Latin-1 "í".
    writeFile(folder + "/horno.INI",
              Controller3 + "[Per\xEDodo Muestreo]\r\nMinutos Ts=2\r\n[Respuestas]\r\nRxOk=7\r\n"
                            "[Puerto Serie]\r\nPuerto=COM9\r\nBaudrate=2400\r\n");
    // The path has forward slashes; tests that compare it with the window's project name convert
    // it with toNativeSeparators first.
    return log;
}

// True while even one of the three signs of a running command is left: an override cursor, a
// disabled central widget or a disabled menu bar. `!busy(m)` therefore proves that all three were
// restored, also after a failure.
bool busy(TfmMain &m)
{
    return QApplication::overrideCursor() != nullptr || !m.centralWidget()->isEnabled() ||
           !m.menuBar()->isEnabled();
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table for its
// namesake, which then runs once per row.
class tst_Project : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void saveRightAfterStartUpAsksNothing();
    void stateAfterEachCommand_data();
    void stateAfterEachCommand();
    void saveQuestionAnswers_data();
    void saveQuestionAnswers();
    void openRestoresTheProjectForViewing();
    void openWithoutItsSettingsFile();
    void closeQuestion_data();
    void closeQuestion();
    void refusedSettingsWriteLeavesAStoppedAcquisition();
    void saveAsOntoAnExistingProject_data();
    void saveAsOntoAnExistingProject();
    void failedSaveKeepsLogging();
    void failedOpenLeavesAUsableWindow_data();
    void failedOpenLeavesAUsableWindow();
    void terminationSavesUnsavedData();
    void terminationDuringAPollStoresNoRowAfterTheSave();
    void readOutOfAClickedPoint();
};

// Qt Test calls this after each test function and after each row of a table, also when the test
// failed.
void tst_Project::cleanup()
{
    // A shut-down tells every event loop to end, those that start later too, until the
    // application's own loop runs again: it runs once here, so the next test's waits wait.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    // The quit is queued before the loop starts, so this returns once the loop has handled it
    // instead of blocking.
    QCoreApplication::exec();
}

// The default project has a name from the start but no file yet. Save must write straight to that
// name, with no file dialog and no message.
void tst_Project::saveRightAfterStartUpAsksNothing()
{
    MainFixture f;
    TfmMain &m = *f.main;
    const QString folder = f.dir.filePath("Proyectos");
    // Saving does not create a missing folder, so start-up must have made this one.
    QVERIFY(QDir(folder).exists());
    QCOMPARE(m.projectFileName(), QDir::toNativeSeparators(folder + "/Proyecto Nuevo.log"));
    m.actSave->trigger();
    QVERIFY(settle(m));
    QCOMPARE(f.dialogs.texts(), QStringList());
    QVERIFY(QFile::exists(folder + "/Proyecto Nuevo.log"));
    QVERIFY(QFile::exists(folder + "/Proyecto Nuevo.INI"));
    QVERIFY(m.acquisition().ProjectSaved);
    QCOMPARE(m.chart().title(), QStringLiteral("Proyecto Nuevo.log"));
    // The next Open dialog starts from the project just saved.
    QCOMPARE(m.project().openDialogFileName(), m.projectFileName());
    QVERIFY(!busy(m));
}

// The "start-up" row has an empty command and no controllers. The other rows issue their command
// while an acquisition runs with unsaved data. Open leaves both Scan and Run disabled, because an
// opened project is only for viewing.
void tst_Project::stateAfterEachCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("scanEnabled");
    QTest::addColumn<bool>("runActive");
    QTest::addColumn<bool>("runEnabled");
    QTest::addColumn<int>("windows");
    QTest::addColumn<bool>("saved");
    QTest::newRow("start-up") << "" << true << false << false << 0 << true;
    QTest::newRow("New") << "New" << true << false << false << 0 << true;
    QTest::newRow("Open") << "Open" << false << false << false << 1 << false;
    // The restart polls at once and stores a row: unsaved again.
    QTest::newRow("Save") << "Save" << false << true << true << 1 << false;
    QTest::newRow("Save As cancelled") << "SaveAs" << false << true << true << 1 << false;
}

void tst_Project::stateAfterEachCommand()
{
    QFETCH(QString, command);
    MainFixture f;
    TfmMain &m = *f.main;
    Acquisition &acq = m.acquisition();
    if (!command.isEmpty()) {
        QVERIFY(f.scanOne());
        sync(m.clickRun());
        QVERIFY(acq.vrOnOff().Active());
    }
    // Taken before the command, to tell a restart (one more row, as after Save) from an
    // acquisition that was left alone (the same count, as after a cancelled Save As).
    const int rows = m.grid().rowCount();
    // Answers the question about unsaved changes that New and Open ask here.
    f.dialogs.buttons.enqueue(QMessageBox::No);
    if (command == "New") {
        m.actNew->trigger();
    } else if (command == "Open") {
        f.dialogs.fileNames.enqueue(twoRowProject(f.dir.path()));
        m.actOpen->trigger();
    } else if (command == "Save") {
        m.actSave->trigger();
        QVERIFY(settle(m));
        QCOMPARE(m.grid().rowCount(), rows + 1);
    } else if (command == "SaveAs") {
        // No file name is queued, which the save dialog reports as cancelled.
        m.actSaveAs->trigger();
        QVERIFY(settle(m));
        QCOMPARE(m.grid().rowCount(), rows);
    }
    QVERIFY(!acq.vrScan().Active());
    // QTEST compares with the named column of the current table row.
    QTEST(acq.vrScan().Enabled(), "scanEnabled");
    QTEST(acq.vrOnOff().Active(), "runActive");
    QTEST(acq.vrOnOff().Enabled(), "runEnabled");
    QFETCH(int, windows);
    QCOMPARE(m.controllerWindowList().size(), windows);
    QTEST(acq.ProjectSaved, "saved");
    // The sampling and the auto-save timer run exactly while the acquisition is active, whichever
    // command came last.
    QCOMPARE(acq.TimerTs().isActive(), acq.vrOnOff().Active());
    QCOMPARE(acq.TimerAutoSave().isActive(), acq.vrOnOff().Active());
}

void tst_Project::saveQuestionAnswers_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("savedAs");
    QTest::addColumn<bool>("renewed");
    QTest::newRow("Yes: Save As, then New") << int(QMessageBox::Yes) << true << true;
    QTest::newRow("No: New without saving") << int(QMessageBox::No) << false << true;
    QTest::newRow("Cancel: nothing changes") << int(QMessageBox::Cancel) << false << false;
}

// New is triggered over unsaved data, with each of the three answers in turn.
void tst_Project::saveQuestionAnswers()
{
    QFETCH(int, answer);
    QFETCH(bool, renewed);
    MainFixture f;
    TfmMain &m = *f.main;
    QVERIFY(f.scanOne());
    sync(m.clickRun());
    const QString before = m.projectFileName();
    const QString chosen = f.dir.filePath("datos/horno.log");
    // The target folder has to exist, or the save behind "Yes" would fail.
    QVERIFY(QDir().mkpath(f.dir.filePath("datos")));
    f.dialogs.buttons.enqueue(QMessageBox::StandardButton(answer));
    // Queued for all three answers although only "Yes" may use it: the file's existence then shows
    // whether a save took place.
    f.dialogs.fileNames.enqueue(chosen);
    m.actNew->trigger();

    // The question is the only message: a save that succeeds adds none.
    QCOMPARE(f.dialogs.shown.size(), 1);
    QCOMPARE(f.dialogs.shown[0].icon, Dialogs::Icon::Question);
    QCOMPARE(f.dialogs.shown[0].text, "Guarda Cambios en " + before);
    QTEST(QFile::exists(chosen), "savedAs");
    QCOMPARE(m.controllerWindowList().isEmpty(), renewed);
    QCOMPARE(m.acquisition().vrOnOff().Active(), !renewed);
    // New keeps the folder of the project that was current.
    const QString folder =
        QFile::exists(chosen) ? f.dir.filePath("datos") : f.dir.filePath("Proyectos");
    // "Yes" moves the project to datos, so the new one is datos/Proyecto Nuevo.log; "No" gives
    // Proyectos/Proyecto Nuevo.log; "Cancel" keeps the old name.
    QCOMPARE(m.projectFileName(),
             renewed ? QDir::toNativeSeparators(folder + "/Proyecto Nuevo.log") : before);
    if (renewed) {
        QCOMPARE(m.windowTitle(), "Kelvimon - v1.0.0.2  [" + m.projectFileName() + "]");
        QCOMPARE(m.chart().title(), QStringLiteral("Proyecto Nuevo.log"));
        QCOMPARE(m.grid().rowCount(), 2);
        QCOMPARE(m.chart().seriesCount(), 0);
        // The scan had counted a good reply, so 0 shows that New resets the link counters too.
        QCOMPARE(m.link().RxOk, 0);
    }
}

void tst_Project::openRestoresTheProjectForViewing()
{
    MainFixture f;
    TfmMain &m = *f.main;
    // Remembered before opening, to show later that the project's COM9 and 2400 baud did not
    // replace the port in use.
    const QString port = f.config().cbPorts->currentText();
    const QString baud = f.config().cbBaud->currentText();
    const QString log = twoRowProject(f.dir.path());
    f.dialogs.fileNames.enqueue(log);
    m.actOpen->trigger();

    QCOMPARE(f.dialogs.fileDialogs.size(), 1);
    QVERIFY(!f.dialogs.fileDialogs[0].save);
    QCOMPARE(f.dialogs.fileDialogs[0].dir,
             QDir::toNativeSeparators(f.dir.filePath("Proyectos/Proyecto Nuevo.log")));
    QCOMPARE(f.dialogs.fileDialogs[0].filter,
             QStringLiteral("Archivos LOG (*.log);;Todos los Archivos (*.*)"));
    // The progress window said what it was doing, and stays behind no longer.
    QCOMPARE(m.scan()->windowTitle(), QStringLiteral("Abriendo..."));
    QCOMPARE(m.scan()->lAction1->text(), QStringLiteral("Abriendo archivo"));
    QCOMPARE(m.scan()->lAction2->text(), QStringLiteral("Espere..."));
    QCOMPARE(m.scan()->StatusBar1->panelText(0), QDir::toNativeSeparators(log));

    QCOMPARE(f.dialogs.texts(), QStringList()); // nothing unsaved: no question
    QCOMPARE(m.projectFileName(), QDir::toNativeSeparators(log));
    QCOMPARE(m.windowTitle(), "Kelvimon - v1.0.0.2  [" + m.projectFileName() + "]");
    QCOMPARE(m.chart().title(), QStringLiteral("horno.log"));
    QCOMPARE(m.grid().rowCount(), 4);
    QCOMPARE(m.grid().cell(7, 2), QStringLiteral("150"));
    QVERIFY(!m.grid().isColumnHidden(7)); // plotted
    QVERIFY(m.grid().isColumnHidden(8));  // not plotted, still there
    // Column 3 belongs to controller 1, which this project does not have.
    QVERIFY(m.grid().isColumnHidden(3));
    QCOMPARE(m.grid().cell(8, 1), QStringLiteral("30"));

    const QList<TfmCtrl *> windows = m.controllerWindowList();
    QCOMPARE(windows.size(), 1);
    QCOMPARE(windows[0]->windowTitle(), QStringLiteral("Horno"));
    QCOMPARE(windows[0]->address(), 3);
    // The window shows stored data, so the controls that would change the controller or the
    // colours are off.
    QVERIFY(!windows[0]->bSet->isEnabled());
    QVERIFY(!windows[0]->pColorTemp->isEnabled());
    QVERIFY(!windows[0]->pColorSP1->isEnabled());

    const int temp = FindSeries(m.chart(), 3, Reading::Temperature);
    QCOMPARE(m.chart().pointCount(temp), 2);
    // Points follow the grid rows: index 0 is row 1 with 20, index 1 is row 2 with 150.
    QCOMPARE(m.chart().point(temp, 1).y(), 150.0);
    QCOMPARE(m.chart().leftAxisMaximum(), 190.0);
    // Not plotted, its readings stay in the grid only; ticked, it shows them.
    const int sp1 = FindSeries(m.chart(), 3, Reading::SetPoint1);
    QCOMPARE(m.chart().pointCount(sp1), 0);
    QTest::mouseClick(windows[0]->cbSP1, Qt::LeftButton);
    QCOMPARE(m.chart().pointCount(sp1), 2);
    QCOMPARE(m.chart().point(sp1, 0).y(), 30.0);
    // The set-point's 30 lies below the highest temperature, 150, so ticking it leaves the axis as
    // it was.
    QCOMPARE(m.chart().leftAxisMaximum(), 190.0);

    // "Minutos Ts=2" gives 2 x 60000 ms.
    QCOMPARE(m.acquisition().TimerTs().interval(), 120000);
    QCOMPARE(m.link().RxOk, 7);
    QCOMPARE(m.sbMain->panelText(3), QStringLiteral("RespOk: 7"));
    QCOMPARE(f.config().cbPorts->currentText(), port); // the project's port is not taken
    QCOMPARE(f.config().cbBaud->currentText(), baud);
    QVERIFY(!m.scan()->isVisible());
    QVERIFY(!busy(m));

    // New is the way out of viewing: it enables Scan again, which Open had disabled.
    m.actNew->trigger();
    QVERIFY(m.acquisition().vrScan().Enabled());
    QVERIFY(m.controllerWindowList().isEmpty());
}

void tst_Project::openWithoutItsSettingsFile()
{
    MainFixture f;
    TfmMain &m = *f.main;
    // Changes the periods first, so that the 60000 and 1800000 ms checked at the end show the
    // defaults being put back, not values left untouched.
    m.loadPeriods(0, 0, 10, 0, 5, 0);
    const QString log = twoRowProject(f.dir.path());
    QVERIFY(QFile::remove(f.dir.filePath("horno.INI")));
    f.dialogs.fileNames.enqueue(log);
    m.actOpen->trigger();
    QCOMPARE(f.dialogs.texts(), QStringList()); // every key takes its default, quietly
    QVERIFY(m.controllerWindowList().isEmpty());
    // The readings come from the log alone, so they load even though no controller is known.
    QCOMPARE(m.grid().rowCount(), 4);
    QCOMPARE(m.grid().cell(7, 2), QStringLiteral("150"));
    // Columns 3 to 66 hold the controllers' readings. With no controller to plot, none of them is
    // shown, though the cells keep their texts.
    for (int column = 3; column < 67; ++column) {
        QVERIFY(m.grid().isColumnHidden(column));
    }
    QCOMPARE(m.acquisition().TimerTs().interval(), 60000);
    QCOMPARE(m.acquisition().TimerTa().interval(), 1800000);
    QVERIFY(!busy(m));
}

// `before` lists the steps to take first, separated by commas, and an `answer` of 0 means that no
// button is queued because no question is expected.
void tst_Project::closeQuestion_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("chooses"); // a name in the save dialog, else it is cancelled
    QTest::newRow("right after start-up") << "" << 0 << false << true << true;
    // The order matters: a Save during a run restarts the acquisition, which stores a fresh
    // unsaved row, and closing would then ask. Stopping first leaves nothing unsaved.
    QTest::newRow("after a Save, stopped") << "run,stop,save" << 0 << false << true << true;
    QTest::newRow("running, Cancel") << "run" << int(QMessageBox::Cancel) << true << false << true;
    QTest::newRow("running, No") << "run" << int(QMessageBox::No) << true << true << true;
    QTest::newRow("running, Yes") << "run" << int(QMessageBox::Yes) << true << true << true;
    // Nothing saved: the program must not end and take the unsaved rows with it.
    QTest::newRow("running, Yes, save dialog cancelled")
        << "run" << int(QMessageBox::Yes) << true << false << false;
}

void tst_Project::closeQuestion()
{
    QFETCH(QString, before);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    MainFixture f;
    TfmMain &m = *f.main;
    if (!before.isEmpty()) {
        QVERIFY(f.scanOne());
    }
    // Skipping empty parts makes the empty string of the start-up row mean no steps at all.
    for (const QString &step : before.split(',', Qt::SkipEmptyParts)) {
        if (step == "run" || step == "stop") {
            // The same click starts and stops: "run,stop" is two clicks.
            sync(m.clickRun());
        } else {
            m.actSave->trigger();
            QVERIFY(settle(m));
        }
    }
    const QString chosen = f.dir.filePath("cierre.log");
    QFETCH(bool, chooses);
    if (chooses) {
        f.dialogs.fileNames.enqueue(chosen);
    }
    if (answer) {
        f.dialogs.buttons.enqueue(QMessageBox::StandardButton(answer));
    }
    // Drops messages from the steps above, so the checks below see only those of the closing.
    f.dialogs.shown.clear();
    // Kept from before the closing: the question names the project as it was then, and answering
    // "Yes" saves under another name.
    const QString name = m.projectFileName();
    const bool closed = m.close();
    QTEST(closed, "closes");
    QCOMPARE(f.dialogs.shown.isEmpty(), !asked);
    if (asked) {
        QCOMPARE(f.dialogs.shown[0].text, "Guarda Cambios en " + name);
    }
    // Only "Yes" together with a chosen name writes the file; a queued name alone must not.
    QCOMPARE(QFile::exists(chosen), answer == QMessageBox::Yes && chooses);
    if (closed) {
        // The acquisition stopped first.
        QVERIFY(!m.acquisition().vrOnOff().Active());
        QVERIFY(!m.acquisition().TimerTs().isActive());
        QVERIFY(!m.acquisition().TimerAutoSave().isActive());
    } else {
        // A refused closing leaves the logging as it was, restarted with a fresh row.
        QVERIFY(settle(m));
        QVERIFY(m.acquisition().vrOnOff().Active());
        QVERIFY(m.acquisition().TimerTs().isActive());
        QVERIFY(m.acquisition().TimerAutoSave().isActive());
        QCOMPARE(m.sbMain->panelText(0), QStringLiteral("Adquiriendo datos ..."));
    }
}

// Unlike a closing the operator cancels, one that fails on writing the settings does not restart
// the acquisition: it stays fully stopped until Run is clicked.
void tst_Project::refusedSettingsWriteLeavesAStoppedAcquisition()
{
    MainFixture f;
    TfmMain &m = *f.main;
    QVERIFY(f.scanOne());
    sync(m.clickRun());
    QVERIFY(QDir().mkpath(f.dir.filePath("kelvimon.INI"))); // a folder: the write is refused
    // "No" skips saving the project, so the closing goes on to the settings file and fails there.
    f.dialogs.buttons.enqueue(QMessageBox::No);
    QVERIFY(!m.close());
    // First the question about changes, then the error about the settings file.
    QCOMPARE(f.dialogs.shown.size(), 2);
    QCOMPARE(f.dialogs.shown[1].icon, Dialogs::Icon::Error);
    QVERIFY(!m.acquisition().vrOnOff().Active());
    QVERIFY(!m.acquisition().TimerTs().isActive());
    QVERIFY(!m.acquisition().TimerTa().isActive());
    QVERIFY(!m.acquisition().TimerAutoSave().isActive());
    QCOMPARE(m.sbMain->panelText(0), QStringLiteral("Adquisición detenida"));
    // The line answers again: "Run" starts the acquisition once more.
    sync(m.clickRun());
    QVERIFY(m.acquisition().vrOnOff().Active());
}

void tst_Project::saveAsOntoAnExistingProject_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("Yes: rewritten") << true;
    QTest::newRow("No: nothing written, the old name stays") << false;
}

// The overwrite question decides everything: "Yes" rewrites both the log and its settings file,
// "No" leaves files, name and caption alone. Logging goes on either way.
void tst_Project::saveAsOntoAnExistingProject()
{
    QFETCH(bool, replace);
    MainFixture f;
    TfmMain &m = *f.main;
    QVERIFY(f.scanOne());
    sync(m.clickRun());
    const QString before = m.projectFileName();
    const QString caption = m.windowTitle();
    const QString old = QDir::toNativeSeparators(f.dir.filePath("viejo.log"));
    // A one-byte marker that no real grid file equals, so any write over it shows.
    writeFile(old, "x");
    // Typed without an extension: the dialog's default extension completes it.
    f.dialogs.fileNames.enqueue(f.dir.filePath("viejo"));
    f.dialogs.buttons.enqueue(replace ? QMessageBox::Yes : QMessageBox::No);
    m.actSaveAs->trigger();
    QVERIFY(settle(m));

    QCOMPARE(f.dialogs.fileDialogs.size(), 1);
    QVERIFY(f.dialogs.fileDialogs[0].save);
    QCOMPARE(f.dialogs.fileDialogs[0].dir, before); // it starts with the current name
    QCOMPARE(f.dialogs.fileDialogs[0].filter,
             QStringLiteral("Archivos LOG (*.log);;Todos los Archivos (*.*)"));
    QCOMPARE(f.dialogs.shown.size(), 1);
    QCOMPARE(f.dialogs.shown[0].icon, Dialogs::Icon::Information);
    QCOMPARE(f.dialogs.shown[0].text, old + "\nYa existe. ¿Desea Reemplazarlo?");
    QCOMPARE(readAll(old) != "x", replace);
    QCOMPARE(QFile::exists(f.dir.filePath("viejo.INI")), replace);
    QCOMPARE(m.projectFileName(), replace ? old : before);
    if (!replace) {
        QCOMPARE(m.windowTitle(), caption);
        // No later save may write over the project the operator declined to replace.
        m.project().TimerAutoSaveTimer();
        // The auto-save handler is called directly instead of waiting for its timer. Its output
        // must land in the old project, checked just below.
        QVERIFY(settle(m));
        QCOMPARE(readAll(old), QByteArray("x"));
        QVERIFY(QFile::exists(f.dir.filePath("Proyectos/Proyecto Nuevo.log")));
    }
    QVERIFY(m.acquisition().vrOnOff().Active());
}

// Two saves fail in turn, first Save As and then the auto-save. Each reports once and then lets
// the acquisition carry on with the data still marked unsaved.
void tst_Project::failedSaveKeepsLogging()
{
    MainFixture f;
    TfmMain &m = *f.main;
    QVERIFY(f.scanOne());
    sync(m.clickRun());
    const QString name = QDir::toNativeSeparators(f.dir.filePath("no-such-folder/p.log"));
    // Queued once, because only the first pass opens a dialog. The auto-save then fails on the
    // same path, which shows that the project keeps the chosen name after a failed save.
    f.dialogs.fileNames.enqueue(name);
    for (int save = 0; save < 2; ++save) {
        // Counted anew in each pass, since each resume adds a row: 3 becomes 4, then 4 becomes 5.
        const int rows = m.grid().rowCount();
        f.dialogs.shown.clear();
        if (save == 0) {
            m.actSaveAs->trigger();
            QVERIFY(settle(m));
        } else {
            m.project().TimerAutoSaveTimer();
            QVERIFY(settle(m));
        }
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(f.dialogs.shown[0].icon, Dialogs::Icon::Error);
        QCOMPARE(f.dialogs.shown[0].text, "Cannot Create " + name + ": " + strerror(ENOENT));
        // Resumed as a successful save resumes it: polled at once, one more row.
        QVERIFY(m.acquisition().vrOnOff().Active());
        QVERIFY(m.acquisition().TimerTs().isActive());
        QVERIFY(m.acquisition().TimerAutoSave().isActive());
        QCOMPARE(m.grid().rowCount(), rows + 1);
        QVERIFY(!m.acquisition().ProjectSaved);
        QVERIFY(!busy(m));
    }
}

void tst_Project::failedOpenLeavesAUsableWindow_data()
{
    QTest::addColumn<QByteArray>("grid");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("windows");
    // An empty array means that the log is not written at all; only its settings file exists.
    QTest::newRow("grid file missing") << QByteArray() << "Cannot open file " << 0;
    QTest::newRow("first line asks for too much")
        << QByteArray("100000,5\r\n7,1,20\r\n") << "Archivo de grilla no válido " << 0;
    // The last cell is "2O" with a letter O. The grid takes it as text, so the error appears only
    // when the readings are plotted, after the controller's window was made; hence 1 window here
    // and 0 in the other rows.
    QTest::newRow("a reading that is no integer")
        << gridFile(4, {"1,1,19/12/2026", "2,1,14:22:05", "7,1,20", "1,2,19/12/2026",
                        "2,2,14:23:05", "7,2,2O"})
        << "Cell does not contain integer value: fila 2, columna 7 (Temp_3)" << 1;
}

void tst_Project::failedOpenLeavesAUsableWindow()
{
    QFETCH(QByteArray, grid);
    QFETCH(QString, message);
    QFETCH(int, windows);
    MainFixture f;
    TfmMain &m = *f.main;
    const QString log = QDir::toNativeSeparators(f.dir.filePath("roto.log"));
    // Valid settings in all rows, so only the grid file can make the opening fail.
    writeFile(f.dir.filePath("roto.INI"), Controller3);
    if (!grid.isEmpty()) {
        writeFile(log, grid);
    }
    f.dialogs.fileNames.enqueue(log);
    m.actOpen->trigger();

    QCOMPARE(f.dialogs.shown.size(), 1);
    QCOMPARE(f.dialogs.shown[0].icon, Dialogs::Icon::Error);
    QVERIFY2(f.dialogs.shown[0].text.startsWith(message), qPrintable(f.dialogs.shown[0].text));
    // The error about a cell tells its row and column; the others must name the file.
    if (!message.startsWith("Cell")) {
        QVERIFY(f.dialogs.shown[0].text.contains(log));
    }
    QVERIFY(!busy(m));
    QVERIFY(!m.scan()->isVisible());
    QCOMPARE(m.sbMain->panelText(0), QStringLiteral("Adquisición detenida"));
    QCOMPARE(m.controllerWindowList().size(), windows);
    // A failed opening must not leave Run available, whether or not a controller window was made.
    QVERIFY(!m.acquisition().vrOnOff().Enabled());
    if (windows) {
        // The points before the bad cell stay.
        QCOMPARE(m.chart().pointCount(FindSeries(m.chart(), 3, Reading::Temperature)), 1);
        QVERIFY(!m.controllerWindowList()[0]->bSet->isEnabled());
    }
    // The window answers: New works.
    m.actNew->trigger();
    QVERIFY(m.acquisition().vrScan().Enabled());
    QCOMPARE(m.grid().rowCount(), 2);
}

// A termination cannot wait for an operator: the project is saved under its current name without a
// question, and the program's own settings are written too.
void tst_Project::terminationSavesUnsavedData()
{
    MainFixture f;
    TfmMain &m = *f.main;
    QVERIFY(f.scanOne(5, 23));
    sync(m.clickRun());
    QVERIFY(!m.acquisition().ProjectSaved);
    f.dialogs.shown.clear();
    m.shutdownNow();
    QCOMPARE(f.dialogs.texts(), QStringList());
    const QByteArray saved = readAll(f.dir.filePath("Proyectos/Proyecto Nuevo.log"));
    // Column 11 is 2 x 5 + 1, the temperature of controller 5; row 1 is the first below the
    // headings.
    QVERIFY2(saved.contains("\r\n11,1,23\r\n"), saved.constData()); // Temp_5 of the stored row
    QVERIFY(QFile::exists(f.dir.filePath("Proyectos/Proyecto Nuevo.INI")));
    QVERIFY(QFile::exists(f.dir.filePath("kelvimon.INI")));
}

void tst_Project::terminationDuringAPollStoresNoRowAfterTheSave()
{
    MainFixture f;
    TfmMain &m = *f.main;
    f.controller(3, 23, 30, 10);
    f.controller(5, 25, 30, 10);
    sync(m.clickScan());
    QCOMPARE(m.controllerWindowList().size(), 2);
    sync(m.clickRun());
    m.acquisition().TimerTaTimer(); // the next cycle stores a row
    // The system ends the program while that cycle waits for controller 5, controller 3 read:
    // the project is saved then, and the cycle must not go on to store a row the file lacks.
    f.line->setResponder([&](const QByteArray &request) {
        // The Modbus ASCII request that reads controller 5's temperature: address 05, function 03,
        // register 0A10.
        if (request.startsWith(":05030A10")) {
            // The line replies after 5 ms on its own clock, so a shut-down after 1 ms falls while
            // the request is still waiting.
            f.line->clock()->after(1, [&] { m.shutdownNow(); });
        }
        // The reply is still given, so the cycle has all it needs to store a row, and only the
        // shut-down can keep it from doing so.
        return f.controllers.answer(request);
    });
    // Read before the cycle: the saved file's first line and the grid afterwards must both still
    // give this count.
    const int rows = m.grid().rowCount();
    sync(m.acquisition().PollCycle());
    const QByteArray saved = readAll(f.dir.filePath("Proyectos/Proyecto Nuevo.log"));
    QVERIFY2(saved.startsWith("67," + QByteArray::number(rows) + "\r\n"), saved.left(20));
    QCOMPARE(m.grid().rowCount(), rows);
    QCOMPARE(f.dialogs.texts(), QStringList());
}

void tst_Project::readOutOfAClickedPoint()
{
    MainFixture f;
    TfmMain &m = *f.main;
    m.resize(1000, 900);
    ChartView &chart = m.chart();
    const int s = chart.addSeries("Temp_3", 0xFF, true);
    const QDateTime at({2026, 12, 19}, {14, 22, 5});
    chart.appendPoint(s, ChartKey(at), 251, {}, 0xFF);
    chart.appendPoint(s, ChartKey(at) + 60, 80, {}, 0xFF);
    chart.setLeftAxisMaximum(300);
    // Pixel positions depend on the laid-out size, so the clicks below have to wait for the chart
    // to be shown.
    QTRY_VERIFY(chart.isVisible() && chart.height() > 200);
    chart.unzoom();
    // A range of 180 with the points at 60 and 120 puts them a third and two thirds across, clear
    // of the edges; 251 and 80 both fit under the maximum of 300.
    chart.xAxis->setRange(ChartKey(at) - 60, ChartKey(at) + 120);
    chart.replot();

    // One pixel off the point on purpose: a click need only be near it.
    const QPoint first = (chart.pointPosition(s, 0) + QPointF(1, 1)).toPoint();
    QTest::mousePress(&chart, Qt::RightButton, Qt::NoModifier, first);
    QVERIFY(m.pTempTime->isVisible());
    QCOMPARE(m.pTempTime->pos(), first);
    // The design's size at least, and as large as its texts.
    QVERIFY(m.pTempTime->width() >= 94 && m.pTempTime->height() >= 57);
    for (const QLabel *l : {m.lTemp, m.lHour, m.lDate}) {
        QVERIFY(m.pTempTime->rect().contains(l->geometry()));
        QVERIFY(l->width() >= l->fontMetrics().horizontalAdvance(l->text()));
    }
    const QString sepT = QString(TimeSeparator());
    const QString sepD = QString(DateSeparator());
    QCOMPARE(m.lTemp->text(), QStringLiteral("Temp_3 : 251 [ºC]"));
    QCOMPARE(m.lHour->text(), "Hora : 14" + sepT + "22" + sepT + "05");
    // The year has two digits: 2026 shows as 26.
    QCOMPARE(m.lDate->text(), "Fecha : 19" + sepD + "12" + sepD + "26");

    // On the line between the two points: the earlier one.
    const QPoint between = ((chart.pointPosition(s, 0) + chart.pointPosition(s, 1)) / 2).toPoint();
    // Halfway along the line the height corresponds to about 165, but the panel must give a stored
    // reading, 251, not an interpolated one. The left button works like the right one above.
    QTest::mousePress(&chart, Qt::LeftButton, Qt::NoModifier, between);
    QVERIFY(m.pTempTime->isVisible());
    QCOMPARE(m.pTempTime->pos(), between);
    QCOMPARE(m.lTemp->text(), QStringLiteral("Temp_3 : 251 [ºC]"));

    // The background hides it and shows nothing.
    QTest::mousePress(&chart, Qt::LeftButton, Qt::NoModifier, between + QPoint(0, -40));
    QVERIFY(!m.pTempTime->isVisible());
}

QTEST_MAIN(tst_Project)
#include "tst_Project.moc"
