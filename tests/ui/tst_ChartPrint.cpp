/*
 * Prints charts to PDF files with PrintChart and checks the pages through the poppler tools:
 * pdfinfo for page count, title and size, pdftoppm for a picture whose pixels are examined. Each
 * test builds its own shown ChartView and QPrinter and names its output under the shared temporary
 * folder m_dir. ChartPrintRect, given the picture's size, tells where on the page the chart should
 * lie. initTestCase must find both tools, else the whole set is skipped.
 */
#include "acquisition/Chart.h"
#include "ui/ChartPrint.h"
#include "ui/ChartView.h"

#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

const QDateTime Start(QDate(2026, 12, 20), QTime(5, 43, 9));

// A chart as on screen after an acquisition: two controllers, one temperature series hidden.
void fill(ChartView &chart)
{
    // The size is fixed first, as the printed page is later compared with the chart at this size.
    // Temp_1 climbs from 20 to 69 over 490 s, SP1_1 stays at 60, and Temp_2 holds points although
    // it is inactive.
    chart.resize(800, 300);
    chart.show();
    chart.prepareForControllers(QStringLiteral("horno.log"));
    const int t1 = chart.addSeries(QStringLiteral("Temp_1"), 0x0000FF, true);
    const int s1 = chart.addSeries(QStringLiteral("SP1_1"), 0x00FF00, true);
    const int t2 = chart.addSeries(QStringLiteral("Temp_2"), 0xFF0000, false);
    for (int i = 0; i < 50; ++i) {
        const QDateTime at = Start.addSecs(i * 10);
        chart.addPoint(t1, at, 20 + i, QString(), 0x0000FF);
        chart.addPoint(s1, at, 60, QString(), 0x00FF00);
        chart.addPoint(t2, at, 90, QString(), 0xFF0000);
    }
}

