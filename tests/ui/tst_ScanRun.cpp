#include "PtyProgram.h"
#include "Sync.h"
#include "acquisition/RegisterGrid.h"
#include "ui/ChartView.h"
#include "ui/Config.h"
#include "ui/Ctrl.h"
#include "ui/KelvimonMain.h"
#include "ui/widgets/LedLabel.h"

#include <QDir>
#include <QMap>

#include <QTest>
#include <cmath>

namespace {

using Line = PtyProgram;

} // namespace

class tst_ScanRun : public QObject
{
    Q_OBJECT
private slots:
    void scanThenRunStoresRows();
    void scanWithNothingOnTheLine();
    void savedProjectOpensAgainWithTheSameGridAndChart();
};

void tst_ScanRun::scanThenRunStoresRows()
{
    Line l;
    l.runTimersEvery(250, 500); // a quarter of the periods loaded below
    // Controllers 2 and 5; the whole range is probed at the program's own waits in the
    // program's test.
    l.acquisition.scanCount = 6;
    // Controller 5 answers the scan probe and two poll cycles, then goes away.
    if (!l.start({"--addresses", "2,5", "--temp", "2=ramp:20:1", "--temp", "5=30", "--fault",
                  "5=timeout+8"})) {
        QSKIP("this machine cannot make a pseudo-terminal");
    }
    TfmMain &m = *l.main;
    QVERIFY2(l.dialogs.shown.isEmpty(), qPrintable(l.dialogs.texts().join(" | ")));
    m.loadPeriods(0, 0, 1, 0, 0, 2); // Ts 1 s, Ta 2 s

    sync(m.clickScan());
    const QList<TfmCtrl *> ctrls = m.controllerWindowList();
    QCOMPARE(ctrls.size(), 2);
    QCOMPARE(ctrls[0]->gbNameCaption(), QStringLiteral("Dirección: 2"));
    QCOMPARE(ctrls[1]->gbNameCaption(), QStringLiteral("Dirección: 5"));
    QCOMPARE(ctrls[0]->llTemp->text(), QStringLiteral("-SE-"));
    QCOMPARE(ctrls[1]->llTemp->text(), QStringLiteral("-SE-"));
    QVERIFY(m.acquisition().vrOnOff().Enabled());

    sync(m.clickRun());
    QCOMPARE(l.storedRows(), 1); // at once
    const int t2 = m.grid().FindColumn(2, Reading::Temperature);
    const int t5 = m.grid().FindColumn(5, Reading::Temperature);
    QVERIFY(!m.grid().cell(t2, 1).isEmpty());
    QCOMPARE(m.grid().cell(t5, 1), QStringLiteral("30"));

    // 5 stops answering: its window stays and shows it; rows go on with 2 alone.
    QTRY_COMPARE_WITH_TIMEOUT(ctrls[1]->llTemp->text(), QStringLiteral("Desc"), 20000);
    const int rowsThen = l.storedRows();
    QTRY_VERIFY_WITH_TIMEOUT(l.storedRows() >= rowsThen + 2, 20000);
    const int last = l.storedRows();
    QVERIFY(!m.grid().cell(t2, last).isEmpty());
    QVERIFY(m.grid().cell(t5, last).isEmpty());
    QCOMPARE(m.controllerWindowList().size(), 2);
    QVERIFY(ctrls[0]->llTemp->text() != QStringLiteral("Desc"));

    sync(m.clickRun()); // off
    QVERIFY(!m.acquisition().TimerTs().isActive());
}

void tst_ScanRun::scanWithNothingOnTheLine()
{
    Line l;
    // Nothing answers, so short waits change nothing but the time the scan takes.
    l.timings = {.replyTimeoutMs = 5, .pauseMs = 1};
    if (!l.start({"--addresses", "1", "--fault", "timeout@1"})) {
        QSKIP("this machine cannot make a pseudo-terminal");
    }
    TfmMain &m = *l.main;
    sync(m.clickScan());
    QVERIFY(m.controllerWindowList().isEmpty());
    QCOMPARE(m.link().TimeOut, 66);
    QCOMPARE(l.dialogs.texts(),
             QStringList{"Ningún control conectado a la red !!!\nPresione ScanRed."});
    QVERIFY(!m.acquisition().vrOnOff().Enabled());
    QVERIFY(m.acquisition().vrScan().Enabled());
}

