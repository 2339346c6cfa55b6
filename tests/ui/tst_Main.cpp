#include "MainFixture.h"
#include "Sync.h"
#include "acquisition/RegisterGrid.h"
#include "bus/BusMaster.h"
#include "project/StationStatus.h"
#include "ui/ChartView.h"
#include "ui/Ctrl.h"
#include "ui/Scan.h"
#include "ui/Set.h"
#include "ui/StatusPanels.h"
#include "ui/widgets/BlinkLed.h"
#include "ui/widgets/LedLabel.h"
#include "ui/widgets/SpinField.h"

#include <QAccessible>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTest>
#include <QToolTip>

class tst_Main : public QObject
{
    Q_OBJECT
private slots:
    void firstStartDefaults();
    void statusTexts();
    void statusTextsFollowEveryRefreshAtOnce();
    void aFailedTemperatureReadShowsDescUntilAGoodOne_data();
    void aFailedTemperatureReadShowsDescUntilAGoodOne();
    void bothLinkLedsAreDrawnLitForAnExchange_data();
    void bothLinkLedsAreDrawnLitForAnExchange();
    void layoutStatusPanels_data();
    void layoutStatusPanels();
    void formCanResize_data();
    void formCanResize();
    void userResizeBelowMinimumIsRefused();
    void plotSwitchesDriveSeriesAndColumns();
    void colourPanelGoesThroughTheDialogSeam();
    void closingAControllerWindowMinimisesIt();
    void controllerWindowsDoNotPileUp_data();
    void controllerWindowsDoNotPileUp();
    void setButtonReadsEverything();
    void setButtonWithSilentController();
    void setButtonStopsAndRestartsAcquisition();
    void configOkAppliesAndRestarts();
    void configOkWithAPortThatFails();
    void configOkWhileARequestWaitsKeepsTheControllerConnected();
    void aFailingControllerShowsInItsOwnWindowAndTheCycleAgainstTs();
    void theSettingsDialogSaysHowLongACycleTakes_data();
    void theSettingsDialogSaysHowLongACycleTakes();
};

void tst_Main::firstStartDefaults()
{
    MainFixture f;
    TfmMain &m = *f.main;
    QCOMPARE(m.windowTitle(), QStringLiteral("Kelvimon - v1.0.0.2  [%1]").arg(m.projectFileName()));
    QVERIFY(m.projectFileName().endsWith(QStringLiteral("Proyectos/Proyecto Nuevo.log")));
    QVERIFY(QFileInfo(f.dir.filePath("Proyectos")).isDir());
    QVERIFY(!m.acquisition().vrOnOff().Enabled());
    QVERIFY(m.acquisition().vrScan().Enabled());
    QCOMPARE(m.acquisition().TimerTs().interval(), 60000);
    QCOMPARE(m.acquisition().TimerTa().interval(), 30 * 60000);
    QCOMPARE(f.config().cbPorts->currentText(), QStringLiteral("COM1"));
    QCOMPARE(f.config().cbBaud->currentText(), QStringLiteral("9600"));
    QVERIFY(!f.config().cbAlarm->isChecked());
    QVERIFY(m.controllerWindowList().isEmpty());
    QCOMPARE(m.grid().rowCount(), 2);
    // As large as its contents need (tst_TextsFit), never below the minimum.
    QCOMPARE(m.frameGeometry().topLeft(), QPoint(100, 100));
    QVERIFY(m.frameGeometry().width() > 600 && m.frameGeometry().height() > 450);
    QVERIFY(f.dialogs.shown.isEmpty());
}