// Standard output of a program that succeeded, else nothing.
std::optional<QString> run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    // waitForFinished is false both when the program could not start and when two minutes pass, so
    // either ends here with no output.
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class tst_ChartPrint : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) {
            // A skip in initTestCase skips every test of the class, not just this function.
            QSKIP("poppler-utils (pdfinfo, pdftoppm) are not installed: scripts/setup.sh");
        }
        QVERIFY(m_dir.isValid());
    }

    void printsOnePortraitPageInsideMargins()
    {
        ChartView chart;
        fill(chart);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString pdf = m_dir.filePath(QStringLiteral("chart.pdf"));
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        // Landscape on purpose: the page must still come out portrait, and the caller's setting
        // must be back after printing.
        printer.setPageOrientation(QPageLayout::Landscape);

        QCOMPARE(PrintChart(chart, printer), QString());
        QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Landscape);

        const QString info = run(QStringLiteral("pdfinfo"), {pdf}).value_or(QString());
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))),
                 qPrintable(info));
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Chart1\\n"))),
                 qPrintable(info));
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"))
                .match(info);
        QVERIFY2(size.hasMatch(), qPrintable(info));
        // Width is less than height on a portrait page; for A4 about 595 by 842 points.
        QVERIFY(size.captured(1).toDouble() < size.captured(2).toDouble());

        // The page as a picture: blank margins, the chart inside them, as wide as they allow.
        const QString base = m_dir.filePath(QStringLiteral("page"));
        // At 50 dots an inch an A4 page is about 413 by 585 pixels, few enough to visit each one
        // below. -singlefile keeps a page number out of the file name, so the picture is page.pgm.
        QVERIFY(run(QStringLiteral("pdftoppm"),
                    {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-gray"),
                     QStringLiteral("-singlefile"), pdf, base})
                    .has_value());
        const QImage page(base + QStringLiteral(".pgm"));
        QVERIFY(!page.isNull());
        const QRectF target = ChartPrintRect(page.size(), chart.size());
        int dark = 0;
        for (int y = 0; y < page.height(); ++y) {
            for (int x = 0; x < page.width(); ++x) {
                if (qGray(page.pixel(x, y)) < 200) {
                    ++dark;
                    // Two pixels of slack allow for rounding and smoothed edges when the page is
                    // turned into pixels.
                    QVERIFY2(target.adjusted(-2, -2, 2, 2).contains(QPointF(x, y)),
                             qPrintable(QStringLiteral("ink at %1,%2").arg(x).arg(y)));
                }
            }
        }
        // Without this a blank page would pass the margin check.
        QVERIFY(dark > 500);
        QVERIFY(target.left() >= 0.15 * page.width() - 1 &&
                target.top() >= 0.15 * page.height() - 1);
        // Margins of 0.15 on either side leave 0.7 of the width: about 289 of 413 pixels.
        QCOMPARE(qRound(target.width()), qRound(0.7 * page.width()));

        // As on screen: the page's chart and the screen's, brought to one size, look alike.
        const QImage screen =
            chart.toPixmap(chart.width(), chart.height())
                .toImage()
                .convertToFormat(QImage::Format_Grayscale8)
                .scaled(target.size().toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // target has fractional edges, so the copied piece can differ from the screen picture by a
        // pixel in size; scaling it lets the loops below compare pixel for pixel.
        const QImage printed = page.copy(target.toRect())
                                   .convertToFormat(QImage::Format_Grayscale8)
                                   .scaled(screen.size());
        qint64 difference = 0;
        for (int y = 0; y < screen.height(); ++y) {
            for (int x = 0; x < screen.width(); ++x) {
                difference += qAbs(qGray(screen.pixel(x, y)) - qGray(printed.pixel(x, y)));
            }
        }
        const double mean = double(difference) / (screen.width() * screen.height());
        QVERIFY2(mean < 12, qPrintable(QString::number(mean)));
    }

    void printedLineEndsAtABreak()
    {
        ChartView chart;
        chart.resize(800, 300);
        chart.show();
        chart.prepareForControllers(QStringLiteral("horno.log"));
        const int s = chart.addSeries(QStringLiteral("Temp_1"), 0x0000FF, true); // red
        for (int i = 0; i < 10; ++i) {
            chart.addPoint(s, Start.addSecs(i * 10), 50, QString(), 0x0000FF);
        }
        // Points end at 90 s and start again at 200 s, with the break between them.
        chart.addBreak(s, Start.addSecs(150)); // the line was lost for a while
        for (int i = 20; i < 30; ++i) {
            chart.addPoint(s, Start.addSecs(i * 10), 50, QString(), 0x0000FF);
        }
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString pdf = m_dir.filePath(QStringLiteral("gap.pdf"));
        printer.setOutputFileName(pdf);
        QCOMPARE(PrintChart(chart, printer), QString());
        const QString base = m_dir.filePath(QStringLiteral("gap"));
        QVERIFY(run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"),
                                                 QStringLiteral("-singlefile"), pdf, base})
                    .has_value());
        const QImage page(base + QStringLiteral(".ppm"));
        QVERIFY(!page.isNull());
        const QRectF target = ChartPrintRect(page.size(), chart.size());
        // Red ink in the page's column under chart X `key`.
        const auto redAt = [&](const QDateTime &instant) {
            const double x = chart.xAxis->coordToPixel(ChartKey(instant));
            // Scales a widget pixel to the page: halfway across the chart lands halfway across
            // target.
            const int column = qRound(target.left() + x * target.width() / chart.width());
            int red = 0;
            for (int y = int(target.top()); y < int(target.bottom()); ++y) {
                const QColor c = page.pixelColor(column, y);
                // Red must lead the stronger of green and blue by more than 60, so white, grey and
                // black count as nothing.
                red += c.red() - qMax(c.green(), c.blue()) > 60 ? 1 : 0;
            }
            return red;
        };
        // 45 s and 245 s fall on drawn line; 145 s lies in the gap from 90 to 200 s. The two
        // positive checks show that a zero in the gap is not just a wrong column.
        QVERIFY(redAt(Start.addSecs(45)) > 0);
        QCOMPARE(redAt(Start.addSecs(145)), 0);
        QVERIFY(redAt(Start.addSecs(245)) > 0);
    }

    void failedPrintRestoresOrientation()
    {
        ChartView chart;
        fill(chart);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        // The folder is not created, so the PDF file cannot be opened for writing.
        const QString pdf = m_dir.filePath(QStringLiteral("no existe/chart.pdf"));
        printer.setOutputFileName(pdf);
        printer.setPageOrientation(QPageLayout::Landscape);
        const QString error = PrintChart(chart, printer);
        QVERIFY2(error.contains(pdf), qPrintable(error));
        QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Landscape);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_ChartPrint)
#include "tst_ChartPrint.moc"
