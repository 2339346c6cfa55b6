#include "acquisition/ChartRebuild.h"

#include "acquisition/Acquisition.h"
#include "acquisition/Chart.h"
#include "acquisition/RegisterGrid.h"
#include "acquisition/RowStore.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLocale>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr int AxisHeadroom = 40;
constexpr int RowsPerLoopRun = 100;

// The zero of the time scale the record's dates count from.
const QDate ScaleZero(1899, 12, 30);

// Reads `count` decimal digits at `pos`; -1 when any is missing.
int digits(QStringView text, qsizetype pos, int count)
{
    if (pos + count > text.size()) {
        return -1;
    }
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[pos + i];
        if (c < u'0' || c > u'9') {
            return -1;
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// "dd/mm/yyyy" at the start of `text`; the four-digit year ends it.
QDate readDate(QStringView text, qsizetype *end)
{
    const QChar sep = DateSeparator();
    if (text.size() < 10 || text[2] != sep || text[5] != sep) {
        return {};
    }
    const QDate date(digits(text, 6, 4), digits(text, 3, 2), digits(text, 0, 2));
    *end = 10;
    return date;
}

// "hh:nn:ss" and nothing else.
QTime readTime(QStringView text)
{
    const QChar sep = TimeSeparator();
    if (text.size() != 8 || text[2] != sep || text[5] != sep) {
        return {};
    }
    const int h = digits(text, 0, 2);
    const int m = digits(text, 3, 2);
    const int s = digits(text, 6, 2);
    if (h < 0 || m < 0 || s < 0) {
        return {};
    }
    return QTime(h, m, s);
}

// The reading of a cell; "-" is what an instrument shows for no digit and counts as 0.
bool readInteger(const QString &text, int *value)
{
    if (text == u'-') {
        *value = 0;
        return true;
    }
    bool ok = false;
    *value = text.trimmed().toInt(&ok, 10);
    return ok;
}

bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The same for a cell's UTF-8 bytes, without making a text of them when they are plain ASCII.
bool readInteger(QByteArrayView utf8, int *value)
{
    if (std::any_of(utf8.begin(), utf8.end(), [](char c) { return quint8(c) >= 0x80; })) {
        return readInteger(QString::fromUtf8(utf8), value);
    }
    if (utf8.size() == 1 && utf8[0] == '-') {
        *value = 0;
        return true;
    }
    while (!utf8.isEmpty() && isSpace(utf8.front())) {
        utf8 = utf8.sliced(1);
    }
    while (!utf8.isEmpty() && isSpace(utf8.back())) {
        utf8.chop(1);
    }
    const bool negative = !utf8.isEmpty() && utf8.front() == '-';
    if (!utf8.isEmpty() && (utf8.front() == '-' || utf8.front() == '+')) {
        utf8 = utf8.sliced(1);
    }
    if (utf8.isEmpty() || utf8.size() > 10) {
        return false;
    }
    qint64 v = 0;
    for (const char c : utf8) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    v = negative ? -v : v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        return false;
    }
    *value = int(v);
    return true;
}

// Instants of rows that share a date and an hour differ by their minutes and seconds alone:
// the time zone is asked once per hour of the record, also when the rows come in no time order.
// An hour whose own instant does not read back as its text (a clock change) is converted row by
// row.
class HourCache
{
public:
    double key(const QString &date, const QString &time)
    {
        const QTime t = readTime(time);
        if (!t.isValid()) {
            return RowKey(date, time);
        }
        const int offset = t.minute() * 60 + t.second();
        if (!m_last || date != m_last->first.first || t.hour() != m_last->first.second) {
            const std::pair<QString, int> hour{date, t.hour()};
            auto it = m_hours.constFind(hour);
            if (it == m_hours.cend()) {
                const double first = RowKey(date, time);
                it = m_hours.insert(hour,
                                    {first - offset, GridTimeText(ChartDateTime(first)) == time});
            }
            m_last = {it.key(), it.value()};
        }
        const Hour &h = m_last->second;
        return h.plain ? h.base + offset : RowKey(date, time);
    }

private:
    struct Hour
    {
        double base;
        bool plain;
    };
    QHash<std::pair<QString, int>, Hour> m_hours;
    std::optional<std::pair<std::pair<QString, int>, Hour>> m_last;
};

// A grid column with the series its readings go to.
struct Plotted
{
    int column;
    int series;
};

// The text of a stored cell.
QString textOf(const RegisterGrid::StoredCell &cell)
{
    return cell.isNumber ? QString::number(cell.number) : QString::fromUtf8(cell.utf8);
}

// A reading of a stored cell, as readInteger reads its text.
bool readReading(const RegisterGrid::StoredCell &cell, int *value)
{
    if (!cell.isNumber) {
        return readInteger(cell.utf8, value);
    }
    if (cell.number < std::numeric_limits<int>::min() ||
        cell.number > std::numeric_limits<int>::max()) {
        return false;
    }
    *value = int(cell.number);
    return true;
}

// The integer readings of one column, by row; a row without one (empty, or beyond the rows
// asked for) reads as absent.
struct ColumnReadings
{
    std::vector<qint32> values;
    std::vector<bool> present;

    explicit ColumnReadings(int rows)
        : values(size_t(rows + 1), 0)
        , present(size_t(rows + 1), false)
    {}
    void set(int row, int value)
    {
        values[size_t(row)] = value;
        present[size_t(row)] = true;
    }
};

// The points and breaks `series` took from the rows of `readings`, by the record: a reading in
// a plotted stretch is a point, a row of it without one or a stretch taken while unplotted a
// break, and so is every row stored without readings.
SeriesPoints pointsFromRecord(const PlotRecord &record, int series, const ColumnReadings &readings)
{
    SeriesPoints out;
    out.points.reserve(record.rows());
    const auto lineBreak = [&out](double key) {
        const int before = int(out.points.size());
        if (before > 0 && (out.breaks.isEmpty() || out.breaks.last().before != before)) {
            out.breaks.append({before, key});
        }
    };
    const PlotRecord::Stretch *stretch = nullptr;
    record.walk(
        [&](int row) {
            // Rows in time order mostly stay in the stretch of the row before.
            if (!stretch || row < stretch->first || row >= stretch->end) {
                stretch = record.stretchAt(series, row);
            }
            if (!stretch) {
                return;
            }
            const double key = record.key(row);
            if (!stretch->plotted) {
                lineBreak(key);
            } else if (readings.present[size_t(row)]) {
                const int index = int(out.points.size());
                out.points.append(QPointF(key, readings.values[size_t(row)]));
                if (out.colors.isEmpty() || out.colors.last().color != stretch->color) {
                    out.colors.append({index, stretch->color});
                }
            } else if (record.breaks(row)) {
                lineBreak(key);
            }
        },
        lineBreak);
    return out;
}

// The grid column the readings of `series` are stored in: the column of its title, if it is
// the series that title finds; NotFound otherwise.
int columnOfSeries(const RegisterGrid &grid, const Chart &chart, int series)
{
    const QString title = chart.seriesTitle(series);
    if (chart.indexOfTitle(title) != series) {
        return NotFound;
    }
    for (int n = 1; n < ControllerCount; ++n) {
        for (const Reading kind : {Reading::Temperature, Reading::SetPoint1}) {
            if (ReadingName(kind, n) == title) {
                return grid.FindColumn(n, kind);
            }
        }
    }
    return NotFound;
}

} // namespace

