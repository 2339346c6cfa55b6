/*
 * Exports the table and prints the chart while the acquisition is polling, and checks that polling
 * survives success, refusal and failure. Each test triggers the action and then compares the row
 * count: an action that goes ahead pauses the acquisition, whose restart polls at once and stores
 * one more row, while a refused one leaves the count alone. Dialog answers have to be queued
 * before the trigger, because the dialogs take them from the queue while the action runs.
 */
#include "MainFixture.h"
#include "Sync.h"
#include "WorkbookCheck.h"

#include "acquisition/RegisterGrid.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPrinter>
#include <QTest>

namespace {

// The acquisition after a scan found controller 5 and "Run" stored its first row: two rows
// and the pending one, polling.
void running(MainFixture &f)
{
    QVERIFY(f.scanOne());
    sync(f.main->clickRun());
    // The heading row, one stored row and the pending one. The later checks for 3 or 4 rows count
    // from here.
    QCOMPARE(f.main->grid().rowCount(), 3);
    QVERIFY(f.main->acquisition().TimerTs().isActive());
}

// A file that is missing or shorter than five bytes gives false, so true also shows that the file
// was written.
bool isPdf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(5) == "%PDF-";
}

} // namespace

class tst_ExportPrint : public QObject
{
    Q_OBJECT

private slots:
    void exportDuringAcquisitionAddsOneRowAndGoesOn();
    void declinedExportChangesNothing();
    void failedExportIsShownAndTheAcquisitionGoesOn();
    void printDuringAcquisitionAddsOneRowAndGoesOn();
    void cancelledPrintChangesNothing();
    void failedPrintIsShownAndTheAcquisitionGoesOn();
};

void tst_ExportPrint::exportDuringAcquisitionAddsOneRowAndGoesOn()
{
    MainFixture f;
    TfmMain &m = *f.main;
    running(f);
    const QString workbook = m.project().workbookFileName();
    QCOMPARE(QFileInfo(workbook).fileName(), QStringLiteral("Proyecto Nuevo.xls"));
    QCOMPARE(QFileInfo(workbook).absolutePath(), QFileInfo(m.projectFileName()).absolutePath());

    for (int round = 0; round < 2; ++round) { // the second replaces the first, asking once
        f.dialogs.buttons.enqueue(QMessageBox::Yes);
        const qsizetype shown = f.dialogs.shown.size();
        // Read before the trigger, because the sheet must match the grid as it was then. The first
        // round exports 3 rows and leaves 4 in the grid, the second exports 4 and leaves 5.
        const int rows = m.grid().rowCount();
        m.actExport->trigger();
        QVERIFY(settle(m));
        // One dialog in each round, so replacing the existing workbook in the second round brings
        // no question of its own.
        QCOMPARE(f.dialogs.shown.size(), shown + 1);
        QCOMPARE(f.dialogs.shown.last().icon, Dialogs::Icon::Question);
        QCOMPARE(f.dialogs.shown.last().text, QStringLiteral("Exportar a XLS ? \n ") + workbook);

        QVERIFY(m.acquisition().vrOnOff().Active());
        QVERIFY(m.acquisition().TimerTs().isActive());
        QCOMPARE(m.grid().rowCount(), rows + 1); // the restart polled at once and stored a row
        // A null override cursor means that the export left no busy cursor set on the application.
        QVERIFY(!QApplication::overrideCursor());

        const ReadWorkbook book = ReadWithFreexl(workbook);
        QCOMPARE(book.error, QString());
        QCOMPARE(book.sheets.size(), 1);
        QCOMPARE(book.sheets.first().rows, rows); // as it was when exported
        QCOMPARE(book.sheets.first().cells.at(0).at(0).text, QStringLiteral("Nro"));
        // The first column numbers the rows with the heading counted as 0, so the last of 3 rows
        // carries 2.
        QCOMPARE(book.sheets.first().cells.last().at(0).number, double(rows - 1));
    }
}

void tst_ExportPrint::declinedExportChangesNothing()
{
    MainFixture f;
    TfmMain &m = *f.main;
    running(f);
    f.dialogs.buttons.enqueue(QMessageBox::No);
    m.actExport->trigger();
    QVERIFY(settle(m));
    QVERIFY(!QFile::exists(m.project().workbookFileName()));
    QCOMPARE(m.grid().rowCount(), 3); // not even paused: a restart would have stored a row
    QVERIFY(m.acquisition().TimerTs().isActive());
    QVERIFY(!QApplication::overrideCursor());
}

