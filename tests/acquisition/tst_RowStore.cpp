/*
 * Checks how a polled row reaches its two keepers: BuildRow makes it from the controller windows
 * and the table, StoreRowInGrid writes it into the grid's pending row, and PlotRow adds its points
 * or breaks to the chart. Fixture holds that shared state and its store() runs the three steps in
 * order, so a test sets up controllers, stores, changes a reading in the table and stores again.
 * Series are read by index, two per controller in order of creation, temperature first. One longer
 * test also switches series off and on, where the grid must give back points the chart dropped.
 */
#include "FakeChart.h"
#include "FakeControllerView.h"
#include "acquisition/Chart.h"
#include "acquisition/PlotSwitch.h"
#include "acquisition/RegisterGrid.h"
#include "acquisition/RowStore.h"

#include <QTest>

#include <memory>

namespace {

// The main window's records around one acquisition, with controller windows to poll.
struct Fixture
{
    ControllerTable table;
    RegisterGrid grid;
    FakeChart chart;
    // Owns the windows, while polled only refers to them: resetting a pointer here makes the
    // matching ControllerRef report that it is no longer alive.
    std::vector<std::unique_ptr<FakeControllerView>> windows;
    PollList polled;

    Fixture()
    {
        ResetControllerTable(table);
        // Leaves two rows, the headings in row 0 and an empty pending row 1, which is why row
        // counts below are the kept rows plus two.
        grid.ResetGrid();
    }

    // A controller with a window and its two series, as the scan leaves it.
    sParm &controller(int address, int temp, int sp1, bool plotTemp = true, bool plotSp1 = true)
    {
        // The caller gets this reference into the table, so a test can change a reading between
        // two calls of store().
        sParm &e = table[address];
        e.Enable = true;
        e.Address = address;
        e.Temp = qint16(temp);
        e.SP1 = qint16(sp1);
        // Adding the address gives each controller its own colours: address 5 gets 0x000104 and
        // 0x00FF05.
        e.ColorTemp = 0x0000FF + address;
        e.ColorSP1 = 0x00FF00 + address;
        e.GraphicTemp = plotTemp;
        e.GraphicSP1 = plotSp1;
        // Takes titles, colours and active flags from the entry, so it must follow the assignments
        // above. The first controller gets series 0 and 1, the second 2 and 3.
        CreateSeries(chart, e);
        // The address in the caption is what ties the window to its table entry when the row is
        // built.
        window(QStringLiteral("Dirección: %1").arg(address));
        return e;
    }
    FakeControllerView *window(const QString &caption)
    {
        windows.push_back(std::make_unique<FakeControllerView>(caption));
        polled.append(ControllerRef(windows.back().get()));
        return windows.back().get();
    }
    // As the acquisition stores a row: built from the windows, then kept by grid and chart.
    Row store(const QDateTime &at)
    {
        // A row without data still goes on to both keepers: the grid leaves its date and time in
        // the pending row, and the chart ends its lines there.
        const Row row = BuildRow(polled, table, at, StoreReason::Period);
        StoreRowInGrid(row, grid);
        PlotRow(row, table, chart);
        return row;
    }
};

const QDateTime Instant(QDate(2026, 12, 19), QTime(14, 22, 5));

QString date(const char *pattern)
{
    // Patterns are written with a slash and converted to the separator in use, so the expected
    // text matches whatever DateSeparator() returns.
    return QString::fromLatin1(pattern).replace(u'/', DateSeparator());
}

QString time(const char *pattern)
{
    return QString::fromLatin1(pattern).replace(u':', TimeSeparator());
}

} // namespace

// QtTest runs the private slots in the order declared, and a slot ending in _data supplies the
// rows for the slot of the same name. No state passes from one test to the next, since each builds
// its own records.
class tst_RowStore : public QObject
{
    Q_OBJECT
private slots:
    void storesTheRowOfOneController();
    void dateAndTimeTexts_data();
    void dateAndTimeTexts();
    void leftAxisRaise_data();
    void leftAxisRaise();
    void rowWithoutDataIsNotKept_data();
    void rowWithoutDataIsNotKept();
    void pointsOfOneRowShareXAndLabel();
    void inactiveSeriesGetsNoPointButItsCells();
    void destroyedWindowIsSkipped();
    void addressZeroIsPlottedWithoutColumns();
    void pointsTakeTheColourOfTheirMoment();
    void seriesSwitchedOnShowsWhatItWouldHaveKept();
    void silenceBreaksTheLines();
    void missingSeriesAndColumnsAreSkipped();
    void createAndFindSeries();
};

