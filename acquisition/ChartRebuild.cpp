#include "acquisition/ChartRebuild.h"

#include "acquisition/Acquisition.h"
#include "acquisition/Chart.h"
#include "acquisition/RegisterGrid.h"
#include "acquisition/RowStore.h"

#include <QDateTime>
#include <QList>
#include <QLocale>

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

struct Reading
{
    int column;
    int series;
};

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
    for (int s = 0; s < chart.seriesCount(); ++s) {
        chart.clearPoints(s);
    }

    // Neither the headings nor the series change while the rows are plotted: look them up once.
    QList<Reading> readings;
    for (int n = 1; n < ControllerCount; ++n) {
        for (int kind = 0; kind < 2; ++kind) {
            const int column = grid.FindColumn(n, kind);
            const int series = FindSeries(chart, n, kind);
            if (column != NotFound && series != NotFound) {
                readings.append({column, series});
            }
        }
    }
    QList<qint32> colors;
    for (const Reading &r : std::as_const(readings)) {
        colors.append(chart.seriesColor(r.series));
    }

    for (int row = 1; row < rows; ++row) {
        const QStringList cells = grid.rowTexts(row);
        const double key = RowKey(cells.value(1), cells.value(2));
        QString label;
        for (int i = 0; i < readings.size(); ++i) {
            const QString text = cells.value(readings[i].column);
            if (text.isEmpty()) {
                continue;
            }
            int v = 0;
            if (!readInteger(text, &v)) {
                return NotIntegerMessage;
            }
            if (v > chart.leftAxisMaximum() - AxisHeadroom) {
                chart.setLeftAxisMaximum(v + AxisHeadroom);
            }
            if (label.isEmpty()) {
                label = GridTimeText(ChartDateTime(key));
            }
            chart.appendPoint(readings[i].series, key, v, label, colors[i]);
        }
        if (progress) {
            progress->setPosition(row);
        }
        if (row % RowsPerLoopRun == 0 && letLoopRun) {
            letLoopRun();
        }
    }
    return {};
}