void tst_Main::statusTexts()
{
    MainFixture f;
    TfmMain &m = *f.main;
    QCOMPARE(m.sbPort->panelText(0), QStringLiteral("Conectado: COM1  9600 [Baudios]"));
    QCOMPARE(m.sbPort->panelText(1), QStringLiteral("Alarma: Desactivada"));
    QCOMPARE(m.sbMain->panelText(0), QStringLiteral("Adquisición detenida"));
    QCOMPARE(m.sbMain->panelText(1), QStringLiteral("Ta =00:30:00"));
    QCOMPARE(m.sbMain->panelText(2), QStringLiteral("Ts =00:01:00"));
    QCOMPARE(m.sbMain->panelText(3), QStringLiteral("RespOk: 0"));
    QCOMPARE(m.sbMain->panelText(6), QStringLiteral("TimeOut: 0"));

    QTest::mouseClick(f.config().cbAlarm, Qt::LeftButton);
    QCOMPARE(m.sbPort->panelText(1), QStringLiteral("Alarma: Activada")); // at once, no OK

    TfmCtrl *w = f.scanOne(4);
    QVERIFY(w);
    QCOMPARE(m.sbMain->panelText(3), QStringLiteral("RespOk: 1"));
    QCOMPARE(m.sbMain->panelText(6), QStringLiteral("TimeOut: 64"));
    sync(m.clickRun());
    QCOMPARE(m.sbMain->panelText(0), QStringLiteral("Adquiriendo datos ..."));

    QCOMPARE(w->llTemp->text(), QStringLiteral("20"));
    QCOMPARE(w->sbCtrl->panelText(1), QStringLiteral("Conectado a la red"));
    f.controllers.remove(4); // the controller goes away
    sync(m.acquisition().PollCycle());
    QCOMPARE(w->llTemp->text(), QStringLiteral("Desc"));
    QCOMPARE(w->llSP1->text(), QStringLiteral("Desc"));
    QCOMPARE(w->sbCtrl->panelText(1), QStringLiteral("Desconectado de la red"));

    f.line->close();
    m.RefreshStatus();
    QCOMPARE(m.sbPort->panelText(0),
             QStringLiteral("Error: Puerto COM1. Abierto por otro programa"));
}

// Every refresh the bus asks for writes the texts at once: only their drawing is gathered.
void tst_Main::statusTextsFollowEveryRefreshAtOnce()
{
    MainFixture f;
    TfmMain &m = *f.main;
    for (int i = 1; i <= 3; ++i) {
        m.link().RxOk = i;
        emit m.bus().refreshStatus();
        QCOMPARE(m.sbMain->panelText(3), QStringLiteral("RespOk: %1").arg(i));
    }
    m.link().TimeOut = 8;
    m.RefreshStatus();
    QCOMPARE(m.sbMain->panelText(6), QStringLiteral("TimeOut: 8"));
}

// The next transaction of the cycle answers before the screen is drawn again: what the failed
// one's refresh showed must still be there to be seen.
void tst_Main::aFailedTemperatureReadShowsDescUntilAGoodOne_data()
{
    QTest::addColumn<bool>("exception");
    QTest::newRow("exception reply on both attempts") << true;
    QTest::newRow("no reply") << false;
}

void tst_Main::aFailedTemperatureReadShowsDescUntilAGoodOne()
{
    QFETCH(bool, exception);
    MainFixture f;
    TfmMain &m = *f.main;
    TfmCtrl *w = f.scanOne(5, 20);
    QVERIFY(w);
    sync(m.clickRun());
    QCOMPARE(w->llTemp->text(), QStringLiteral("20"));
    // What each transaction's refresh left in the window, in order.
    QStringList seen;
    connect(&m.bus(), &BusMaster::refreshStatus, w, [&] {
        seen << w->llTemp->text() + " " + w->llSP1->text() + " " + w->sbCtrl->panelText(1);
    });

    if (exception) {
        f.controllers.refuse(5, "0A10");
    } else {
        f.controllers.forget(5, "0A10");
    }
    sync(m.acquisition().PollCycle());
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.first(), QStringLiteral("Desc Desc Desconectado de la red"));
    QCOMPARE(w->llTemp->text(), QStringLiteral("Desc"));
    QCOMPARE(w->llTemp->accessibleName(), QStringLiteral("Desc"));
    if (exception) {
        // The set-points answer: connected again, the temperature still "Desc".
        QCOMPARE(w->llSP1->text(), QStringLiteral("30"));
        QCOMPARE(w->sbCtrl->panelText(1), QStringLiteral("Conectado a la red"));
    }

    f.controllers.refused.clear();
    f.controllers.set(5, "0A10", 21);
    f.line->clock()->pass(1100); // the next sample period, past any late reply
    sync(m.acquisition().PollCycle());
    QCOMPARE(w->llTemp->text(), QStringLiteral("21"));
    QVERIFY(!seen.last().contains(QStringLiteral("Desc")));
}