void tst_RowStore::storesTheRowOfOneController()
{
    Fixture f;
    f.controller(5, 23, 30);
    const Row stored = f.store(Instant);

    QCOMPARE(stored.time, Instant);
    QCOMPARE(stored.readings, QList<RowReading>{(RowReading{5, 23, 30})});
    // Headings, the stored row and a fresh pending row.
    QCOMPARE(f.grid.rowCount(), 3);
    QCOMPARE(f.grid.cell(1, 1), date("19/12/2026"));
    QCOMPARE(f.grid.cell(2, 1), time("14:22:05"));
    QCOMPARE(f.grid.cell(f.grid.FindColumn(5, Reading::Temperature), 1), QStringLiteral("23"));
    QCOMPARE(f.grid.cell(f.grid.FindColumn(5, Reading::SetPoint1), 1), QStringLiteral("30"));
    QCOMPARE(f.grid.cell(0, 1), QStringLiteral("1"));
    // Keeping a row also numbers the pending row that follows it, so that row is empty apart from
    // column 0.
    QCOMPARE(f.grid.cell(0, 2), QStringLiteral("2"));
    QCOMPARE(f.grid.rowTexts(2).mid(1), QStringList(66)); // the new pending row is empty

    // Every other cell of the stored row stays empty.
    const QStringList row = f.grid.rowTexts(1);
    // Columns 0 to 2 hold number, date and time. Each address from 1 to 32 then has two columns,
    // temperature at 2 * address + 1 and set-point 1 right after it, so address 5 uses 11 and 12.
    for (int c = 3; c < 67; ++c) {
        if (c != 11 && c != 12) {
            QVERIFY2(row[c].isEmpty(), qPrintable(GridHeadings[c]));
        }
    }

    QCOMPARE(f.chart.series[0].points.size(), 1);
    QCOMPARE(f.chart.series[0].points[0].y(), 23.0);
    QCOMPARE(f.chart.series[0].points[0].x(), ChartKey(Instant));
    QCOMPARE(f.chart.series[1].points[0].y(), 30.0);

    // The second row must fill the pending row 2, which keeps its number, and leave row 1 as it
    // was.
    f.store(Instant.addSecs(60));
    QCOMPARE(f.grid.rowCount(), 4);
    QCOMPARE(f.grid.cell(0, 2), QStringLiteral("2"));
    QCOMPARE(f.grid.cell(0, 3), QStringLiteral("3"));
    QCOMPARE(f.grid.cell(2, 2), time("14:23:05"));
    QCOMPARE(f.grid.cell(2, 1), time("14:22:05"));
}

void tst_RowStore::dateAndTimeTexts_data()
{
    QTest::addColumn<QDateTime>("instant");
    QTest::addColumn<QString>("dateText");
    QTest::addColumn<QString>("timeText");
    QTest::newRow("two-digit fields") << Instant << date("19/12/2026") << time("14:22:05");
    QTest::newRow("leading zeros")
        << QDateTime(QDate(2003, 2, 1), QTime(4, 5, 6)) << date("01/02/2003") << time("04:05:06");
    QTest::newRow("midnight") << QDateTime(QDate(2026, 1, 31), QTime(0, 0)) << date("31/01/2026")
                              << time("00:00:00");
    QTest::newRow("last second") << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59))
                                 << date("31/12/1999") << time("23:59:59");
    // The year is padded to four digits, so 905 reads 0905.
    QTest::newRow("four-digit year")
        << QDateTime(QDate(905, 7, 8), QTime(12, 0)) << date("08/07/0905") << time("12:00:00");
}

void tst_RowStore::dateAndTimeTexts()
{
    QFETCH(QDateTime, instant);
    QFETCH(QString, dateText);
    QFETCH(QString, timeText);
    QCOMPARE(GridDateText(instant), dateText);
    QCOMPARE(GridTimeText(instant), timeText);
    Fixture f;
    // Both readings are present, so the row is kept and the chart gets a point whose label can be
    // compared.
    f.controller(1, 20, 20);
    f.store(instant);
    QCOMPARE(f.grid.cell(1, 1), dateText);
    QCOMPARE(f.grid.cell(2, 1), timeText);
    QCOMPARE(f.chart.series[0].labels[0], timeText);
}