void tst_ExportPrint::failedExportIsShownAndTheAcquisitionGoesOn()
{
    MainFixture f;
    TfmMain &m = *f.main;
    running(f);
    // A folder where the workbook should go: it cannot be written.
    const QString workbook = m.project().workbookFileName();
    QVERIFY(QDir().mkpath(workbook));
    f.dialogs.buttons.enqueue(QMessageBox::Yes);
    m.actExport->trigger();
    QVERIFY(settle(m));

    QCOMPARE(f.dialogs.shown.last().icon, Dialogs::Icon::Error);
    // The message shows the path with the platform's own separators, hence the conversion before
    // the search.
    QVERIFY2(f.dialogs.shown.last().text.contains(QDir::toNativeSeparators(workbook)),
             qPrintable(f.dialogs.shown.last().text));
    QVERIFY(m.acquisition().vrOnOff().Active());
    QVERIFY(m.acquisition().TimerTs().isActive());
    // The failed export restarts the polling just as a successful one does, which brings the
    // fourth row.
    QCOMPARE(m.grid().rowCount(), 4);
    QVERIFY(!QApplication::overrideCursor());
    // The failed write must leave what stood at that path as it was.
    QVERIFY(QFileInfo(workbook).isDir());
}

void tst_ExportPrint::printDuringAcquisitionAddsOneRowAndGoesOn()
{
    MainFixture f;
    TfmMain &m = *f.main;
    running(f);
    // The chart goes on a portrait page, so a landscape setting shows whether the printer gets its
    // own orientation back afterwards.
    m.printer().setPageOrientation(QPageLayout::Landscape);
    const QString pdf = f.dir.filePath(QStringLiteral("chart.pdf"));
    f.dialogs.printFiles.enqueue(pdf);
    m.actPrint->trigger();
    QVERIFY(settle(m));

    QCOMPARE(f.dialogs.printDialogs, 1);
    QVERIFY(isPdf(pdf)); // one portrait page: tst_ChartPrint
    QCOMPARE(m.printer().pageLayout().orientation(), QPageLayout::Landscape);
    QVERIFY(m.acquisition().vrOnOff().Active());
    QVERIFY(m.acquisition().TimerTs().isActive());
    QCOMPARE(m.grid().rowCount(), 4);
}

void tst_ExportPrint::cancelledPrintChangesNothing()
{
    MainFixture f;
    TfmMain &m = *f.main;
    running(f);
    const qsizetype shown = f.dialogs.shown.size();
    m.actPrint->trigger(); // no answer scripted: the dialog is cancelled
    QCOMPARE(f.dialogs.printDialogs, 1);
    QCOMPARE(f.dialogs.shown.size(), shown);
    // Still 3 rows, so cancelling did not pause and restart the polling.
    QCOMPARE(m.grid().rowCount(), 3);
    QVERIFY(m.acquisition().TimerTs().isActive());
}

void tst_ExportPrint::failedPrintIsShownAndTheAcquisitionGoesOn()
{
    MainFixture f;
    TfmMain &m = *f.main;
    running(f);
    // The folder "no existe" is not created by the test, so the PDF cannot be opened for writing.
    const QString pdf = f.dir.filePath(QStringLiteral("no existe/chart.pdf"));
    f.dialogs.printFiles.enqueue(pdf);
    m.actPrint->trigger();
    QVERIFY(settle(m));
    QCOMPARE(f.dialogs.shown.last().icon, Dialogs::Icon::Error);
    // Here the path is searched exactly as it was queued, without the separator conversion of the
    // export test.
    QVERIFY2(f.dialogs.shown.last().text.contains(pdf), qPrintable(f.dialogs.shown.last().text));
    QVERIFY(m.acquisition().vrOnOff().Active());
    QVERIFY(m.acquisition().TimerTs().isActive());
    QCOMPARE(m.grid().rowCount(), 4);
}

QTEST_MAIN(tst_ExportPrint)
#include "tst_ExportPrint.moc"
