#include "ui/ChartPrint.h"

#include "ui/ChartView.h"

#include <QPainter>
#include <QPicture>
#include <QPrinter>

QRectF ChartPrintRect(const QSizeF &paperSize, const QSizeF &chartSize)
{
    const QRectF box(paperSize.width() * ChartPrintMargin, paperSize.height() * ChartPrintMargin,
                     paperSize.width() * (1 - 2 * ChartPrintMargin),
                     paperSize.height() * (1 - 2 * ChartPrintMargin));
    if (chartSize.isEmpty()) {
        return box;
    }
    const QSizeF size = chartSize.scaled(box.size(), Qt::KeepAspectRatio);
    return {box.left() + (box.width() - size.width()) / 2, box.top(), size.width(), size.height()};
}

QString PrintChart(ChartView &chart, QPrinter &printer)
{
    const QPageLayout::Orientation before = printer.pageLayout().orientation();
    struct Restore
    {
        QPrinter &printer;
        QPageLayout::Orientation orientation;
        ~Restore() { printer.setPageOrientation(orientation); }
    } restore{printer, before};

    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setDocName(QStringLiteral("Chart1"));
    chart.applyPendingChanges();

    const QString where =
        printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
    // Drawn first at the screen's resolution, where the chart's fonts and pens have their
    // screen sizes, then scaled onto the page as one picture.
    const QSize onScreen = chart.size().isEmpty() ? QSize(640, 480) : chart.size();
    QPicture picture;
    {
        QCPPainter recorder(&picture);
        recorder.setMode(QCPPainter::pmVectorized);
        recorder.setMode(QCPPainter::pmNoCaching);
        chart.toPainter(&recorder, onScreen.width(), onScreen.height());
    }

    QPainter painter;
    if (!painter.begin(&printer)) {
        return QStringLiteral("No se pudo imprimir en %1").arg(where);
    }
    // The painter starts at the printable area's corner; the margins count from the paper's.
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    const QRectF target =
        ChartPrintRect(paper.size(), onScreen).translated(paper.topLeft() - page.topLeft());
    painter.translate(target.topLeft());
    // A picture plays itself back at the device's resolution; the rest is our scale.
    const double dpiX = double(printer.logicalDpiX()) / picture.logicalDpiX();
    const double dpiY = double(printer.logicalDpiY()) / picture.logicalDpiY();
    painter.scale(target.width() / onScreen.width() / dpiX,
                  target.height() / onScreen.height() / dpiY);
    painter.drawPicture(0, 0, picture);
    if (!painter.end() || printer.printerState() == QPrinter::Error ||
        printer.printerState() == QPrinter::Aborted) {
        return QStringLiteral("La impresión en %1 falló").arg(where);
    }
    return {};
}