void tst_RowStore::leftAxisRaise_data()
{
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("temp");
    QTest::addColumn<int>("sp1");
    QTest::addColumn<bool>("plotted");
    QTest::addColumn<double>("expected");
    // The maximum becomes the highest plotted reading plus 40 when that exceeds the present value:
    // 61 + 40 = 101 raises it, while 60 + 40 = 100 does not.
    QTest::newRow("61 raises 100 to 101") << 100.0 << 61 << 0 << true << 101.0;
    QTest::newRow("60 leaves 100") << 100.0 << 60 << 0 << true << 100.0;
    QTest::newRow("set-point raises too") << 100.0 << 20 << 75 << true << 115.0;
    // 90 + 40 = 130 beats 75 + 40 = 115, whichever of the two series is plotted first.
    QTest::newRow("larger of the two wins") << 100.0 << 90 << 75 << true << 130.0;
    // The highest reading asks for only 30 + 40 = 70, so the larger maximum stays.
    QTest::newRow("never lowered") << 190.0 << 20 << 30 << true << 190.0;
    QTest::newRow("negative readings") << 100.0 << -50 << -5 << true << 100.0;
    QTest::newRow("unplotted series do not raise") << 100.0 << 90 << 95 << false << 100.0;
}

void tst_RowStore::leftAxisRaise()
{
    QFETCH(double, maximum);
    QFETCH(int, temp);
    QFETCH(int, sp1);
    QFETCH(bool, plotted);
    QFETCH(double, expected);
    Fixture f;
    f.chart.maximum = maximum;
    f.controller(3, temp, sp1, plotted, plotted);
    f.store(Instant);
    QCOMPARE(f.chart.maximum, expected);
    // The minimum stays at 0 even for the row with readings of -50 and -5.
    QCOMPARE(f.chart.minimum, 0.0);
}

void tst_RowStore::rowWithoutDataIsNotKept_data()
{
    QTest::addColumn<int>("temp");
    QTest::addColumn<int>("sp1");
    QTest::addColumn<QString>("caption");
    // A controller gives data only with both readings: here the set-point of 30 is dropped along
    // with the missing temperature.
    QTest::newRow("no temperature") << int(NoValue) << 30 << "Dirección: 4";
    QTest::newRow("no set-point 1") << 22 << int(NoValue) << "Dirección: 4";
    QTest::newRow("neither") << int(NoValue) << int(NoValue) << "Dirección: 4";
    // In this row and the next the table entry of address 4 is complete, so it is the caption
    // alone that keeps the readings out.
    QTest::newRow("caption without address") << 22 << 30 << "Dirección: ";
    QTest::newRow("address beyond the table") << 22 << 30 << "Dirección: 40";
}

void tst_RowStore::rowWithoutDataIsNotKept()
{
    QFETCH(int, temp);
    QFETCH(int, sp1);
    QFETCH(QString, caption);
    Fixture f;
    f.controller(4, temp, sp1);
    // Replaces the valid caption that controller() gave the window.
    f.windows.front()->setGbNameCaption(caption);
    QVERIFY(f.store(Instant).isEmpty());

    // Still the headings and one pending row. Date and time are already written there, but the
    // number is missing because the row was not kept.
    QCOMPARE(f.grid.rowCount(), 2);
    QCOMPARE(f.grid.cell(1, 1), date("19/12/2026"));
    QCOMPARE(f.grid.cell(2, 1), time("14:22:05"));
    QCOMPARE(f.grid.cell(0, 1), QString());
    QCOMPARE(f.grid.cell(f.grid.FindColumn(4, Reading::Temperature), 1), QString());
    QCOMPARE(f.grid.cell(f.grid.FindColumn(4, Reading::SetPoint1), 1), QString());
    QCOMPARE(f.chart.pointTotal(), 0);

    // The next stored row overwrites the date and time left in the pending row.
    f.table[4].Temp = 21;
    f.table[4].SP1 = 31;
    // Two of the data rows spoiled the caption, so it is put right along with the readings before
    // the second store.
    f.windows.front()->setGbNameCaption("Dirección: 4");
    f.store(QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5)));
    QCOMPARE(f.grid.rowCount(), 3);
    QCOMPARE(f.grid.cell(1, 1), date("02/01/2027"));
    QCOMPARE(f.grid.cell(2, 1), time("03:04:05"));
    QCOMPARE(f.grid.cell(0, 1), QStringLiteral("1"));
}