ReadOut ReadOutTexts(const QString &title, const QPointF &point)
{
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const QDateTime instant = ChartDateTime(point.x());
    const QDate d = instant.date();
    const QChar sep = DateSeparator();
    const auto two = [](int v) { return QString::number(v).rightJustified(2, u'0'); };
    const QString date = two(d.day()) + sep + two(d.month()) + sep + two(d.year() % 100);
    return {title + QStringLiteral(" : ") +
                locale.toString(point.y(), 'f', QLocale::FloatingPointShortest) +
                QStringLiteral(" [ºC]"),
            QStringLiteral("Hora : ") + GridTimeText(instant), QStringLiteral("Fecha : ") + date};
}

QString NotIntegerText(int row, int column, const QString &heading)
{
    return NotIntegerMessage +
           QStringLiteral(": fila %1, columna %2 (%3)").arg(row).arg(column).arg(heading);
}

double RowKey(const QString &date, const QString &time)
{
    const QString joined = date + time;
    QDateTime instant(ScaleZero, QTime(0, 0));
    qsizetype end = 0;
    const QDate day = readDate(joined, &end);
    if (day.isValid()) {
        const QStringView rest = QStringView(joined).mid(end);
        if (rest.isEmpty()) {
            instant = QDateTime(day, QTime(0, 0));
        } else if (const QTime t = readTime(rest); t.isValid()) {
            instant = QDateTime(day, t);
        }
    } else if (const QTime t = readTime(joined); t.isValid()) {
        instant = QDateTime(ScaleZero, t);
    }
    return ChartKey(instant);
}

