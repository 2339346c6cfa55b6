/*
 * Checks the look and the window behaviour of the user interface on a complete set of windows from
 * MainFixture, built anew in each test. Tests that need a controller window fill one row of the
 * controller table and have the program create the window from it; the drag is made of mouse
 * events sent straight to the widget, so no real pointer is involved.
 */
#include "MainFixture.h"
#include "ui/About.h"
#include "ui/Help.h"
#include "ui/Scan.h"
#include "ui/Set.h"
#include "ui/widgets/Icons.h"

#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

namespace {

TfmCtrl *controllerWindow(MainFixture &f)
{
    // The row must be filled in before the windows are created from the table. The result is null
    // when no window was made, which the callers check first.
    sParm &e = f.main->table()[5];
    e.Enable = true;
    e.Connect = true;
    e.Address = 5;
    e.Name = QStringLiteral("Horno");
    f.main->acquisition().CreateControllerWindows();
    return f.main->controllerWindowList().value(0);
}

void mouse(QWidget *w, QEvent::Type type, QPoint at, Qt::MouseButtons held)
{
    // In Qt a move event names no button of its own; buttons kept down during the move are passed
    // in `held`. For a release it is the other way round: the left button is named and `held` is
    // empty.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

} // namespace

class tst_Windows : public QObject
{
    Q_OBJECT
private slots:
    void everyWindowShowsTheProgramIcon();
    void controllerWindowCannotBeResized();
    void scanDialogLabelsUseTheProgramFace();
};

void tst_Windows::everyWindowShowsTheProgramIcon()
{
    MainFixture f;
    TfmCtrl *ctrl = controllerWindow(f);
    QVERIFY(ctrl);
    const QImage program = applicationIcon().pixmap(32).toImage();
    QVERIFY(!program.isNull());
    const KelvimonWindows &w = *f.windows;
    const QList<QWidget *> windows{w.fmMain,   ctrl,     w.fmSet,  w.fmScan,
                                   w.fmConfig, w.fmHelp, w.fmAbout};
    for (QWidget *window : windows) {
        // An icon of its own: a child window without one shows the toolkit's in its title bar.
        QVERIFY2(window->testAttribute(Qt::WA_SetWindowIcon), qPrintable(window->objectName()));
        QVERIFY2(window->windowIcon().pixmap(32).toImage() == program,
                 qPrintable(window->objectName()));
    }
}

void tst_Windows::controllerWindowCannotBeResized()
{
    MainFixture f;
    TfmCtrl *w = controllerWindow(f);
    QVERIFY(w);
    const QSize before = w->size();
    // A drag of the lower right corner, as the pointer would make it.
    const QPoint corner(w->width() - 2, w->height() - 2);
    // The move with no button down comes first because a QMdiSubWindow picks the operation, such
    // as resizing, from where the pointer hovers before the press.
    mouse(w, QEvent::MouseMove, corner, Qt::NoButton);
    mouse(w, QEvent::MouseButtonPress, corner, Qt::LeftButton);
    mouse(w, QEvent::MouseMove, corner + QPoint(60, 40), Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, corner + QPoint(60, 40), Qt::NoButton);
    QCOMPARE(w->size(), before);
    for (const QAction *action : w->systemMenu()->actions()) {
        QVERIFY(!(action->isVisible() && action->text() == QMdiSubWindow::tr("&Size")));
    }
    w->showMinimized(); // minimising still works, and the window comes back whole
    QVERIFY(w->isMinimized());
    // Shows that minimising did change the size; otherwise the last comparison would prove
    // nothing.
    QCOMPARE_NE(w->size(), before);
    w->showNormal();
    QCOMPARE(w->size(), before);
}

void tst_Windows::scanDialogLabelsUseTheProgramFace()
{
    MainFixture f;
    for (const QLabel *label : {f.windows->fmScan->lAction1, f.windows->fmScan->lAction2}) {
        QCOMPARE(label->font().families().value(0), QStringLiteral("MS Sans Serif"));
        // pixelSize() is -1 for a font set in points, so this also requires a size given in
        // pixels.
        QCOMPARE(label->font().pixelSize(), 19);
    }
}

QTEST_MAIN(tst_Windows)
#include "tst_Windows.moc"