void tst_RowStore::pointsOfOneRowShareXAndLabel()
{
    Fixture f;
    f.controller(2, 20, 25);
    f.controller(9, 40, 45);
    // Negative and zero readings are real values, unlike NoValue, and must reach both grid and
    // chart.
    f.controller(32, -3, 0);
    f.store(Instant);

    QCOMPARE(f.chart.pointTotal(), 6);
    for (const FakeChart::Series &s : f.chart.series) {
        QCOMPARE(s.points.size(), 1);
        QCOMPARE(s.points[0].x(), ChartKey(Instant));
        QCOMPARE(s.labels[0], time("14:22:05"));
    }
    QCOMPARE(f.grid.cell(f.grid.FindColumn(32, Reading::Temperature), 1), QStringLiteral("-3"));
    QCOMPARE(f.grid.cell(f.grid.FindColumn(32, Reading::SetPoint1), 1), QStringLiteral("0"));
    QCOMPARE(f.grid.rowCount(), 3);
}

void tst_RowStore::inactiveSeriesGetsNoPointButItsCells()
{
    Fixture f;
    f.controller(6, 20, 25, false, true);
    f.controller(7, 30, 35, true, false);
    // The temperature column of address 6 is hidden before the row is stored, yet its cell must be
    // filled all the same.
    QVERIFY(f.grid.isColumnHidden(f.grid.FindColumn(6, Reading::Temperature)));
    f.store(Instant);

    QCOMPARE(f.chart.series[0].points.size(), 0); // Temp_6
    QCOMPARE(f.chart.series[1].points.size(), 1); // SP1_6
    QCOMPARE(f.chart.series[2].points.size(), 1); // Temp_7
    QCOMPARE(f.chart.series[3].points.size(), 0); // SP1_7
    for (int a : {6, 7}) {
        // The formulas give back the readings set above: 6 * 10 - 40 = 20 and 7 * 10 - 40 = 30,
        // with the set-points 5 higher.
        QCOMPARE(f.grid.cell(f.grid.FindColumn(a, Reading::Temperature), 1),
                 QString::number(a * 10 - 40));
        QCOMPARE(f.grid.cell(f.grid.FindColumn(a, Reading::SetPoint1), 1),
                 QString::number(a * 10 - 35));
    }
}

void tst_RowStore::destroyedWindowIsSkipped()
{
    Fixture f;
    f.controller(5, 23, 30);
    f.controller(8, 50, 55);
    // The table entry still holds 23 and 30, so only the dead reference in polled can keep address
    // 5 out of the row.
    f.windows.front().reset(); // the window of address 5 closed during the poll
    QVERIFY(!f.polled.first().alive());
    f.store(Instant);
    QCOMPARE(f.grid.cell(f.grid.FindColumn(5, Reading::Temperature), 1), QString());
    QCOMPARE(f.grid.cell(f.grid.FindColumn(8, Reading::Temperature), 1), QStringLiteral("50"));
    QCOMPARE(f.chart.series[0].points.size(), 0);
    QCOMPARE(f.chart.series[2].points.size(), 1);

    // With both windows gone the row is empty, so the count stays at headings, one kept row and
    // the pending one.
    f.windows.back().reset();
    f.store(Instant.addSecs(1));
    QCOMPARE(f.grid.rowCount(), 3); // nobody left to give data
}

void tst_RowStore::addressZeroIsPlottedWithoutColumns()
{
    Fixture f;
    f.controller(0, 80, 90);
    f.store(Instant);
    QCOMPARE(f.chart.series[0].title, QStringLiteral("Temp_0"));
    QCOMPARE(f.chart.series[0].points.size(), 1);
    QCOMPARE(f.chart.series[1].points.size(), 1);
    // Address 0 raises the axis like the others: 90 + 40 = 130.
    QCOMPARE(f.chart.maximum, 130.0);
    const QStringList row = f.grid.rowTexts(1);
    // All 64 reading columns stay empty, as they begin with address 1.
    QCOMPARE(row.mid(3), QStringList(64));
    QCOMPARE(f.grid.rowCount(), 3); // it had data: the row is kept with its date and time
}

void tst_RowStore::pointsTakeTheColourOfTheirMoment()
{
    Fixture f;
    sParm &e = f.controller(5, 23, 30);
    f.store(Instant);
    // Copied by value, because e refers to the table entry and would show the new colour after the
    // next line.
    const qint32 first = e.ColorTemp;
    e.ColorTemp = 0x123456;
    // Recolours the series as a whole; the point already stored must keep its own colour.
    f.chart.setSeriesColor(0, e.ColorTemp);
    f.store(Instant.addSecs(5));
    QCOMPARE(f.chart.series[0].colors[0], first);
    QCOMPARE(f.chart.series[0].colors[1], 0x123456);
    QCOMPARE(f.chart.series[1].colors[1], e.ColorSP1);
}

