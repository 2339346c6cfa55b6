// Over the real serial port and the simulator: late replies never land under another register,
// and a port that goes away mid-acquisition comes back by itself.

#include "PtyProgram.h"
#include "Sync.h"
#include "acquisition/Acquisition.h"
#include "acquisition/RegisterGrid.h"
#include "bus/BusMaster.h"
#include "tools/sim/SimLauncher.h"
#include "tools/sim/Simulator.h"
#include "ui/Ctrl.h"
#include "ui/KelvimonMain.h"
#include "ui/StatusPanels.h"
#include "ui/widgets/LedLabel.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A cell of the grid is empty or the value `address`'s register at `position` holds.
bool cellRight(const RegisterGrid &grid, int address, Reading kind, Register position, int row)
{
    const QString text = grid.cell(grid.FindColumn(address, kind), row);
    return text.isEmpty() || text == QString::number(sim::distinctValue(address, int(position)));
}

// Warnings that the line failed, counted while the guard lives.
int lineFailures = 0;
QtMessageHandler previousHandler = nullptr;
void countLineFailures(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg && text.contains(QLatin1String("line failed"))) {
        ++lineFailures;
    }
    previousHandler(type, context, text);
}

} // namespace

class tst_Reliability : public QObject
{
    Q_OBJECT
private slots:
    void lateRepliesNeverLandUnderAnotherRegister_data();
    void lateRepliesNeverLandUnderAnotherRegister();
    void lostPortComesBack();
    void dialogHeldOpenLetsTheAcquisitionGoOn_data();
    void dialogHeldOpenLetsTheAcquisitionGoOn();
};

// The program's waits scaled to the fast line: a 70 ms time-out, a late window of 410 ms below
// the 500 ms sample period, as 1010 ms is below 1 s and its pause.
constexpr BusTimings LateScaled{.replyTimeoutMs = 70, .pauseMs = 5, .lateWindowMs = 410};
constexpr int LateTsMs = 500;

void tst_Reliability::lateRepliesNeverLandUnderAnotherRegister_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QString>("lateMs");
    QTest::newRow("late@0.3, 160 ms") << QStringList{"late@0.3"} << "160";
    // Below the window by a margin for a busy machine: the simulator's own timing may slip.
    QTest::newRow("late@0.5 and time-outs, 300 ms")
        << QStringList{"late@0.5", "timeout@0.1"} << "300";
}

void tst_Reliability::lateRepliesNeverLandUnderAnotherRegister()
{
    QFETCH(QStringList, faults);
    QFETCH(QString, lateMs);
    QStringList arguments{"--addresses", "1-3", "--distinct", "--late-ms", lateMs, "--seed", "10"};
    for (const QString &f : faults) {
        arguments << "--fault" << f;
    }
    PtyProgram p;
    p.runTimersEvery(LateTsMs, LateTsMs);
    p.timings = LateScaled;
    p.acquisition.scanCount = 4; // controllers 1 to 3
    if (!p.start(arguments)) {
        QSKIP("this machine cannot make a pseudo-terminal");
    }
    TfmMain &m = *p.main;
    m.loadPeriods(0, 0, 1, 0, 0, 1); // Ts 1 s, Ta 1 s
    sync(m.clickScan());
    const QList<TfmCtrl *> ctrls = m.controllerWindowList();
    QVERIFY(!ctrls.isEmpty());
    sync(m.clickRun());

    // What each window shows, watched throughout six cycles and on until a row holds a reading
    // (with this many faults one may take longer): its own temperature and set-point 1 only.
    QElapsedTimer running;
    running.start();
    while (running.elapsed() < 6 * LateTsMs ||
           (p.storedRows() < 1 && running.elapsed() < 60 * LateTsMs)) {
        QTest::qWait(50);
        for (TfmCtrl *w : ctrls) {
            const int a = w->gbNameCaption().section(u' ', -1).toInt();
            const QString temp = w->llTemp->text();
            const QString sp1 = w->llSP1->text();
            QVERIFY2(
                temp == "-SE-" || temp == "Desc" ||
                    temp == QString::number(sim::distinctValue(a, 0)),
                qPrintable(
                    QStringLiteral("controller %1 shows %2 as its temperature").arg(a).arg(temp)));
            QVERIFY2(sp1 == "-SE-" || sp1 == "Desc" ||
                         sp1 == QString::number(sim::distinctValue(a, 3)),
                     qPrintable(
                         QStringLiteral("controller %1 shows %2 as set-point 1").arg(a).arg(sp1)));
        }
    }
    sync(m.clickRun());
    const RegisterGrid &grid = m.grid();
    QVERIFY(p.storedRows() >= 1);
    int filled = 0;
    for (int row = 1; row <= p.storedRows(); ++row) {
        for (TfmCtrl *w : ctrls) {
            const int a = w->gbNameCaption().section(u' ', -1).toInt();
            QVERIFY2(cellRight(grid, a, Reading::Temperature, Register::Temp, row) &&
                         cellRight(grid, a, Reading::SetPoint1, Register::SP1, row),
                     qPrintable(grid.rowTexts(row).join(u' ')));
            filled += grid.cell(grid.FindColumn(a, Reading::Temperature), row).isEmpty() ? 0 : 1;
        }
    }
    QVERIFY(filled > 0); // not a run in which nothing was read
    QVERIFY2(p.dialogs.shown.isEmpty(), qPrintable(p.dialogs.texts().join(" | ")));
}

