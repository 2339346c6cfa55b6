/*
 * Checks how stored rows of date, time and reading texts become the points, line breaks and left
 * axis of a chart. The rebuild tests share one path: texts go into a RegisterGrid, series are
 * added to a FakeChart, RebuildChart runs, and the recorded points, labels, colours and breaks are
 * compared. Progress and HoldingChart record what happens on the way: positions reported, redraws
 * held. Series have to be added before the rebuild, and a hidden one stays empty until it is made
 * active and FillSeries runs for it. A few tests check single conversions or the grid's alignment.
 */
#include "FakeChart.h"
#include "acquisition/Acquisition.h"
#include "acquisition/ChartRebuild.h"
#include "acquisition/RegisterGrid.h"
#include "acquisition/RowStore.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <ctime>
#include <numeric>

namespace {

// Texts as the system writes them: "/" and ":" stand for its own separators.
QString local(QString text)
{
    // Each "/" and ":" in the text is replaced, so in "Hora : 14:22:05" the colon after the word
    // takes the system's time separator too, and the expected texts count on that.
    text.replace(u'/', DateSeparator());
    text.replace(u':', TimeSeparator());
    return text;
}

// The grid Save writes: the headings, `rows` data rows with date and time, an empty last row.
void fill(RegisterGrid &grid, int rows)
{
    grid.ResetGrid();
    // Three data rows make five grid rows: row 0 for the headings, rows 1 to 3 for the data, row 4
    // left empty.
    grid.setRowCount(rows + 2);
    for (int r = 1; r <= rows; ++r) {
        grid.setCell(1, r, local(QStringLiteral("19/12/2026")));
        // The minute is the row number modulo 60, padded to two digits: row 3 gets 14:03:00 and
        // row 63 gets it again. A grid of 60 rows or more therefore falls back to 14:00:00 at row
        // 60 and is no longer in time order.
        grid.setCell(2, r, local(QStringLiteral("14:%1:00").arg(r % 60, 2, 10, QChar(u'0'))));
    }
    grid.numberRows();
}

// Keeps the range and each reported position for comparison after the rebuild; captions and status
// texts are dropped.
class Progress : public ScanProgress
{
public:
    // Starts at -1, so a range that was not reported differs from the 0 and the row count a test
    // expects.
    int minimum = -1;
    int maximum = -1;
    QList<int> positions;
    void showProgress() override {}
    void closeProgress() override {}
    void setCaption(const QString &) override {}
    void setAction1(const QString &) override {}
    void setAction2(const QString &) override {}
    void setRange(int min, int max) override
    {
        minimum = min;
        maximum = max;
    }
    void setPosition(int position) override { positions.append(position); }
    void setStatusText(const QString &) override {}
};

// Records whether redraws were held whenever a point was added or the message loop ran.
class HoldingChart : public FakeChart
{
public:
    bool held = false;
    int heldPoints = 0;
    int freePoints = 0;
    // Keeps the latest request and counts no nesting: a single release makes held false, however
    // many holds came before.
    void holdRedraws(bool hold) override { held = hold; }
    // Counts the point under the hold state of that moment, then passes it on, so the series fill
    // up as in a plain FakeChart.
    void appendPoint(int s, double key, double y, const QString &label, qint32 color) override
    {
        (held ? heldPoints : freePoints) += 1;
        FakeChart::appendPoint(s, key, y, label, color);
    }
};

} // namespace