void tst_ScanRun::savedProjectOpensAgainWithTheSameGridAndChart()
{
    Line l;
    // A quarter of the periods loaded below: rows then share their second, as the chart's
    // points do.
    l.runTimersEvery(250, 250);
    l.acquisition.scanCount = 6; // controllers 3 and 5
    if (!l.start({"--addresses", "3,5", "--temp", "3=ramp:20:7", "--temp", "5=95"})) {
        QSKIP("this machine cannot make a pseudo-terminal");
    }
    TfmMain &m = *l.main;
    m.loadPeriods(0, 0, 1, 0, 0, 1); // Ts 1 s, Ta 1 s
    sync(m.clickScan());
    const QList<TfmCtrl *> ctrls = m.controllerWindowList();
    QCOMPARE(ctrls.size(), 2);
    for (TfmCtrl *w : ctrls) {
        w->setPlotSwitches(true, true);
    }
    sync(m.clickRun());
    QTRY_VERIFY_WITH_TIMEOUT(l.storedRows() >= 4, 30000);

    // What the saved files hold: every row up to the pending one, and the chart of those rows.
    const QString path = QDir::toNativeSeparators(l.dir.filePath("planta.log"));
    const int rows = m.grid().rowCount();
    QList<QStringList> grid;
    for (int r = 0; r < rows - 1; ++r) {
        grid.append(m.grid().rowTexts(r));
    }
    QMap<QString, QList<QPointF>> chart;
    for (int s = 0; s < m.chart().seriesCount(); ++s) {
        for (int i = 0; i < m.chart().pointCount(s); ++i) {
            const QPointF p = m.chart().point(s, i);
            chart[m.chart().seriesTitle(s)].append({std::floor(p.x()), p.y()}); // whole seconds
        }
    }
    l.dialogs.fileNames.enqueue(path);
    m.actSaveAs->trigger();
    QVERIFY(settle(m));
    QVERIFY2(l.dialogs.shown.isEmpty(), qPrintable(l.dialogs.texts().join(" | ")));
    QVERIFY(m.acquisition().vrOnOff().Active());
    QCOMPARE(m.grid().rowCount(), rows + 1); // the restart stored a row, not in the file

    l.dialogs.buttons.enqueue(QMessageBox::No); // that row is not wanted
    l.dialogs.fileNames.enqueue(path);
    m.actOpen->trigger();
    QCOMPARE(l.dialogs.texts(), QStringList{"Guarda Cambios en " + path});
    QCOMPARE(m.grid().rowCount(), rows);
    for (int r = 0; r < rows - 1; ++r) {
        QCOMPARE(m.grid().rowTexts(r), grid[r]);
    }
    QCOMPARE(m.grid().cell(0, rows - 1), QString::number(rows - 1));
    QCOMPARE(m.controllerWindowList().size(), 2);
    QCOMPARE(m.chart().seriesCount(), 4);
    for (int s = 0; s < m.chart().seriesCount(); ++s) {
        const QString title = m.chart().seriesTitle(s);
        QList<QPointF> points;
        for (int i = 0; i < m.chart().pointCount(s); ++i) {
            points.append(m.chart().point(s, i));
        }
        QCOMPARE(points, chart.value(title));
        QVERIFY(m.chart().seriesActive(s));
    }
    QVERIFY(!m.acquisition().vrOnOff().Enabled());
    QVERIFY(!m.acquisition().TimerTs().isActive());
}

QTEST_MAIN(tst_ScanRun)
#include "tst_ScanRun.moc"