// A series switched off holds no point; switched on again it is filled from the grid and must
// show what it would have kept all along: the points stored before, none and a break for the
// rows stored while it was off, breaks where it was silent or the line lost, each point in the
// colour of its moment.
void tst_RowStore::seriesSwitchedOnShowsWhatItWouldHaveKept()
{
    // Series 0 and 1 belong to address 5, 2 and 3 to address 8, 4 and 5 to address 0. Eight rows
    // are offered, a minute apart, and the fifth is empty. Each goes to both charts, and at the
    // end f.chart must equal kept, point for point.
    Fixture f;
    FakeChart kept; // switches that only hide: every series keeps its points
    sParm &five = f.controller(5, 23, 30);
    sParm &eight = f.controller(8, 50, 55);
    sParm &zero = f.controller(0, 70, 75); // no grid column: nothing to fill it again from
    // Created in the same order as in f.chart, so that one index means the same series in both
    // charts.
    for (const sParm *e : {&five, &eight, &zero}) {
        CreateSeries(kept, *e);
    }
    int minute = 0;
    const auto store = [&] {
        const Row row = f.store(Instant.addSecs(60 * minute++));
        PlotRow(row, f.table, kept);
    };
    // The real switch works on table, chart and grid together; for kept only the active flag
    // changes, so its points remain as the reference.
    const auto plotSwitch = [&](int address, Reading kind, bool on) {
        ApplyPlotSwitch(f.table, f.chart, f.grid, address, kind, on);
        kept.setSeriesActive(FindSeries(kept, address, kind), on);
    };
    store();
    store();
    plotSwitch(5, Reading::Temperature, false);
    plotSwitch(0, Reading::Temperature, false);
    // Switching off empties Temp_5 at once, since its values can be read back from the grid.
    QCOMPARE(f.chart.series[0].points.size(), 0);
    QCOMPARE(f.chart.series[4].points.size(), 2); // Temp_0 keeps what only the chart holds
    store();
    five.Temp = NoValue; // silent while off
    store();
    plotSwitch(8, Reading::SetPoint1, false);
    eight.Temp = NoValue;
    zero.Temp = NoValue;
    store(); // the line lost: no row is kept, every line ends
    five.Temp = 24;
    eight.Temp = 52;
    zero.Temp = 71;
    // Refilled right after the lost line, which left no row in the grid; the break there must
    // appear nonetheless.
    plotSwitch(8, Reading::SetPoint1, true);
    // The colour changes while Temp_5 is off, so after the refill its two old points must still
    // carry the earlier colour and only later points the new one.
    five.ColorTemp = 0x123456;
    f.chart.setSeriesColor(0, five.ColorTemp);
    kept.setSeriesColor(0, five.ColorTemp);
    store();
    QCOMPARE(f.chart.series[0].points.size(), 0);
    plotSwitch(5, Reading::Temperature, true);
    plotSwitch(0, Reading::Temperature, true);
    store();
    five.Temp = NoValue;
    store();
    plotSwitch(8, Reading::Temperature, false); // on all along: its only break is the lost line
    plotSwitch(8, Reading::Temperature, true);

    // Seven of the eight rows were kept, plus the headings and the pending row.
    QCOMPARE(f.grid.rowCount(), 9);
    // A break is recorded as the number of points before it: Temp_8 had four points when the line
    // was lost.
    QCOMPARE(kept.series[2].breaks, QList<int>{4});
    QCOMPARE(kept.series[0].points.size(), 3);
    // Temp_5 has points from the first, second and seventh rows. The gap between them, though made
    // of four rows, counts as one break at 2, and the silence in the last row adds the one at 3.
    QCOMPARE(kept.series[0].breaks, (QList<int>{2, 3}));
    for (int s = 0; s < kept.seriesCount(); ++s) {
        QCOMPARE(f.chart.series[s].points, kept.series[s].points);
        QCOMPARE(f.chart.series[s].colors, kept.series[s].colors);
        QCOMPARE(f.chart.series[s].breaks, kept.series[s].breaks);
    }
}