QString RebuildChart(const RegisterGrid &grid, Chart &chart, ScanProgress *progress,
                     const std::function<void()> &letLoopRun)
{
    const int rows = grid.rowCount();
    if (progress) {
        progress->setRange(0, rows);
        progress->setPosition(0);
    }
    // Drawing the growing series every time the message loop runs would make the rebuild cost
    // grow with the square of the rows.
    struct Hold
    {
        Chart &chart;
        explicit Hold(Chart &c)
            : chart(c)
        {
            chart.holdRedraws(true);
        }
        ~Hold() { chart.holdRedraws(false); }
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
    } hold(chart);
    for (int s = 0; s < chart.seriesCount(); ++s) {
        chart.clearPoints(s);
    }
    PlotRecord &record = chart.plotRecord();
    record.clear();
    record.reserve(rows - 1);

    // Neither the headings nor the series change while the rows are plotted: look them up once.
    QList<Plotted> readings;
    for (int n = 1; n < ControllerCount; ++n) {
        for (const Reading kind : {Reading::Temperature, Reading::SetPoint1}) {
            const int column = grid.FindColumn(n, kind);
            const int series = FindSeries(chart, n, kind);
            if (column != NotFound && series != NotFound) {
                readings.append({column, series});
            }
        }
    }
    // Every reading is read, for the axis and to stop at one that is no integer as before; only
    // those of plotted series are kept, to be their points.
    QList<int> readingOfColumn(grid.columnCount(), -1);
    std::vector<std::unique_ptr<ColumnReadings>> kept(size_t(readings.size()));
    int lastColumn = 2;
    for (int i = 0; i < readings.size(); ++i) {
        readingOfColumn[readings[i].column] = i;
        lastColumn = qMax(lastColumn, readings[i].column);
        if (chart.seriesActive(readings[i].series)) {
            kept[size_t(i)] = std::make_unique<ColumnReadings>(rows - 1);
        }
    }

    // The cells are read as the grid keeps them, and the instant of a row from the hour it
    // shares with the rows before: a grid opened from a long acquisition holds millions of
    // readings, and converting a local time costs a look at the time zone each time.
    enum class Cell : quint8 { Empty, Number, NotNumber };
    QList<Cell> state(readings.size());
    QList<int> values(readings.size());
    HourCache hours;
    qint64 highest = std::numeric_limits<qint64>::min();
    int stopRow = rows;
    int stopReading = 0;
    for (int row = 1; row < rows; ++row) {
        std::fill(state.begin(), state.end(), Cell::Empty);
        QString date;
        QString time;
        grid.visitStoredCells(
            row, lastColumn, [&](int column, const RegisterGrid::StoredCell &cell) {
                if (column == 1) {
                    date = textOf(cell);
                } else if (column == 2) {
                    time = textOf(cell);
                }
                if (const int i = readingOfColumn.value(column, -1); i >= 0) {
                    state[i] = readReading(cell, &values[i]) ? Cell::Number : Cell::NotNumber;
                }
            });
        // A row with no reading at all is the pending row, no stored one: it breaks nothing.
        const bool stored =
            std::any_of(state.cbegin(), state.cend(), [](Cell c) { return c != Cell::Empty; });
        record.addRow(hours.key(date, time), stored);
        const auto bad = std::find(state.cbegin(), state.cend(), Cell::NotNumber);
        const int done = int(bad - state.cbegin());
        for (int i = 0; i < done; ++i) {
            if (state[i] != Cell::Number) {
                continue;
            }
            highest = qMax(highest, qint64(values[i]));
            if (ColumnReadings *keep = kept[size_t(i)].get()) {
                keep->set(row, values[i]);
            }
        }
        if (done < readings.size()) {
            stopRow = row;
            stopReading = done;
            break;
        }
        if (progress) {
            progress->setPosition(row);
        }
        if (row % RowsPerLoopRun == 0 && letLoopRun) {
            letLoopRun();
        }
    }

    // The axis grows to 40 above the highest reading plotted; the readings of a series not
    // plotted count as well, as they did when every series held its points.
    if (highest != std::numeric_limits<qint64>::min() &&
        double(highest) > chart.leftAxisMaximum() - AxisHeadroom) {
        // In floating point: the largest int plus the headroom overflows an int.
        chart.setLeftAxisMaximum(double(highest) + AxisHeadroom);
    }
    // A stop takes the readings of its row before the bad one, as plotting row by row did.
    for (int i = 0; i < readings.size(); ++i) {
        const int series = readings[i].series;
        const int end = i < stopReading ? stopRow + 1 : stopRow;
        if (end > 1) {
            record.setStretches(series, {{1, qMin(end, rows), chart.seriesColor(series), true}});
        }
        if (const ColumnReadings *keep = kept[size_t(i)].get()) {
            chart.setPoints(series, pointsFromRecord(record, series, *keep));
            kept[size_t(i)].reset();
        }
    }
    kept.clear();
#ifdef __GLIBC__
    // The readings kept for the plotted series and their points made on the way were as large as
    // the points themselves; freed among blocks that stay, they would stay resident.
    malloc_trim(0);
#endif
    if (stopRow < rows) {
        const int column = readings[stopReading].column;
        return NotIntegerText(stopRow, column, grid.cell(column, 0));
    }
    return {};
}

bool SeriesFilledFromGrid(const RegisterGrid &grid, const Chart &chart, int series)
{
    return columnOfSeries(grid, chart, series) != NotFound;
}

void FillSeries(const RegisterGrid &grid, Chart &chart, int series)
{
    const int column = columnOfSeries(grid, chart, series);
    if (column == NotFound) {
        return;
    }
    const PlotRecord &record = chart.plotRecord();
    const int rows = qMin(record.rows(), grid.rowCount() - 1);
    ColumnReadings readings(record.rows());
    grid.visitColumn(column, 1, rows, [&readings](int row, const RegisterGrid::StoredCell &cell) {
        if (int value = 0; readReading(cell, &value)) {
            readings.set(row, value);
        }
    });
    chart.setPoints(series, pointsFromRecord(record, series, readings));
}
