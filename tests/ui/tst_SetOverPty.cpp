#include "PtyProgram.h"
#include "Sync.h"
#include "acquisition/RegisterGrid.h"
#include "ui/Ctrl.h"
#include "ui/KelvimonMain.h"
#include "ui/Set.h"
#include "ui/widgets/LedLabel.h"
#include "ui/widgets/SpinField.h"

#include <QTest>
#include <QToolButton>

namespace {

// The program on the real serial port, the simulator's controller 1 on the other end logging
// every write it receives; the dialog opened from controller 1's window.
struct Line : PtyProgram
{
    TfmCtrl *window = nullptr;
    TfmSet *set = nullptr;

    bool start(QStringList arguments)
    {
        arguments << "--addresses"
                  << "1"
                  << "--write-log"
                  << "-";
        acquisition.scanCount = 2; // the controller sits at 1
        if (!PtyProgram::start(arguments)) {
            return false;
        }
        main->loadPeriods(0, 0, 1, 23, 59, 59); // Ts 1 s; rows only when asked for
        sync(main->clickScan());
        window = main->controllerWindowList().value(0);
        set = windows->fmSet;
        if (window) {
            window->bSetClick();
            (void)settle(*main);
        }
        return true;
    }
    /// The writes the simulator received, as it logged them.
    QStringList writes()
    {
        QStringList lines;
        for (const QString &l : sim.log().split(u'\n')) {
            if (l.startsWith(QLatin1String("write "))) {
                lines << l.mid(6);
            }
        }
        return lines;
    }
    void write(SpinField *field, QToolButton *w, int value)
    {
        field->setValue(value);
        w->click();
        (void)settle(*main);
    }
};

} // namespace

class tst_SetOverPty : public QObject
{
    Q_OBJECT
private slots:
    void writesReachTheController();
    void writesAndReadsDuringAnAcquisition();
    void alteredEchoAndSilentControllerAreFailures();
};

void tst_SetOverPty::writesReachTheController()
{
    Line l;
    if (!l.start({"--sp1", "100", "--hst2", "2"})) {
        QSKIP("this machine cannot make a pseudo-terminal");
    }
    QVERIFY(l.window);
    QCOMPARE(l.set->seSP1->text(), QStringLiteral("100"));
    QCOMPARE(l.set->statusText(), QString());

    l.write(l.set->seSP1, l.set->sbSP1W, 250);
    QCOMPARE(l.set->statusText(),
             QStringLiteral("Set_Ok... (SetPoint_1. Ejecutado correctamente)"));
    QCOMPARE(l.window->llSP1->text(), QStringLiteral("250"));
    l.write(l.set->seHst2, l.set->sbHst2W, -128); // on the line as FF80
    QCOMPARE(l.set->statusText(), QStringLiteral("Set_Ok... (Hst_2. Ejecutado correctamente)"));
    QTRY_COMPARE(l.writes(), (QStringList{"1 0110 250 taken 250", "1 0211 -128 taken -128"}));

    // Read back from the device's registers.
    l.set->seSP1->setValue(0);
    l.set->sbSP1R->click();
    QVERIFY(settle(*l.main));
    QCOMPARE(l.set->statusText(), QStringLiteral("SetPoint_1. Leido correctamente"));
    QCOMPARE(l.set->seSP1->text(), QStringLiteral("250"));
    l.set->sbHst2R->click();
    QVERIFY(settle(*l.main));
    QCOMPARE(l.set->seHst2->text(), QStringLiteral("-128"));

    // Refused by the limit check: nothing reaches the controller.
    l.write(l.set->seSP1, l.set->sbSP1W, 1301);
    QCOMPARE(l.set->statusText(),
             QStringLiteral("Error... (SetPoint_1 debe ser menor a: 1300 [ºC]"));
    l.write(l.set->seSP1, l.set->sbSP1W, 70000);
    QCOMPARE(l.set->statusText(),
             QStringLiteral("Error... (SetPoint_1 debe ser menor a: 1300 [ºC]"));
    QCOMPARE(l.writes().size(), 2);
}

void tst_SetOverPty::writesAndReadsDuringAnAcquisition()
{
    Line l;
    // 25 degrees inside the band 0..100: cycles store no row of their own.
    if (!l.start({"--temp", "25", "--sp1", "100", "--sp2", "0"})) {
        QSKIP("this machine cannot make a pseudo-terminal");
    }
    QVERIFY(l.window);
    TfmMain &m = *l.main;
    sync(m.clickRun());
    QCOMPARE(l.storedRows(), 1);

    l.write(l.set->seSP2, l.set->sbSP2W, 10);
    QCOMPARE(l.set->statusText(),
             QStringLiteral("Set_Ok... (SetPoint_2. Ejecutado correctamente)"));
    QCOMPARE(l.storedRows(), 2); // exactly one row, from the restart
    QVERIFY(m.acquisition().vrOnOff().Active());
    QVERIFY(m.acquisition().TimerTs().isActive());

    const qint32 ticks = m.link().RxOk;
    l.set->sbSP2R->click(); // read while the acquisition runs
    QVERIFY(settle(*l.main));
    QCOMPARE(l.set->statusText(), QStringLiteral("SetPoint_2. Leido correctamente"));
    QCOMPARE(l.set->seSP2->text(), QStringLiteral("10"));
    QCOMPARE(l.storedRows(), 2); // not stopped and started again
    QVERIFY(m.acquisition().TimerTs().isActive());
    QVERIFY(m.link().RxOk > ticks);

    l.set->sbSP1R->click(); // this one stops and restarts it

    QVERIFY(settle(*l.main));
    QCOMPARE(l.set->statusText(), QStringLiteral("SetPoint_1. Leido correctamente"));
    QCOMPARE(l.storedRows(), 3);
    QVERIFY(m.acquisition().TimerTs().isActive());
    QCOMPARE(l.writes(), QStringList{"1 0111 10 taken 10"});
    sync(m.clickRun()); // off
}

void tst_SetOverPty::alteredEchoAndSilentControllerAreFailures()
{
    Line l;
    // Controller 1 takes one more than it is sent; from its 8th request on (after the probe,
    // the five reads of the Set button and the first write) it answers nothing.
    if (!l.start({"--echo-offset", "1", "--fault", "1=timeout+8"})) {
        QSKIP("this machine cannot make a pseudo-terminal");
    }
    QVERIFY(l.window);
    QCOMPARE(l.set->statusText(), QString());

    l.write(l.set->seSP1, l.set->sbSP1W, 250);
    QCOMPARE(l.set->statusText(), QStringLiteral("Error... (SetPoint_1 No fué seteado)"));
    QCOMPARE(l.window->llSP1->text(), QStringLiteral("251")); // what the controller holds
    QCOMPARE(l.set->seSP1->text(), QStringLiteral("251"));

    const qint32 timeOuts = l.main->link().TimeOut;
    l.write(l.set->seSP2, l.set->sbSP2W, 40);
    QCOMPARE(l.set->statusText(), QStringLiteral("Error... (SetPoint_2 No fué seteado)"));
    QCOMPARE(l.main->link().TimeOut, timeOuts + 2);
    // The request and the bus's one retry, nothing more.
    QTRY_COMPARE(l.writes(),
                 (QStringList{"1 0110 250 taken 251", "1 0111 40 taken 41", "1 0111 40 taken 41"}));
}

QTEST_MAIN(tst_SetOverPty)
#include "tst_SetOverPty.moc"
