#include "acquisition/RowStore.h"

#include "acquisition/Chart.h"
#include "acquisition/RegisterGrid.h"

#include <QLocale>

#include <optional>

namespace {

// The first character of a locale format that is neither a field letter nor a quote or blank.
QChar separatorOf(const QString &format, QChar fallback)
{
    for (const QChar c : format) {
        if (!c.isLetter() && !c.isSpace() && c != u'\'') {
            return c;
        }
    }
    return fallback;
}

void appendTwoDigits(QString &text, int value)
{
    text.append(QChar(u'0' + value / 10 % 10));
    text.append(QChar(u'0' + value % 10));
}

// Temperatures come within 40 of the top: the axis keeps that much room above them.
constexpr int AxisHeadroom = 40;

// Whether the point went in: an inactive series takes none.
bool plot(Chart &chart, int series, double key, qint16 value, const QString &label, qint32 color)
{
    if (series == NotFound || !chart.seriesActive(series)) {
        return false;
    }
    if (value > chart.leftAxisMaximum() - AxisHeadroom) {
        chart.setLeftAxisMaximum(value + AxisHeadroom);
    }
    chart.appendPoint(series, key, value, label, color);
    return true;
}

} // namespace

QChar DateSeparator()
{
    static const QChar separator =
        separatorOf(QLocale::system().dateFormat(QLocale::ShortFormat), u'/');
    return separator;
}

QChar TimeSeparator()
{
    static const QChar separator =
        separatorOf(QLocale::system().timeFormat(QLocale::ShortFormat), u':');
    return separator;
}

QString GridDateText(const QDateTime &instant)
{
    const QDate date = instant.date();
    QString text;
    text.reserve(10);
    appendTwoDigits(text, date.day());
    text.append(DateSeparator());
    appendTwoDigits(text, date.month());
    text.append(DateSeparator());
    const int year = date.year();
    appendTwoDigits(text, year / 100);
    appendTwoDigits(text, year % 100);
    return text;
}

QString GridTimeText(const QDateTime &instant)
{
    const QTime time = instant.time();
    QString text;
    text.reserve(8);
    appendTwoDigits(text, time.hour());
    text.append(TimeSeparator());
    appendTwoDigits(text, time.minute());
    text.append(TimeSeparator());
    appendTwoDigits(text, time.second());
    return text;
}

Row BuildRow(const PollList &windows, const ControllerTable &table, const QDateTime &now,
             StoreReason reason)
{
    Row row{now, reason, {}};
    for (const ControllerRef &ref : windows) {
        const ControllerView *view = ref.view();
        if (!view) {
            continue;
        }
        const int a = AddressOfCaption(view->gbNameCaption());
        // A caption may carry a number beyond the table; such a window has no entry.
        if (a == NoValue || !IsBusAddress(a)) {
            continue;
        }
        const sParm &e = table[a];
        if (e.Temp == NoValue || e.SP1 == NoValue) {
            continue;
        }
        row.readings.append({a, e.Temp, e.SP1});
    }
    return row;
}

void StoreRowInGrid(const Row &row, RegisterGrid &grid)
{
    const int pending = grid.rowCount() - 1;
    grid.setCell(1, pending, GridDateText(row.time));
    grid.setCell(2, pending, GridTimeText(row.time));
    for (const RowReading &r : row.readings) {
        const int temp = grid.FindColumn(r.address, Reading::Temperature);
        if (temp != NotFound) {
            grid.setCell(temp, pending, QString::number(r.temperature));
        }
        const int sp1 = grid.FindColumn(r.address, Reading::SetPoint1);
        if (sp1 != NotFound) {
            grid.setCell(sp1, pending, QString::number(r.setPoint1));
        }
    }
    if (!row.isEmpty()) {
        grid.appendRow();
        grid.numberRows();
        grid.sizeColumnsToContents();
    }
}

void PlotRow(const Row &row, const ControllerTable &table, Chart &chart)
{
    const QString time = GridTimeText(row.time);
    const double key = ChartKey(row.time);
    const int count = chart.seriesCount();
    QList<bool> plotted(count, false);
    QList<std::optional<qint32>> colors(count);
    for (const RowReading &r : row.readings) {
        if (!IsBusAddress(r.address)) {
            continue;
        }
        const sParm &e = table[r.address];
        const int temp = FindSeries(chart, r.address, Reading::Temperature);
        if (temp != NotFound) {
            colors[temp] = e.ColorTemp;
        }
        if (plot(chart, temp, key, r.temperature, time, e.ColorTemp)) {
            plotted[temp] = true;
        }
        const int sp1 = FindSeries(chart, r.address, Reading::SetPoint1);
        if (sp1 != NotFound) {
            colors[sp1] = e.ColorSP1;
        }
        if (plot(chart, sp1, key, r.setPoint1, time, e.ColorSP1)) {
            plotted[sp1] = true;
        }
    }
    // No reading here for a series: its line must not cross the time it had none.
    for (int s = 0; s < plotted.size(); ++s) {
        if (!plotted[s]) {
            chart.appendBreak(s, key);
        }
    }
    // The grid keeps the readings; the record keeps how each series took them, so that a series
    // switched off can be emptied and filled again as it was.
    PlotRecord &record = chart.plotRecord();
    if (row.isEmpty()) {
        record.addSilence(key);
        return;
    }
    const int stored = record.addRow(key, true);
    for (int s = 0; s < count; ++s) {
        record.take(s, stored, colors[s], chart.seriesActive(s));
    }
}

QString ReadingsText(const Row &row)
{
    QString text;
    for (const RowReading &r : row.readings) {
        text += u' ' + ReadingName(Reading::Temperature, r.address) + u'=' +
                QString::number(r.temperature) + u' ' + ReadingName(Reading::SetPoint1, r.address) +
                u'=' + QString::number(r.setPoint1);
    }
    return text;
}