// A reply lights Rx and its transaction's end darkens it in the same pass of the loop.
void tst_Main::bothLinkLedsAreDrawnLitForAnExchange_data()
{
    QTest::addColumn<bool>("tx");
    QTest::newRow("Tx") << true;
    QTest::newRow("Rx") << false;
}

void tst_Main::bothLinkLedsAreDrawnLitForAnExchange()
{
    QFETCH(bool, tx);
    MainFixture f;
    TfmMain &m = *f.main;
    QVERIFY(f.scanOne(5, 20));
    QVERIFY(QTest::qWaitForWindowExposed(&m));
    BlinkLed *led = tx ? m.vrLedTx : m.vrLedRx;
    QTRY_COMPARE(led->shownSlot(), 4);
    struct Drawn : QObject
    {
        BlinkLed *led = nullptr;
        QList<int> shown;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint) {
                shown << led->shownSlot();
            }
            return false;
        }
    } drawn;
    drawn.led = led;
    led->installEventFilter(&drawn);

    sync(m.acquisition().PollCycle()); // three good exchanges, on the line's own clock
    QCOMPARE(led->slot(), 4);
    QTRY_VERIFY(drawn.shown.contains(1));
    QTRY_COMPARE(drawn.shown.last(), 4);
    QCOMPARE(led->color(), led->slotColor(4));
    led->removeEventFilter(&drawn);
}

void tst_Main::layoutStatusPanels_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("600") << 600;
    QTest::newRow("1000") << 1000;
    QTest::newRow("1400") << 1400;
}

void tst_Main::layoutStatusPanels()
{
    // The panels after the first keep their widths, at least the design's (each fits its widest
    // text, tst_TextsFit); the first of each bar takes what they leave of the window.
    QFETCH(int, width);
    MainFixture f;
    const QSize frame = f.main->frameGeometry().size() - f.main->size();
    f.main->resize(width - frame.width(), 500);
    QCOMPARE(f.main->frameGeometry().width(), width);
    const auto rest = [&](const StatusPanels *bar, const QList<int> &design) {
        int others = 0;
        for (int i = 1; i < bar->panelCount(); ++i) {
            if (bar->panelWidth(i) < design[i - 1]) {
                return -1;
            }
            others += bar->panelWidth(i);
        }
        return qMax(0, f.main->width() - others);
    };
    QCOMPARE(f.main->sbMain->panelCount(), 7);
    QCOMPARE(f.main->sbPort->panelCount(), 3);
    QCOMPARE(f.main->sbMain->panelWidth(0), rest(f.main->sbMain, {100, 100, 100, 100, 100, 100}));
    QCOMPARE(f.main->sbPort->panelWidth(0), rest(f.main->sbPort, {120, 120}));
}

void tst_Main::formCanResize_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<bool>("allowed");
    // Each refused row misses one limit by a single pixel and meets the other; 600 x 450 itself
    // passes, so both limits are inclusive and both must hold.
    QTest::newRow("599 x 450") << 599 << 450 << false;
    QTest::newRow("600 x 449") << 600 << 449 << false;
    QTest::newRow("600 x 450") << 600 << 450 << true;
    QTest::newRow("1000 x 900") << 1000 << 900 << true;
}

void tst_Main::formCanResize()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(bool, allowed);
    QCOMPARE(TfmMain::FormCanResize(w, h), allowed);
}

void tst_Main::userResizeBelowMinimumIsRefused()
{
    MainFixture f;
    const QSize frame = f.main->frameGeometry().size() - f.main->size();
    // An accepted size to fall back on. The request after it is tall enough at 700, but its outer
    // width is one pixel short.
    f.main->resize(800, 600);
    f.main->resize(QSize(599, 700) - frame); // refused as a whole: not clamped to 600 x 700
    // The old size may return only after resize() has ended, so the check retries.
    QTRY_COMPARE(f.main->size(), QSize(800, 600));
    f.main->move(20, 30); // moving is always allowed
    QCOMPARE(f.main->frameGeometry().topLeft(), QPoint(20, 30));
}