void tst_RowStore::silenceBreaksTheLines()
{
    Fixture f;
    sParm &five = f.controller(5, 23, 30);
    sParm &eight = f.controller(8, 50, 55);
    f.store(Instant);
    eight.Temp = NoValue; // controller 8 goes silent for two rows
    f.store(Instant.addSecs(1));
    f.store(Instant.addSecs(2));
    eight.Temp = 51;
    f.store(Instant.addSecs(3));
    for (int s : {0, 1}) { // Temp_5, SP1_5: one line
        QCOMPARE(f.chart.series[s].points.size(), 4);
        QVERIFY(f.chart.series[s].breaks.isEmpty());
    }
    // The set-point line breaks too, although SP1 still holds 55, because a controller without
    // temperature gives no reading at all.
    for (int s : {2, 3}) { // Temp_8, SP1_8: two lines, one break between them
        QCOMPARE(f.chart.series[s].points.size(), 2);
        QCOMPARE(f.chart.series[s].breaks, QList<int>{1});
    }
    QCOMPARE(f.grid.cell(f.grid.FindColumn(8, Reading::Temperature), 2), QString());

    // The line lost: nobody answers, no row is kept, and every line ends there all the same.
    five.Temp = NoValue;
    eight.Temp = NoValue;
    f.store(Instant.addSecs(4));
    // Headings, four kept rows and the pending one; the fifth row left nothing here.
    QCOMPARE(f.grid.rowCount(), 6);
    five.Temp = 24;
    eight.Temp = 52;
    f.store(Instant.addSecs(5));
    QCOMPARE(f.chart.series[0].breaks, QList<int>{4});
    // The second break comes after two points, those of the first and fourth rows.
    QCOMPARE(f.chart.series[2].breaks, (QList<int>{1, 2}));
}

void tst_RowStore::missingSeriesAndColumnsAreSkipped()
{
    Fixture f;
    f.controller(5, 23, 30);
    f.chart.series[0].title = QStringLiteral("Temp_05"); // found by exact title only
    // Columns are looked up by their heading in row 0, so changing that text makes the set-point
    // column of address 5 impossible to find.
    f.grid.setCell(f.grid.FindColumn(5, Reading::SetPoint1), 0, QStringLiteral("SP1_x"));
    f.store(Instant);
    QCOMPARE(f.chart.series[0].points.size(), 0);
    QCOMPARE(f.chart.series[1].points.size(), 1);
    // Read by number, since FindColumn no longer finds column 12. One missing target must not stop
    // the other reading or the keeping of the row.
    QCOMPARE(f.grid.cell(11, 1), QStringLiteral("23"));
    QCOMPARE(f.grid.cell(12, 1), QString());
    QCOMPARE(f.grid.rowCount(), 3);
}

void tst_RowStore::createAndFindSeries()
{
    FakeChart chart;
    QCOMPARE(FindSeries(chart, 1, Reading::Temperature), NotFound);
    sParm a = DefaultEntry(3);
    a.Address = 3;
    a.ColorTemp = 0x0000FF;
    a.ColorSP1 = 0xFF0000;
    a.GraphicTemp = true;
    a.GraphicSP1 = false;
    sParm b = DefaultEntry(12);
    b.Address = 12;
    CreateSeries(chart, a);
    CreateSeries(chart, b);
    CreateSeries(chart, a);

    // CreateSeries adds two series per call without looking for existing ones, so the repeated
    // call for address 3 makes six.
    QCOMPARE(chart.seriesCount(), 6);
    QCOMPARE(chart.series[0].title, QStringLiteral("Temp_3"));
    QCOMPARE(chart.series[0].color, 0x0000FF);
    QCOMPARE(chart.series[0].active, true);
    QCOMPARE(chart.series[1].title, QStringLiteral("SP1_3"));
    QCOMPARE(chart.series[1].color, 0xFF0000);
    QCOMPARE(chart.series[1].active, false);
    QCOMPARE(chart.series[2].title, QStringLiteral("Temp_12"));
    QCOMPARE(FindSeries(chart, 3, Reading::Temperature), 0); // the first of equal titles
    QCOMPARE(FindSeries(chart, 3, Reading::SetPoint1), 1);
    QCOMPARE(FindSeries(chart, 12, Reading::SetPoint1), 3);
    // Temp_1 is only the beginning of the title Temp_12, and a partial match must not count.
    QCOMPARE(FindSeries(chart, 1, Reading::Temperature), NotFound);
    QCOMPARE(FindSeries(chart, 3, Reading(2)), NotFound);
    chart.removeAllSeries();
    QCOMPARE(FindSeries(chart, 3, Reading::Temperature), NotFound);
}

QTEST_GUILESS_MAIN(tst_RowStore)
#include "tst_RowStore.moc"