void tst_Reliability::lostPortComesBack()
{
    // The port text is a link the simulator makes to its pseudo-terminal, as a device node
    // stands for an adapter that is unplugged and plugged in again.
    QTemporaryDir linkDir;
    const QString link = linkDir.filePath("line");
    const QStringList arguments{"--addresses", "1", "--distinct", "--link", link};
    // No late replies here: the fast line's short waits change only how long the scan takes.
    PtyProgram p;
    // Ts and Ta a quarter of the 1 s loaded below, and a shorter reopen period: the same
    // attempts, sooner.
    p.runTimersEvery(250, 250);
    p.acquisition.reopenMs = 400;
    p.acquisition.scanCount = 2; // controller 1
    if (!p.start(arguments, link)) {
        QSKIP("this machine cannot make a pseudo-terminal");
    }
    SimLauncher &sim = p.sim;
    TfmMain &m = *p.main;
    m.loadPeriods(0, 0, 1, 0, 0, 1); // Ts 1 s, Ta 1 s
    const auto portPanel = [&m] { return m.sbPort->panelText(0); };
    sync(m.clickScan());
    QCOMPARE(m.controllerWindowList().size(), 1);
    TfmCtrl *w = m.controllerWindowList().first();
    sync(m.clickRun());
    QTRY_VERIFY_WITH_TIMEOUT(p.storedRows() >= 2, 20000);
    const RegisterGrid &grid = m.grid();
    const int temp = grid.FindColumn(1, Reading::Temperature);
    QCOMPARE(grid.cell(temp, p.storedRows()), QStringLiteral("150"));

    lineFailures = 0;
    previousHandler = qInstallMessageHandler(countLineFailures);
    const auto restoreHandler = qScopeGuard([] { qInstallMessageHandler(previousHandler); });

    // Unplugged: the pseudo-terminal goes, and its link with it, as a device node does.
    sim.stop();
    const QString lost = QStringLiteral("Error: Puerto ") + link + QStringLiteral(". Desconectado");
    QTRY_COMPARE_WITH_TIMEOUT(portPanel(), lost, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(w->llTemp->text(), QStringLiteral("Desc"), 20000);
    // Two reopen attempts fail meanwhile, silently; the cycles go on unanswered.
    QTest::qWait(2 * m.acquisition().reopenMs() + 500);
    QCOMPARE(portPanel(), lost);
    QVERIFY(m.acquisition().vrOnOff().Active());
    QCOMPARE(int(m.table()[1].Temp), NoValue);
    QCOMPARE(lineFailures, 1);
    QVERIFY2(p.dialogs.shown.isEmpty(), qPrintable(p.dialogs.texts().join(" | ")));

    // Plugged in again: the same port text leads to a new pseudo-terminal.
    const int rowsBefore = p.storedRows(); // a row with no reading is not stored
    QCOMPARE(sim.start(PtyProgram::simArguments(arguments)), SimLauncher::Start::Started);
    QElapsedTimer back;
    back.start();
    QTRY_VERIFY_WITH_TIMEOUT(portPanel().startsWith(QStringLiteral("Conectado: ") + link), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(w->llTemp->text(), QStringLiteral("150"), 20000);
    qInfo("readings again %lld ms after the device came back", back.elapsed());
    QTRY_VERIFY_WITH_TIMEOUT(p.storedRows() > rowsBefore, 20000);
    QCOMPARE(grid.cell(temp, p.storedRows()), QStringLiteral("150"));
    QCOMPARE(lineFailures, 1);
    QVERIFY(p.dialogs.shown.isEmpty());

    // One record in order: numbered rows one after the other, time never going back, and
    // the controller's own value in every one.
    sync(m.clickRun());
    const int rows = p.storedRows();
    QDateTime previous;
    for (int row = 1; row <= rows; ++row) {
        QCOMPARE(grid.cell(0, row), QString::number(row));
        const QDateTime when = QDateTime::fromString(grid.cell(1, row) + u' ' + grid.cell(2, row),
                                                     QStringLiteral("dd/MM/yyyy hh:mm:ss"));
        QVERIFY2(when.isValid(), qPrintable(grid.rowTexts(row).join(u' ')));
        QVERIFY(!previous.isValid() || when >= previous);
        previous = when;
        const QString value = grid.cell(temp, row);
        QVERIFY2(value.isEmpty() || value == QStringLiteral("150"), qPrintable(value));
    }
}

void tst_Reliability::dialogHeldOpenLetsTheAcquisitionGoOn_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("Guardar Como") << "save as";
    QTest::newRow("colour of a series") << "colour";
    QTest::newRow("Exportar a XLS ? declined") << "box";
}

void tst_Reliability::dialogHeldOpenLetsTheAcquisitionGoOn()
{
    // The operator leaves a dialog open while the line is busy: polling and storing go on on
    // schedule, and the rows stored meanwhile hold readings taken meanwhile (the temperature
    // climbs 50 degrees a second).
    QFETCH(QString, dialog);
    PtyProgram p;
    p.runTimersEvery(250, 250);
    p.acquisition.scanCount = 2; // the controller sits at 1
    if (!p.start({"--addresses", "1", "--temp", "ramp:0:50"})) {
        QSKIP("this machine cannot make a pseudo-terminal");
    }
    TfmMain &m = *p.main;
    m.loadPeriods(0, 0, 1, 0, 0, 1);
    sync(m.clickScan());
    TfmCtrl *w = m.controllerWindowList().value(0);
    QVERIFY(w);
    sync(m.clickRun());
    const RegisterGrid &grid = m.grid();
    const int column = grid.FindColumn(1, Reading::Temperature);
    const auto lastTemperature = [&] { return grid.cell(column, p.storedRows()).toInt(); };
    QTRY_VERIFY(p.storedRows() >= 2);

    const int rowsBefore = p.storedRows();
    const int temperatureBefore = lastTemperature();
    const qint32 repliesBefore = m.link().RxOk;
    // Opened while a request waits for its reply, as a click during a busy line is, and held
    // until rows read since have been stored; a line stopped by the dialog runs into the limit.
    const auto rowsReadMeanwhile = [&] {
        return p.storedRows() >= rowsBefore + 2 && lastTemperature() > temperatureBefore + 25 &&
               m.link().RxOk >= repliesBefore + 2 * 3;
    };
    bool done = false;
    const auto open = [&] {
        p.dialogs.holdMs = 20000;
        p.dialogs.holdUntil = rowsReadMeanwhile;
        if (dialog == "save as") {
            m.actSaveAs->trigger(); // cancelled after the hold
        } else if (dialog == "colour") {
            w->pColorTempClick();
        } else {
            p.dialogs.buttons.enqueue(QMessageBox::No);
            m.actExport->trigger();
        }
        p.dialogs.holdMs = 0;
        p.dialogs.holdUntil = nullptr;
        done = true;
    };
    QMetaObject::Connection sent;
    sent = connect(&m.bus(), &BusMaster::vrLedTxChanged, &m, [&](int slot) {
        if (slot == LedLit) {
            disconnect(sent);
            QTimer::singleShot(0, &m, open);
        }
    });
    QVERIFY(waitUntil([&] { return done; }));
    QCOMPARE(p.dialogs.shown.size() + p.dialogs.fileDialogs.size() +
                 p.dialogs.colorDialogInitials.size(),
             1);

    // Rows at 250 ms while it was open; a loaded machine may fall behind, never stop.
    const int rowsDuring = p.storedRows() - rowsBefore;
    QVERIFY2(rowsDuring >= 2, qPrintable(QString::number(rowsDuring)));
    QVERIFY(m.link().RxOk >= repliesBefore + 2 * 3);
    // The last of them was read at least half a second after the dialog opened.
    QVERIFY2(
        lastTemperature() > temperatureBefore + 25,
        qPrintable(QStringLiteral("%1 then %2").arg(temperatureBefore).arg(lastTemperature())));
    QVERIFY(m.acquisition().vrOnOff().Active());
    sync(m.clickRun());
}

QTEST_MAIN(tst_Reliability)
#include "tst_Reliability.moc"