void tst_Main::plotSwitchesDriveSeriesAndColumns()
{
    MainFixture f;
    TfmMain &m = *f.main;
    // Set before the scan, because the controller window takes its tick from the table when it is
    // created.
    m.table()[5].GraphicTemp = true; // as the settings file may hold it
    TfmCtrl *w = f.scanOne();
    QVERIFY(w);
    // Each controller has two neighbouring columns, and controller 5 has its temperature in 1 + 2
    // * 5 = 11 and its first set point in 12.
    const int temp = m.grid().FindColumn(5, Reading::Temperature);
    const int sp1 = m.grid().FindColumn(5, Reading::SetPoint1);
    const int series = FindSeries(m.chart(), 5, Reading::Temperature);
    QVERIFY(w->cbTemp->isChecked());
    QVERIFY(!m.grid().isColumnHidden(temp)); // shown by the creation's click handling
    QVERIFY(m.grid().isColumnHidden(sp1));
    QVERIFY(m.chart().seriesActive(series));

    QTest::mouseClick(w->cbTemp, Qt::LeftButton);
    QVERIFY(!m.table()[5].GraphicTemp);
    QVERIFY(!m.chart().seriesActive(series));
    QVERIFY(m.grid().isColumnHidden(temp));
    w->cbTempClick(); // unticked again while already hidden: nothing changes
    QVERIFY(m.grid().isColumnHidden(temp));

    QTest::mouseClick(w->cbSP1, Qt::LeftButton);
    QVERIFY(m.table()[5].GraphicSP1);
    QVERIFY(!m.grid().isColumnHidden(sp1));
    QVERIFY(m.chart().seriesActive(FindSeries(m.chart(), 5, Reading::SetPoint1)));
}

void tst_Main::colourPanelGoesThroughTheDialogSeam()
{
    MainFixture f;
    TfmMain &m = *f.main;
    TfmCtrl *w = f.scanOne();
    QVERIFY(w);
    f.dialogs.colors.enqueue(QColor(255, 0, 0));
    w->pColorTempClick();
    f.dialogs.colors.enqueue(QColor()); // cancelled
    w->pColorTempClick();
    // The second dialog opens on the red that the first one stored. Two entries also prove that
    // the cancelled dialog was really shown, so the checks below do test a cancel.
    QCOMPARE(f.dialogs.colorDialogInitials, (QList<QColor>{QColor(Qt::black), QColor(255, 0, 0)}));
    QCOMPARE(m.table()[5].ColorTemp, 0x0000FF); // red in the low byte
    QCOMPARE(w->pColorTemp->color(), QColor(255, 0, 0));
    QCOMPARE(m.chart().seriesColor(FindSeries(m.chart(), 5, Reading::Temperature)), 0x0000FF);
}

void tst_Main::closingAControllerWindowMinimisesIt()
{
    MainFixture f;
    TfmMain &m = *f.main;
    TfmCtrl *w = f.scanOne();
    QVERIFY(w);
    w->moveTo(40, 30);
    // Closing must not destroy the window: w is used again below, and the controller keeps its
    // entry in the list and its Enable flag.
    w->close();
    QVERIFY(w->isMinimized());
    QCOMPARE(m.controllerWindowList().size(), 1);
    QVERIFY(m.table()[5].Enable);
    // moveTo() takes the top before the left, so moveTo(40, 30) means x 30 and y 40. The place
    // must survive minimising.
    QCOMPARE(w->normalTopLeft(), QPoint(30, 40));
}

void tst_Main::controllerWindowsDoNotPileUp_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QList<QPoint>>("saved"); // of controllers 2, 5 and 9; none: no saved place
    // Stands for "no usable saved place"; such a window is checked against the placing rules
    // instead of a fixed position.
    const QPoint none(-1, -1);
    QTest::newRow("first start") << QByteArray() << QList<QPoint>{none, none, none};
    QTest::newRow("one saved place, at the first free one")
        << QByteArray("[Ctrl_5]\r\nTop =0\r\nLeft =0\r\n") << QList<QPoint>{none, {0, 0}, none};
    // One unreadable coordinate drops the whole place, although Left is a valid number.
    QTest::newRow("a saved place that is no number is none")
        << QByteArray("[Ctrl_5]\r\nTop =abc\r\nLeft =0\r\n") << QList<QPoint>{none, none, none};
    // Saved places are kept even where they overlap. Controller 5 must then avoid both windows,
    // including that of controller 9, which comes after it in the list.
    QTest::newRow("saved places, one under another")
        << QByteArray("[Ctrl_2]\r\nTop =0\r\nLeft =0\r\n[Ctrl_9]\r\nTop =15\r\nLeft =10\r\n")
        << QList<QPoint>{{0, 0}, none, {10, 15}};
}

