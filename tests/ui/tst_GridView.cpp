/*
 * Checks that a RegisterGrid and the GridView showing it stay in step both ways: hidden columns,
 * widths and rows changed in the grid appear on screen, and a width dragged on screen returns to
 * the grid. Row 0 of the grid holds the headings, which the view hides and shows in its header
 * instead. Either object may be destroyed first, and the other must go on working.
 */
#include "acquisition/RegisterGrid.h"
#include "ui/GridView.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

class tst_GridView : public QObject
{
    Q_OBJECT
private slots:
    void headingsRowIsTheHeader();
    void hiddenColumnsFollowTheGrid();
    void columnsAreSizedToTheirTexts();
    void columnsOfALoadedGridAppear();
    void widthSetOnScreenReachesTheGrid();
    void gridOutlivesItsView();
    void viewOutlivesItsGrid();
    void followsTheNewestRowOnlyFromTheBottom();
    void headingSelectsItsColumn();
};

void tst_GridView::headingsRowIsTheHeader()
{
    RegisterGrid grid;
    grid.ResetGrid();
    GridView view(&grid);
    view.resize(600, 300);
    view.show();
    QCOMPARE(view.horizontalHeader()->height(), 20);
    QVERIFY(view.isRowHidden(0));
    QVERIFY(!view.isRowHidden(1));
    QCOMPARE(view.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Fecha"));
    QCOMPARE(view.rowHeight(1), GridView::RowHeight);

    grid.ResetGrid(); // a reset must leave the heading row hidden again
    QVERIFY(view.isRowHidden(0));
    // Removing all rows also drops the view's hidden mark on row 0, so the view has to hide the
    // new row 0 again when rows return.
    grid.setRowCount(0);
    grid.setRowCount(3);
    QVERIFY(view.isRowHidden(0));
}

void tst_GridView::hiddenColumnsFollowTheGrid()
{
    RegisterGrid grid;
    grid.ResetGrid();
    GridView view(&grid);
    // After a reset only columns 0 to 2 are visible; 3 to 66 are hidden.
    for (int c = 0; c < 67; ++c) {
        QCOMPARE(view.isColumnHidden(c), c >= 3);
    }
    grid.setColumnHidden(11, false);
    QVERIFY(!view.isColumnHidden(11));
    grid.setColumnHidden(11, true);
    QVERIFY(view.isColumnHidden(11));
    grid.showAllColumns();
    QVERIFY(!view.isColumnHidden(66));
}

void tst_GridView::columnsAreSizedToTheirTexts()
{
    RegisterGrid grid;
    GridView view(&grid);
    grid.ResetGrid();
    const int fecha = view.columnWidth(1);
    QVERIFY(view.columnWidth(0) > 10); // widened from the reset's 10 px to fit "Nro"
    QCOMPARE(view.columnWidth(0), grid.columnWidth(0));
    QVERIFY(fecha >= view.horizontalHeader()->fontMetrics().horizontalAdvance("Fecha"));

    grid.setCell(1, 1, "19/12/2026");
    // Column first, then row. Column 40 is hidden while it is measured, so its width is checked in
    // the grid; the view has to apply it once the column is shown.
    grid.setCell(40, 1, "123456789012");
    grid.appendRow();
    grid.sizeColumnsToContents();
    // Compared with the text less its last digit, a lower bound that does not depend on the exact
    // margins.
    QVERIFY(view.columnWidth(1) > view.fontMetrics().horizontalAdvance("19/12/202"));
    QCOMPARE(view.columnWidth(1), grid.columnWidth(1));
    QVERIFY(grid.columnWidth(40) >= view.fontMetrics().horizontalAdvance("123456789012"));
    grid.setColumnHidden(40, false);
    QCOMPARE(view.columnWidth(40), grid.columnWidth(40));
}

void tst_GridView::columnsOfALoadedGridAppear()
{
    RegisterGrid grid;
    GridView view(&grid);
    grid.setColumnCount(4);
    grid.setRowCount(3);
    // Set after the view exists and without a reset, so the view must take the exact width from
    // the grid's notice.
    grid.setColumnWidth(2, 77);
    QCOMPARE(view.model()->columnCount(), 4);
    QCOMPARE(view.columnWidth(2), 77);
    QVERIFY(!view.isColumnHidden(3));
    QVERIFY(view.isRowHidden(0));
}

void tst_GridView::widthSetOnScreenReachesTheGrid()
{
    RegisterGrid grid;
    grid.ResetGrid();
    GridView view(&grid);
    view.horizontalHeader()->resizeSection(1, 123); // as a drag of the header would
    QCOMPARE(grid.columnWidth(1), 123);
    const int width = grid.columnWidth(2);
    // Qt hides a section by resizing it to 0 and reports that like a drag. The view must not pass
    // this 0 on, or the grid would lose the width needed when the column is shown again.
    grid.setColumnHidden(2, true);
    QCOMPARE(grid.columnWidth(2), width);
    grid.setColumnHidden(2, false);
    QCOMPARE(view.columnWidth(2), width);
}

void tst_GridView::gridOutlivesItsView()
{
    RegisterGrid grid;
    grid.ResetGrid();
    int fecha = 0;
    {
        GridView view(&grid);
        fecha = grid.columnWidth(1);
        QVERIFY(fecha > 10); // measured by the view
    }
    // Nobody measures any more: sizing leaves every width as it was, and nothing reaches the
    // view that is gone.
    grid.setCell(1, 1, QStringLiteral("a text far wider than the column has ever been"));
    grid.sizeColumnsToContents();
    QCOMPARE(grid.columnWidth(1), fecha);
}

void tst_GridView::viewOutlivesItsGrid()
{
    // On the heap so that it can be deleted while the view is still alive.
    auto *grid = new RegisterGrid;
    grid->ResetGrid();
    GridView view(grid);
    view.resize(300, 120);
    view.show();
    // Only a visible widget repaints, so the window has to be on screen for the repaint() below to
    // test anything.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    delete grid;
    QCOMPARE(view.grid(), nullptr);
    QCOMPARE(view.model(), nullptr);
    view.repaint(); // an empty view: nothing of the grid is read
}

void tst_GridView::followsTheNewestRowOnlyFromTheBottom()
{
    RegisterGrid grid;
    grid.ResetGrid();
    GridView view(&grid);
    // Room for fewer than eight rows under the header, so the 30 rows appended below need the
    // scroll bar.
    view.resize(300, 8 * GridView::RowHeight);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScrollBar *bar = view.verticalScrollBar();
    // True when the last row lies wholly inside the viewport; a negative top means it starts above
    // the visible part.
    const auto newestShown = [&] {
        const int last = grid.rowCount() - 1;
        const int top = view.rowViewportPosition(last);
        return top >= 0 && top + view.rowHeight(last) <= view.viewport()->height();
    };
    for (int i = 0; i < 30; ++i) {
        grid.appendRow();
    }
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(newestShown());

    bar->setValue(3); // the operator reads older rows
    for (int i = 0; i < 5; ++i) {
        grid.appendRow();
    }
    QCOMPARE(bar->value(), 3);
    QVERIFY(!newestShown());

    QCoreApplication::processEvents(); // the view lays the new rows out before anyone scrolls
    bar->setValue(bar->maximum());     // and goes back to the bottom
    grid.appendRow();
    // The event loop does not run between appendRow() and these checks, so the view must follow
    // within the call.
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(newestShown());
}

void tst_GridView::headingSelectsItsColumn()
{
    RegisterGrid grid;
    grid.ResetGrid();
    for (int i = 0; i < 3; ++i) {
        grid.appendRow();
    }
    GridView view(&grid);
    view.resize(600, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QHeaderView *h = view.horizontalHeader();
    // The middle of the "Fecha" heading in the header's viewport coordinates, clear of the edges
    // where a press would start a resize.
    const QPoint fecha(h->sectionViewportPosition(1) + h->sectionSize(1) / 2, h->height() / 2);
    // Sent to the viewport, the child widget that receives a header's mouse events.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, fecha);
    QVERIFY(view.selectionModel()->isColumnSelected(1));
    QVERIFY(!view.selectionModel()->isColumnSelected(2));
}

QTEST_MAIN(tst_GridView)
#include "tst_GridView.moc"