// Qt Test calls the slot ending in _data first and then runs the slot of the same name once for
// each row. A failed QCOMPARE or QVERIFY returns from the slot at once, so statements after it are
// skipped.
class tst_ChartRebuild : public QObject
{
    Q_OBJECT

private slots:
    void readOutOfAPoint_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QDateTime>("instant");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("temp");
        QTest::addColumn<QString>("hour");
        QTest::addColumn<QString>("date");
        // Decimal point and minus sign come from the system locale; a fixed "1300.5" or "-11"
        // would fail on a machine set up differently.
        const QString point = QLocale::system().decimalPoint();
        QTest::newRow("integral value")
            << "Temp_3" << QDateTime({2026, 12, 19}, {14, 22, 5}) << 251.0 << "Temp_3 : 251 [ºC]"
            << local("Hora : 14:22:05") << local("Fecha : 19/12/26");
        // 1300.5 is large enough for a group separator to show if one were used, and the year 2000
        // checks that the two-digit year keeps its zeros.
        QTest::newRow("fraction, no group separator, year 2000")
            << "SP1_32" << QDateTime({2000, 1, 2}, {3, 4, 0}) << 1300.5
            << "SP1_32 : 1300" + point + "5 [ºC]" << local("Hora : 03:04:00")
            << local("Fecha : 02/01/00");
        QTest::newRow("negative") << "Temp_1" << QDateTime({2026, 6, 1}, {0, 0, 59}) << -11.0
                                  << "Temp_1 : " + QLocale::system().negativeSign() + "11 [ºC]"
                                  << local("Hora : 00:00:59") << local("Fecha : 01/06/26");
    }
    void readOutOfAPoint()
    {
        QFETCH(QString, title);
        QFETCH(QDateTime, instant);
        QFETCH(double, value);
        // The point has the form the chart holds: x is the key of the instant, y the reading. Date
        // and time have to be recovered from x alone.
        const ReadOut texts = ReadOutTexts(title, QPointF(ChartKey(instant), value));
        QTEST(texts.temp, "temp");
        QTEST(texts.hour, "hour");
        QTEST(texts.date, "date");
    }

    void rowInstant_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QDateTime>("expected");
        // Day zero of the key's scale. A missing part counts as zero, but a part that is present
        // and unreadable discards the other one too: "ayer" with 14:22:05 gives midnight of this
        // day, not 14:22:05 on it.
        const QDate zero(1899, 12, 30);
        QTest::newRow("date and time")
            << local("19/12/2026") << local("14:22:05") << QDateTime({2026, 12, 19}, {14, 22, 5});
        QTest::newRow("date alone: midnight")
            << local("19/12/2026") << QString() << QDateTime({2026, 12, 19}, {0, 0});
        QTest::newRow("time alone: on the zero day")
            << QString() << local("14:22:05") << QDateTime(zero, {14, 22, 5});
        QTest::newRow("neither") << QString() << QString() << QDateTime(zero, {0, 0});
        QTest::newRow("no date") << QStringLiteral("ayer") << local("14:22:05")
                                 << QDateTime(zero, {0, 0});
        QTest::newRow("31 February")
            << local("31/02/2026") << local("14:22:05") << QDateTime(zero, {0, 0});
        QTest::newRow("time out of range")
            << local("19/12/2026") << local("25:00:00") << QDateTime(zero, {0, 0});
        // A year of two digits is refused, not completed to 2026.
        QTest::newRow("two-digit year")
            << local("19/12/26") << local("14:22:05") << QDateTime(zero, {0, 0});
    }
    void rowInstant()
    {
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(QDateTime, expected);
        // Goes to the key and back, so the expected values can be written as dates instead of
        // numbers on the chart's scale.
        QCOMPARE(ChartDateTime(RowKey(date, time)), expected);
    }

    void plotsEveryReadingIntoItsSeries()
    {
        // Controller 2 has temperatures in rows 1 and 3, so its line breaks at row 2. Its
        // set-point belongs to a hidden series, and controller 7 has a dash in row 1 and nothing
        // after it.
        RegisterGrid grid;
        fill(grid, 3);
        FakeChart chart;
        chart.addSeries("Temp_2", 0x0000FF, true);
        chart.addSeries("SP1_2", 0x00FF00, false); // not plotted: filled when switched on
        chart.addSeries("Temp_7", 0xFF0000, true);
        chart.appendPoint(0, 1, 1, "old", 0); // emptied first
        const int t2 = grid.FindColumn(2, Reading::Temperature);
        const int s2 = grid.FindColumn(2, Reading::SetPoint1);
        const int t7 = grid.FindColumn(7, Reading::Temperature);
        grid.setCell(t2, 1, "20");
        grid.setCell(s2, 1, "30");
        grid.setCell(t7, 1, "-");  // no digit on the display: 0
        grid.setCell(t2, 3, "22"); // row 2 has no reading of controller 2
        grid.setCell(grid.FindColumn(9, Reading::Temperature), 1, "x"); // no series: never read
        grid.setCell(s2, 2, "31");

        // An empty result means the rebuild was not stopped. The "x" of controller 9 would have
        // stopped it if a series had asked for that column.
        QCOMPARE(RebuildChart(grid, chart, nullptr), QString());

        // fill() gave row r the minute r, so the readings of rows 1 and 3 belong at 14:01 and
        // 14:03.
        const double first = ChartKey(QDateTime({2026, 12, 19}, {14, 1, 0}));
        const double third = ChartKey(QDateTime({2026, 12, 19}, {14, 3, 0}));
        QCOMPARE(chart.series[0].points, (QList<QPointF>{{first, 20}, {third, 22}}));
        QCOMPARE(chart.series[0].colors, (QList<qint32>{0x0000FF, 0x0000FF}));
        QCOMPARE(chart.series[0].labels, (QList<QString>{local("14:01:00"), local("14:03:00")}));
        QCOMPARE(chart.series[1].points.size(), 0);
        QCOMPARE(chart.series[2].points, (QList<QPointF>{{first, 0}}));
        QCOMPARE(chart.maximum, 100.0);
        // A stored row without a series' reading ends its line there; the empty last row,
        // which is no stored row, ends nothing.
        QCOMPARE(chart.series[0].breaks, QList<int>{1});
        QCOMPARE(chart.series[1].breaks, QList<int>());
        // A break is recorded as the number of points before it. Controller 7 has no reading in
        // rows 2 and 3, yet gets one break and not two.
        QCOMPARE(chart.series[2].breaks, QList<int>{1});

        // Switched on, the hidden series shows what the grid holds for it, in its colour.
        chart.setSeriesActive(1, true);
        FillSeries(grid, chart, 1);
        const double second = ChartKey(QDateTime({2026, 12, 19}, {14, 2, 0}));
        QCOMPARE(chart.series[1].points, (QList<QPointF>{{first, 30}, {second, 31}}));
        QCOMPARE(chart.series[1].colors, (QList<qint32>{0x00FF00, 0x00FF00}));
        // Its readings stand in rows 1 and 2 and row 3 has none, so the break follows the second
        // point.
        QCOMPARE(chart.series[1].breaks, QList<int>{2});
    }

    void leftAxisGrowth_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<double>("maximum");
        // The top keeps 40 above the highest reading and does not go below 100. Traced for 20,
        // 150, 100: 20 leaves it at 100, 150 raises it to 190, 100 changes nothing.
        QTest::newRow("highest 150: 0..190") << QStringList{"20", "150", "100"} << 190.0;
        QTest::newRow("at or below 60: 0..100") << QStringList{"60", "-5", "-"} << 100.0;
        QTest::newRow("61 is within 40 of the top") << QStringList{"61"} << 101.0;
        // 70 gives 110, 100 gives 140, 139 gives 179: each reading comes closer than 40 to the top
        // left by the one before.
        QTest::newRow("grows step by step") << QStringList{"70", "100", "139"} << 179.0;
    }
    void leftAxisGrowth()
    {
        QFETCH(QStringList, values);
        QFETCH(double, maximum);
        RegisterGrid grid;
        fill(grid, int(values.size()));
        FakeChart chart;
        chart.addSeries("Temp_1", 0, true);
        for (int r = 0; r < values.size(); ++r) {
            // setCell takes the column before the row. The values count from 0 while the data
            // starts in row 1, hence r + 1.
            grid.setCell(grid.FindColumn(1, Reading::Temperature), r + 1, values[r]);
        }
        QCOMPARE(RebuildChart(grid, chart, nullptr), QString());
        QCOMPARE(chart.maximum, maximum);
        // The lower end stays at 0 even where a reading is -5.
        QCOMPARE(chart.minimum, 0.0);
    }

    void stopsAtACellThatIsNoInteger()
    {
        RegisterGrid grid;
        fill(grid, 3);
        FakeChart chart;
        chart.addSeries("Temp_1", 0, true);
        const int column = grid.FindColumn(1, Reading::Temperature);
        grid.setCell(column, 1, "20");
        grid.setCell(column, 2, "2,5");
        grid.setCell(column, 3, "22");
        Progress progress;
        QCOMPARE(RebuildChart(grid, chart, &progress),
                 NotIntegerMessage + ": fila 2, columna " + QString::number(column) + " (Temp_1)");
        // Row 1 was plotted before the stop and stays; row 3 is readable but not reached.
        QCOMPARE(chart.series[0].points.size(), 1);
        // The bad cell ends the rebuild before position 2 is reported.
        QCOMPARE(progress.positions, (QList<int>{0, 1}));
    }

    void progressAndMessageLoop_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("loopRuns");
        QTest::newRow("heading and empty row only") << 0 << 0;
        // 248 data rows make 250 grid rows, numbered 0 to 249, so positions 100 and 200 are passed
        // and 300 is not. With 98 data rows the last position is 99, one short of the first loop
        // run.
        QTest::newRow("249 rows: after rows 100 and 200") << 248 << 2;
        QTest::newRow("99 rows") << 98 << 0;
    }
    void progressAndMessageLoop()
    {
        QFETCH(int, rows);
        QFETCH(int, loopRuns);
        RegisterGrid grid;
        fill(grid, rows);
        FakeChart chart;
        chart.addSeries("Temp_1", 0, true);
        for (int r = 1; r <= rows; ++r) {
            grid.setCell(grid.FindColumn(1, Reading::Temperature), r, "25");
        }
        Progress progress;
        QList<int> loopAt;
        // The callback reads the latest position, so the rebuild must report a position before it
        // runs the message loop; last() on an empty list is not allowed.
        QCOMPARE(
            RebuildChart(grid, chart, &progress, [&] { loopAt.append(progress.positions.last()); }),
            QString());
        QCOMPARE(progress.minimum, 0);
        QCOMPARE(progress.maximum, grid.rowCount());
        QCOMPARE(progress.positions.first(), 0);
        // The range ends at the row count, while the last position is the index of the empty last
        // row, one less.
        QCOMPARE(progress.positions.last(), grid.rowCount() - 1);
        QCOMPARE(loopAt.size(), loopRuns);
        for (int i = 0; i < loopAt.size(); ++i) {
            QCOMPARE(loopAt[i], 100 * (i + 1));
        }
        QCOMPARE(chart.series[0].points.size(), rows);
    }

    void integerTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("read");
        QTest::addColumn<double>("value");
        QTest::newRow("blanks around") << " 12\t" << true << 12.0;
        QTest::newRow("plus sign") << "+5" << true << 5.0;
        QTest::newRow("minus sign") << "-3" << true << -3.0;
        // The dash is accepted without a digit and read as 0; a plus without one is refused
        // further down.
        QTest::newRow("dash alone") << "-" << true << 0.0;
        QTest::newRow("largest int") << "2147483647" << true << 2147483647.0;
        // One more than a 32-bit int can hold: it is refused, not wrapped round to a negative
        // reading.
        QTest::newRow("beyond int") << "2147483648" << false << 0.0;
        QTest::newRow("sign alone") << "+" << false << 0.0;
        QTest::newRow("decimal comma") << "2,5" << false << 0.0;
        QTest::newRow("hexadecimal") << "0x10" << false << 0.0;
        QTest::newRow("not ASCII") << QStringLiteral("25º") << false << 0.0;
    }
    void integerTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, read);
        QFETCH(double, value);
        RegisterGrid grid;
        fill(grid, 1);
        FakeChart chart;
        chart.addSeries("Temp_1", 0, true);
        grid.setCell(grid.FindColumn(1, Reading::Temperature), 1, text);
        QCOMPARE(RebuildChart(grid, chart, nullptr),
                 read ? QString()
                      : NotIntegerText(1, grid.FindColumn(1, Reading::Temperature), "Temp_1"));
        QCOMPARE(chart.series[0].points.size(), read ? 1 : 0);
        if (read) {
            QCOMPARE(chart.series[0].points[0].y(), value);
        }
    }

    void instantsAcrossClockChanges()
    {
        // Rows of one hour share their conversion to the chart's time; where the clock jumps
        // forward or back, every point must still sit where its own date and time put it.
        const QByteArray savedTz = qgetenv("TZ");
        // Madrid changes its clock on both days used here: on 29 March 2026 02:00 becomes 03:00,
        // on 25 October 03:00 becomes 02:00.
        qputenv("TZ", "Europe/Madrid");
        // The C library may go on using the zone it read earlier, so each change of TZ is followed
        // by tzset().
        tzset();
        // Runs on each way out, also the early return of a failed QCOMPARE; otherwise the tests
        // after this one would run in Madrid time.
        const auto restore = qScopeGuard([&] {
            // A null array means TZ was not set at all, which is not the same as set to an empty
            // text, so the variable is removed again.
            if (savedTz.isNull()) {
                qunsetenv("TZ");
            } else {
                qputenv("TZ", savedTz);
            }
            tzset();
        });
        RegisterGrid grid;
        grid.ResetGrid();
        const int column = grid.FindColumn(1, Reading::Temperature);
        QList<QPair<QString, QString>> instants;
        for (const QString &day : {QStringLiteral("29/03/2026"), QStringLiteral("25/10/2026")}) {
            // Runs from 01:00 to 03:55 in steps of 7 minutes, 26 times for each day, so rows fall
            // before, inside and after the hour that is skipped or repeated. The seconds vary as
            // well: minutes = 123 gives 02:03:05.
            for (int minutes = 60; minutes < 4 * 60; minutes += 7) {
                instants.append({local(day), local(QStringLiteral("%1:%2:%3")
                                                       .arg(minutes / 60, 2, 10, QChar(u'0'))
                                                       .arg(minutes % 60, 2, 10, QChar(u'0'))
                                                       .arg(minutes % 59, 2, 10, QChar(u'0')))});
            }
        }
        // Last in the grid, this row has to come out first in the chart, since an unreadable time
        // gives key zero.
        instants.append({local("25/10/2026"), "nonsense"});
        grid.setRowCount(int(instants.size()) + 2);
        for (int r = 0; r < instants.size(); ++r) {
            grid.setCell(1, r + 1, instants[r].first);
            grid.setCell(2, r + 1, instants[r].second);
            grid.setCell(column, r + 1, "20");
        }
        FakeChart chart;
        chart.addSeries("Temp_1", 0, true);
        QCOMPARE(RebuildChart(grid, chart, nullptr), QString());
        QCOMPARE(chart.series[0].points.size(), instants.size());
        QList<double> keys;
        // The expected keys come from a separate RowKey call for each row, so nothing is carried
        // over from one row to the next.
        for (const auto &[date, time] : std::as_const(instants)) {
            keys.append(RowKey(date, time));
        }
        std::sort(keys.begin(), keys.end()); // the unreadable row sits at the zero of the scale
        for (int r = 0; r < keys.size(); ++r) {
            QCOMPARE(chart.series[0].points[r].x(), keys[r]);
            QCOMPARE(chart.series[0].labels[r], GridTimeText(ChartDateTime(keys[r])));
        }
    }

    // Drawing the growing series at every loop run made a large rebuild cost grow with the
    // square of the rows.
    void redrawsHeldWhileRebuilding_data()
    {
        QTest::addColumn<QString>("last");
        QTest::newRow("to the end") << "25";
        // The bad cell goes into row 250, the last one, so the loop runs after rows 100 and 200
        // take place in both cases.
        QTest::newRow("stopped by a bad cell") << "x";
    }
    void redrawsHeldWhileRebuilding()
    {
        QFETCH(QString, last);
        RegisterGrid grid;
        fill(grid, 250);
        HoldingChart chart;
        chart.addSeries("Temp_1", 0, true);
        for (int r = 1; r <= 250; ++r) {
            grid.setCell(grid.FindColumn(1, Reading::Temperature), r, r == 250 ? last : "25");
        }
        int heldLoops = 0;
        (void)RebuildChart(grid, chart, nullptr, [&] { heldLoops += chart.held ? 1 : 0; });
        QCOMPARE(heldLoops, 2);
        // 250 points in a full rebuild, 249 when the last cell stops it.
        QVERIFY(chart.heldPoints >= 249);
        QCOMPARE(chart.freePoints, 0);
        QVERIFY(!chart.held); // released, also after a stop
    }

    // A series not plotted holds no point; switched on, it must show exactly what it would have
    // held had it been plotted through the rebuild, also where the rebuild stopped.
    void hiddenSeriesSwitchedOnAsIfPlotted_data()
    {
        QTest::addColumn<int>("badRow");    // 0: none
        QTest::addColumn<int>("badColumn"); // reading index of the bad cell: 0..2
        QTest::addColumn<bool>("shuffled");
        QTest::newRow("whole grid") << 0 << 0 << false;
        QTest::newRow("rows out of time order") << 0 << 0 << true;
        // Where the bad cell stands within row 4 decides which series still get their reading of
        // that row. FillSeries has to end each series at the same place.
        QTest::newRow("stopped in row 4 at the last reading") << 4 << 2 << false;
        QTest::newRow("stopped in row 4 at the first reading") << 4 << 0 << false;
        QTest::newRow("stopped, rows out of time order") << 5 << 1 << true;
    }
    void hiddenSeriesSwitchedOnAsIfPlotted()
    {
        QFETCH(int, badRow);
        QFETCH(int, badColumn);
        QFETCH(bool, shuffled);
        RegisterGrid grid;
        fill(grid, 8);
        if (shuffled) {
            // Gives rows 2, 5 and 7 times that break the rising order left by fill().
            for (const auto &[r, minute] : {std::pair{2, 50}, {5, 3}, {7, 20}}) {
                grid.setCell(2, r, local(QStringLiteral("14:%1:00").arg(minute)));
            }
        }
        const QList<int> columns = {grid.FindColumn(1, Reading::Temperature),
                                    grid.FindColumn(1, Reading::SetPoint1),
                                    grid.FindColumn(2, Reading::Temperature)};
        for (int r = 1; r <= 8; ++r) {
            for (int i = 0; i < columns.size(); ++i) {
                // Leaves out rows 4 and 8 of the first series, 3 and 7 of the second, 2 and 6 of
                // the third, so the lines break at different places. The values differ from cell
                // to cell: row 1 holds 27 for the first series and 28 for the second.
                if ((r + i) % 4 != 0) { // some rows without a reading break a line
                    grid.setCell(columns[i], r, QString::number(20 + 7 * r + i));
                }
            }
        }
        if (badRow > 0) {
            grid.setCell(columns[badColumn], badRow, QStringLiteral("x"));
        }
        const QList<QString> titles = {"Temp_1", "SP1_1", "Temp_2"};
        FakeChart plotted;
        FakeChart hidden;
        for (int i = 0; i < titles.size(); ++i) {
            plotted.addSeries(titles[i], 0x10 * (i + 1), true);
            hidden.addSeries(titles[i], 0x10 * (i + 1), false);
        }
        const QString stop = RebuildChart(grid, plotted, nullptr);
        // Hidden series are read all the same: a bad cell in one stops the rebuild with the same
        // message, and their readings raise the axis as if plotted.
        QCOMPARE(RebuildChart(grid, hidden, nullptr), stop);
        QCOMPARE(stop.isEmpty(), badRow == 0);
        QCOMPARE(hidden.pointTotal(), 0);
        QCOMPARE(hidden.maximum, plotted.maximum);
        // Without a plotted point the comparisons below would pass on empty lists.
        QVERIFY(plotted.pointTotal() > 0);
        for (int s = 0; s < titles.size(); ++s) {
            hidden.setSeriesActive(s, true);
            FillSeries(grid, hidden, s);
            QCOMPARE(hidden.series[s].points, plotted.series[s].points);
            QCOMPARE(hidden.series[s].colors, plotted.series[s].colors);
            QCOMPARE(hidden.series[s].labels, plotted.series[s].labels);
            QCOMPARE(hidden.series[s].breaks, plotted.series[s].breaks);
        }
    }

    // Inserting each point of rows out of time order where its X belongs made a rebuild 96
    // times slower; rows in any order must plot as the same rows in time order do.
    void rowsOutOfTimeOrderPlotAsSortedOnes()
    {
        constexpr int Rows = 60;
        QList<int> order(Rows);
        std::iota(order.begin(), order.end(), 0);
        // The fixed seed gives the same numbers on each run, so a failing order can be repeated.
        QRandomGenerator random(19);
        std::shuffle(order.begin(), order.end(), random);
        RegisterGrid sorted;
        RegisterGrid shuffled;
        fill(sorted, Rows);
        fill(shuffled, Rows);
        // A row's texts follow from its minute alone, so both grids hold the same 60 rows in
        // different places. Minute 17 gives 08:17:00, temperature 40 + 17 % 13 = 44 and set-point
        // 17.
        const auto write = [](RegisterGrid &grid, int row, int minute) {
            const QDateTime at = QDateTime({2026, 12, 19}, {8, 0}).addSecs(60 * minute);
            grid.setCell(1, row, GridDateText(at));
            grid.setCell(2, row, GridTimeText(at));
            // Skips the temperature at minutes 4, 13, 22 and so on up to 58, seven gaps. The
            // set-point has none, so its series must end up with a point for each row.
            if (minute % 9 != 4) { // a silent controller: its line ends there
                grid.setCell(grid.FindColumn(3, Reading::Temperature), row,
                             QString::number(40 + minute % 13));
            }
            grid.setCell(grid.FindColumn(3, Reading::SetPoint1), row, QString::number(minute));
        };
        for (int r = 0; r < Rows; ++r) {
            write(sorted, r + 1, r);
            write(shuffled, r + 1, order[r]);
        }
        FakeChart inOrder;
        FakeChart outOfOrder;
        for (FakeChart *chart : {&inOrder, &outOfOrder}) {
            chart->addSeries("Temp_3", 0xFF, true);
            chart->addSeries("SP1_3", 0xFF00, true);
        }
        QCOMPARE(RebuildChart(sorted, inOrder, nullptr), QString());
        QCOMPARE(RebuildChart(shuffled, outOfOrder, nullptr), QString());
        // Makes sure there are breaks to compare in the loop below.
        QVERIFY(!inOrder.series[0].breaks.isEmpty());
        for (int s = 0; s < 2; ++s) {
            QCOMPARE(outOfOrder.series[s].points, inOrder.series[s].points);
            QCOMPARE(outOfOrder.series[s].labels, inOrder.series[s].labels);
            QCOMPARE(outOfOrder.series[s].breaks, inOrder.series[s].breaks);
        }
        QCOMPARE(inOrder.series[1].points.size(), Rows);
        QVERIFY(std::is_sorted(inOrder.series[1].points.cbegin(), inOrder.series[1].points.cend(),
                               [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); }));
    }

    void gridCellsAreCentredAtTheTop()
    {
        RegisterGrid grid;
        grid.ResetGrid();
        // index() takes the row first, the other way round from setCell.
        for (const QModelIndex &index : {grid.index(0, 0), grid.index(1, 5), grid.index(0, 66)}) {
            QCOMPARE(grid.data(index, Qt::TextAlignmentRole).toInt(),
                     int(Qt::AlignHCenter | Qt::AlignTop));
        }
        QCOMPARE(grid.headerData(3, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignHCenter | Qt::AlignTop));
    }
};

// Starts a QCoreApplication, so no display is needed. The moc output is included after the class
// because a Q_OBJECT class declared in a .cpp file has to be visible to it.
QTEST_GUILESS_MAIN(tst_ChartRebuild)
#include "tst_ChartRebuild.moc"