void tst_Main::controllerWindowsDoNotPileUp()
{
    QFETCH(QByteArray, settings);
    QFETCH(QList<QPoint>, saved);
    // With false the fixture leaves showing the window to the test, so the settings file is
    // written first.
    MainFixture f(false);
    QFile file(f.dir.filePath("kelvimon.INI"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(settings);
    file.close();
    f.main->show();
    for (int a : {2, 5, 9}) {
        f.controller(a, 20, 30, 10);
    }
    sync(f.main->clickScan());
    const QList<TfmCtrl *> windows = f.main->controllerWindowList();
    QCOMPARE(windows.size(), 3);
    const int width = f.main->mdiArea()->viewport()->width();
    // Places of the windows without a saved one, in list order. The order check compares each with
    // the one before it.
    QList<QRect> free;
    for (int i = 0; i < 3; ++i) {
        if (saved[i] != QPoint(-1, -1)) {
            QCOMPARE(windows[i]->pos(), saved[i]);
            continue;
        }
        const QRect place = windows[i]->geometry();
        // Inside the area, over no other window, after the free places before it.
        QVERIFY(place.left() >= 0 && place.top() >= 0 && place.right() < width);
        for (const TfmCtrl *other : windows) {
            QVERIFY2(other == windows[i] || !other->geometry().intersects(place),
                     qPrintable(other->windowTitle()));
        }
        if (!free.isEmpty()) {
            const QRect before = free.last();
            QVERIFY(place.top() > before.top() ||
                    (place.top() == before.top() && place.left() > before.left()));
        }
        free.append(place);
    }
    // Applies when no window had a saved place and three fit side by side: with a width of w they
    // stand at 0, w and 2w.
    if (free.size() == 3 && 3 * free[0].width() <= width) { // the first row's three places
        QCOMPARE(free[0].topLeft(), QPoint(0, 0));
        QCOMPARE(free[1].topLeft(), QPoint(free[0].width(), 0));
        QCOMPARE(free[2].topLeft(), QPoint(2 * free[0].width(), 0));
    }
}

void tst_Main::setButtonReadsEverything()
{
    MainFixture f;
    TfmMain &m = *f.main;
    TfmCtrl *w = f.scanOne(5, 1350); // above TempHi 1300
    QVERIFY(w);
    w->setWindowCaption("Horno");
    w->bSetClick();
    QVERIFY(settle(*f.main));
    TfmSet &set = *f.windows->fmSet;
    QVERIFY(set.isVisible());
    QCOMPARE(set.gbAdr->title(), QStringLiteral(" Control: 5 "));
    // An empty status text means that no read failed.
    QCOMPARE(set.statusText(), QString());
    QCOMPARE(set.seSP1->value(), 30);
    QCOMPARE(set.seSP2->value(), 10);
    QCOMPARE(set.seHst1->value(), 2);
    QCOMPARE(set.seHst2->value(), 3);
    QCOMPARE(set.eNameCtrl->text(), QStringLiteral("Horno"));
    QCOMPARE(w->llTemp->text(), QStringLiteral("Hi"));
    QCOMPARE(w->llSP1->text(), QStringLiteral("30"));
    // 120 px below the Set button as the screen shows it, less the distance from the main
    // window's outer corner to its child area: the rule adds the main window's place on the
    // screen to the window's place in the child area.
    const QPoint toChildArea =
        m.mdiArea()->viewport()->mapToGlobal(QPoint(0, 0)) - m.frameGeometry().topLeft();
    QCOMPARE(set.pos(), w->bSet->mapToGlobal(QPoint(0, 0)) - toChildArea + QPoint(0, 120));
}

void tst_Main::setButtonWithSilentController()
{
    MainFixture f;
    TfmCtrl *w = f.scanOne();
    QVERIFY(w);
    TfmSet &set = *f.windows->fmSet;
    // A value that no controller sends, so finding it again shows that a failed read leaves the
    // field alone.
    set.seSP1->setValue(77);
    f.controllers.remove(5);
    w->bSetClick();
    QVERIFY(settle(*f.main));
    QVERIFY(set.isVisible());
    QCOMPARE(set.statusText(), QStringLiteral("Error al leer: Temp - SetPoint_1 - SetPoint_2 - "
                                              "Hst_1 - Hst_2 - "));
    QCOMPARE(set.seSP1->value(), 77);
}

void tst_Main::setButtonStopsAndRestartsAcquisition()
{
    MainFixture f;
    TfmMain &m = *f.main;
    TfmCtrl *w = f.scanOne();
    QVERIFY(w);
    sync(m.clickRun());
    // Starting polls at once: the empty grid's 2 rows become 3.
    QCOMPARE(m.grid().rowCount(), 3);
    w->bSetClick();
    QVERIFY(settle(*f.main));
    QVERIFY(m.acquisition().vrOnOff().Active());
    QCOMPARE(m.grid().rowCount(), 4); // the restart polled at once and stored a row
    QVERIFY(m.acquisition().TimerTs().isActive());
}

void tst_Main::configOkAppliesAndRestarts()
{
    MainFixture f;
    TfmMain &m = *f.main;
    QVERIFY(f.scanOne());
    sync(m.clickRun());
    QCOMPARE(m.grid().rowCount(), 3);
    f.config().show();
    f.config().seMTs->setValue(2);
    f.config().seSTa->setValue(30);
    f.config().cbBaud->setEditText("19200");
    f.config().bOkClick();
    QVERIFY(settle(m));
    // 2 minutes are 120000 ms. Ta keeps its 30 minutes and gains 30 seconds, so 1830 seconds.
    QCOMPARE(m.acquisition().TimerTs().interval(), 120000);
    QCOMPARE(m.acquisition().TimerTa().interval(), 1830000);
    QCOMPARE(f.line->openedBaud(), 19200); // reopened even for a speed change only
    QVERIFY(m.acquisition().vrOnOff().Active());
    QCOMPARE(m.grid().rowCount(), 4); // restarted: one poll and one row at once
    QVERIFY(!f.config().isVisible());
}

void tst_Main::configOkWithAPortThatFails()
{
    MainFixture f;
    TfmMain &m = *f.main;
    QVERIFY(f.scanOne());
    sync(m.clickRun());
    f.line->setOpenFails(true);
    f.config().show();
    f.config().seMTs->setValue(3);
    f.config().bOkClick();
    // The error is shown before bOkClick() returns, so nothing is waited for here.
    QCOMPARE(f.dialogs.texts().last(),
             QStringLiteral("Error al abrir el puerto: COM1: Permission denied"));
    QCOMPARE(m.acquisition().TimerTs().interval(), 180000); // applied all the same
    QVERIFY(!m.acquisition().vrOnOff().Active());
    QVERIFY(!m.acquisition().TimerTs().isActive());
    QVERIFY(!f.config().isVisible());
}

void tst_Main::configOkWhileARequestWaitsKeepsTheControllerConnected()
{
    // The request the OK falls on is the poll's, not a probe's between the cycles.
    AcquisitionOptions noProbes;
    noProbes.probeBetweenCycles = false;
    MainFixture f(true, noProbes);
    TfmMain &m = *f.main;
    TfmCtrl *w = f.scanOne();
    QVERIFY(w);
    sync(m.clickRun());
    const int timeOuts = m.link().TimeOut;
    f.controllers.set(5, "0A10", 21);
    // OK pressed while the next poll's temperature request waits for its reply: the reopened
    // port has lost that reply, so the request times out and its retry is answered.
    const int requests = f.controllers.requests;
    f.line->clock()->after(2, [&] {
        QCOMPARE(f.controllers.requests, requests + 1);
        f.config().bOkClick();
    });
    sync(m.acquisition().PollCycle());
    QVERIFY(settle(m)); // the cycle the restart made
    QCOMPARE(m.link().TimeOut, timeOuts + 1);
    QVERIFY(m.table()[5].Connect);
    QCOMPARE(w->llTemp->text(), QStringLiteral("21"));
    QCOMPARE(w->sbCtrl->panelText(1), QStringLiteral("Conectado a la red"));
    QVERIFY(m.acquisition().vrOnOff().Active());
}

void tst_Main::aFailingControllerShowsInItsOwnWindowAndTheCycleAgainstTs()
{
    AcquisitionOptions options;
    options.tsMs = 300; // shorter than the cycle below
    MainFixture f(true, options);
    TfmMain &m = *f.main;
    f.controller(5, 20, 30, 10);
    f.controller(6, 21, 30, 10);
    sync(m.clickScan());
    const QList<TfmCtrl *> windows = m.controllerWindowList();
    QCOMPARE(windows.size(), 2);
    f.controllers.remove(6); // 6 stops answering after the scan
    sync(m.clickRun());
    m.acquisition().stop();

    // Each window tells its own counters (the scan's reply and the cycle's) over its status bar;
    // panel 1 keeps the link text.
    for (TfmCtrl *w : windows) {
        const QString details = w->linkDetails();
        QVERIFY2(details.startsWith(QStringLiteral("Dirección %1\n").arg(w->address())),
                 qPrintable(details));
        QHelpEvent hover(QEvent::ToolTip, QPoint(40, 5), w->sbCtrl->mapToGlobal(QPoint(40, 5)));
        QApplication::sendEvent(w->sbCtrl, &hover);
        QCOMPARE(QToolTip::text(), details);
        // A screen reader asks the bar for its description.
        QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(w->sbCtrl);
        QVERIFY(bar);
        QCOMPARE(bar->text(QAccessible::Description), details);
        QVERIFY2(details.contains(w->address() == 6 ? QStringLiteral("RespOk: 1  ErrLRC: 0  "
                                                                     "DataInvalid: 0  TimeOut: 6")
                                                    : QStringLiteral("RespOk: 4  ErrLRC: 0  "
                                                                     "DataInvalid: 0  TimeOut: 0")),
                 qPrintable(details));
        QVERIFY(details.contains(QStringLiteral("Tiempo de respuesta: último 5 ms")));
        QCOMPARE(w->sbCtrl->panelText(1), w->address() == 6
                                              ? QStringLiteral("Desconectado de la red")
                                              : QStringLiteral("Conectado a la red"));
    }
    // The Ts panel keeps its text; its tool tip and colour tell the cycle against it.
    QCOMPARE(m.sbMain->panelText(2), StatusOf(m.station()).ts);
    QVERIFY2(m.sbMain->panelToolTip(2).endsWith(QStringLiteral(" s > Ts 0,3 s")),
             qPrintable(m.sbMain->panelToolTip(2)));
    QVERIFY(m.sbMain->panelWarning(2));
}

void tst_Main::theSettingsDialogSaysHowLongACycleTakes_data()
{
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("text");
    // Three controllers, three reads each, every one the pause and its 32 characters of frames;
    // the test line answers in 5 ms, less than the frames take at 9600 baud: nothing more.
    QTest::newRow("9600") << "9600"
                          << "Un ciclo: 0,5 s"; // 9 x (20 + 33.3) ms
    QTest::newRow("2400") << "2400"
                          << "Un ciclo: 1,4 s"; // 9 x (20 + 133.3) ms
    QTest::newRow("115200") << "115200"
                            << "Un ciclo: 0,2 s"; // 9 x (20 + 2.8) ms
}

void tst_Main::theSettingsDialogSaysHowLongACycleTakes()
{
    QFETCH(QString, baud);
    QFETCH(QString, text);
    MainFixture f;
    TfmMain &m = *f.main;
    for (const int a : {3, 5, 7}) {
        f.controller(a, 20, 30, 10);
    }
    sync(m.clickScan());
    QCOMPARE(m.controllerWindowList().size(), 3);
    f.config().show();
    QCOMPARE(f.config().lCycle->text(), QStringLiteral("Un ciclo: 0,5 s"));
    f.config().cbBaud->setCurrentText(baud);
    QCOMPARE(f.config().lCycle->text(), text);
    f.config().bCancelClick();
}

QTEST_MAIN(tst_Main)
#include "tst_Main.moc"
