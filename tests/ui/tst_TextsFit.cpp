#include "MainFixture.h"
#include "Sync.h"
#include "ui/About.h"
#include "ui/ChartView.h"
#include "ui/Help.h"
#include "ui/Scan.h"
#include "ui/Set.h"
#include "ui/StatusPanels.h"
#include "ui/widgets/LedLabel.h"
#include "ui/widgets/PowerButton.h"
#include "ui/widgets/SpinField.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QStyleOptionToolButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>
#include <QtMath>

#include <limits>

namespace {

QString nameOf(const QWidget *w)
{
    // A field inside a spin or combo box is named by its box.
    if ((w->objectName().isEmpty() || w->objectName().startsWith(u"qt_")) && w->parentWidget()) {
        w = w->parentWidget();
    }
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()),
                                       w->objectName());
}

// The part of `w` that shows on screen within `window`, in its own coordinates: what its
// parents leave of it, less the siblings drawn over it.
QRegion visiblePart(const QWidget *w, const QWidget *window)
{
    QRegion region(w->rect());
    QPoint origin;
    for (const QWidget *child = w; child != window && child->parentWidget();
         child = child->parentWidget()) {
        const QWidget *parent = child->parentWidget();
        origin += child->pos();
        region.translate(child->pos());
        region &= parent->rect();
        const QObjectList &siblings = parent->children();
        for (qsizetype i = siblings.indexOf(child) + 1; i < siblings.size(); ++i) {
            const auto *over = qobject_cast<const QWidget *>(siblings[i]);
            if (over && !over->isWindow() && over->isVisibleTo(window)) {
                region -= over->geometry();
            }
        }
    }
    return region.translated(-origin);
}

// Blanks at the end of a caption draw nothing: cutting them cuts no text.
QString visibleText(QString text)
{
    while (text.endsWith(u' ')) {
        text.chop(1);
    }
    return text;
}

// Collects the texts of one window that their widgets do not show whole.
class Checker
{
public:
    explicit Checker(const QWidget *window)
        : m_window(window)
    {}

    QStringList found;

    // `text` takes `needed` and is drawn in `room` of `w` by `alignment`: it must fit the room
    // and show on screen.
    void check(const QWidget *w, const QString &text, const QSize &needed, const QRect &room,
               Qt::Alignment alignment)
    {
        const QRect drawn = QStyle::alignedRect(w->layoutDirection(), alignment,
                                                needed.boundedTo(room.size()), room);
        const bool fits = needed.width() <= room.width() && needed.height() <= room.height();
        const QRegion hidden = QRegion(drawn) - visiblePart(w, m_window);
        if (fits && hidden.isEmpty()) {
            return;
        }
        found << QStringLiteral("%1 \"%2\": needs %3 x %4, has %5 x %6%7")
                     .arg(nameOf(w), text)
                     .arg(needed.width())
                     .arg(needed.height())
                     .arg(room.width())
                     .arg(room.height())
                     .arg(hidden.isEmpty() ? QString() : QStringLiteral(", partly covered"));
    }
    void checkCaption(const QWidget *w, const QString &text, const QRect &room,
                      Qt::Alignment alignment)
    {
        if (!visibleText(text).isEmpty()) {
            check(w, text, QFontMetrics(w->font()).size(Qt::TextShowMnemonic, visibleText(text)),
                  room, alignment);
        }
    }

    // A control, a display or a status bar: on screen whole, cut by no parent and under no
    // sibling.
    void wholeShown(const QWidget *w)
    {
        const QRegion hidden = QRegion(w->rect()) - visiblePart(w, m_window);
        if (!hidden.isEmpty()) {
            const QRect r = hidden.boundingRect();
            found << QStringLiteral("%1: %2 x %3 of it hidden at %4, %5")
                         .arg(nameOf(w))
                         .arg(r.width())
                         .arg(r.height())
                         .arg(r.x())
                         .arg(r.y());
        }
    }

    void label(const QLabel *l)
    {
        const int m = l->margin();
        checkCaption(l, l->text(), l->contentsRect().adjusted(m, m, -m, -m), l->alignment());
    }
    void pushButton(const QPushButton *b)
    {
        QStyleOptionButton option;
        option.initFrom(b);
        option.text = b->text();
        option.features =
            b->isDefault() ? QStyleOptionButton::DefaultButton : QStyleOptionButton::None;
        checkCaption(b, b->text(),
                     b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b),
                     Qt::AlignCenter);
    }
    void toolButton(const QToolButton *b)
    {
        if (b->toolButtonStyle() == Qt::ToolButtonIconOnly && !b->icon().isNull()) {
            return; // a tool bar's icon: its text is only a hint
        }
        // The label's room as the style draws it: the button less its frame.
        QStyleOptionToolButton option;
        option.initFrom(b);
        option.text = b->text();
        option.subControls = QStyle::SC_ToolButton;
        option.toolButtonStyle = b->toolButtonStyle();
        const QRect button =
            b->style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButton, b);
        const int fw = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, b);
        checkCaption(b, b->text(), button.adjusted(fw, fw, -fw, -fw), Qt::AlignCenter);
    }
    void checkBox(const QCheckBox *b)
    {
        QStyleOptionButton option;
        option.initFrom(b);
        option.text = b->text();
        checkCaption(b, b->text(),
                     b->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, b),
                     Qt::AlignLeft | Qt::AlignVCenter);
    }
    void groupBox(const QGroupBox *g)
    {
        QStyleOptionGroupBox option;
        option.initFrom(g);
        option.text = g->title();
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        option.textAlignment = g->alignment();
        const QRect label =
            g->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, g);
        // The caption starts where the style puts it and is drawn on as far as the box goes.
        checkCaption(g, g->title(),
                     QRect(label.left(), label.top(), g->width() - label.left(), label.height()),
                     Qt::AlignLeft | Qt::AlignVCenter);
    }
    // A field's text: drawn one line high, inside its contents less 2 pixels each side.
    void lineEdit(const QLineEdit *e)
    {
        QStyleOptionFrame option;
        option.initFrom(e);
        option.lineWidth =
            e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
        const QRect room = e->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, e)
                               .marginsRemoved(e->textMargins())
                               .adjusted(2, 0, -2, 0);
        const QFontMetrics metrics(e->font());
        for (const QString &text : fieldTexts(e)) {
            check(e, text, QSize(metrics.horizontalAdvance(text) + 1, metrics.height()), room,
                  e->alignment());
        }
    }
    void plainText(const QPlainTextEdit *box)
    {
        // Where each line ends, as the box itself places a cursor there.
        QSize needed;
        for (QTextBlock b = box->document()->begin(); b.isValid(); b = b.next()) {
            QTextCursor end(b);
            end.movePosition(QTextCursor::EndOfBlock);
            const QRect r = box->cursorRect(end);
            needed = needed.expandedTo(QSize(r.right() + 1, r.bottom() + 1));
        }
        check(box->viewport(), firstLine(box->toPlainText()), needed, box->viewport()->rect(),
              Qt::AlignLeft | Qt::AlignTop);
    }
    void richText(const QTextEdit *box)
    {
        // The text itself: the document's margin after it may go.
        const QTextDocument *doc = box->document();
        const QSize needed(qCeil(doc->idealWidth()),
                           qCeil(doc->size().height() - doc->documentMargin()));
        check(box->viewport(), firstLine(box->toPlainText()), needed, box->viewport()->rect(),
              Qt::AlignLeft | Qt::AlignTop);
    }
    // Each panel's text, in the room the panel draws it in.
    void statusBar(const StatusPanels *bar)
    {
        const QFontMetricsF metrics(bar->font());
        for (int i = 0; i < bar->panelCount(); ++i) {
            const QString text = bar->panelText(i);
            if (!text.isEmpty()) {
                check(bar, text,
                      QSize(qCeil(metrics.horizontalAdvance(text)), qCeil(metrics.height())),
                      bar->panelTextRect(i), Qt::AlignLeft | Qt::AlignVCenter);
            }
        }
    }
    void powerButton(const PowerButton *b)
    {
        checkCaption(b, b->caption(), b->captionRect().toAlignedRect(),
                     Qt::AlignLeft | Qt::AlignVCenter);
    }

private:
    // What a field may have to show: its text and, for a number field, either bound.
    static QStringList fieldTexts(const QLineEdit *e)
    {
        QStringList texts{e->displayText()};
        if (const auto *spin = qobject_cast<const QSpinBox *>(e->parentWidget())) {
            texts << QString::number(spin->minimum()) << QString::number(spin->maximum());
        } else if (const auto *field = qobject_cast<const SpinField *>(e->parentWidget())) {
            texts << QString::number(field->minimum()) << QString::number(field->maximum());
        }
        return texts;
    }
    static QString firstLine(const QString &text)
    {
        return text.section(u'\n', 0, 0) + QStringLiteral("...");
    }

    const QWidget *m_window;
};

// Inside a child window of `window`'s own: checked as a window of its own, where the child
// area may hide part of it as the operator moves it.
bool inChildWindow(const QWidget *w, const QWidget *window)
{
    for (const QWidget *p = w; p && p != window; p = p->parentWidget()) {
        if (qobject_cast<const QMdiSubWindow *>(p)) {
            return true;
        }
    }
    return false;
}

// A control, a display or a status bar, each of which must show whole; the field of a spin or
// combo box is part of its box.
bool isControl(const QWidget *w)
{
    if (qobject_cast<const QLineEdit *>(w)) {
        return !qobject_cast<const QAbstractSpinBox *>(w->parentWidget()) &&
               !qobject_cast<const QComboBox *>(w->parentWidget());
    }
    return qobject_cast<const QLabel *>(w) || qobject_cast<const QAbstractButton *>(w) ||
           qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QComboBox *>(w) ||
           qobject_cast<const StatusPanels *>(w) || qobject_cast<const LedLabel *>(w) ||
           qobject_cast<const ColorPanel *>(w) || qobject_cast<const PowerButton *>(w);
}

// Every text of `window` that its widget does not show whole.
QStringList cutTexts(QWidget *window)
{
    Checker checker(window);
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (const QWidget *w : std::as_const(widgets)) {
        if (w != window && (!w->isVisibleTo(window) || inChildWindow(w, window))) {
            continue;
        }
        if (w != window && isControl(w)) {
            checker.wholeShown(w);
        }
        if (const auto *l = qobject_cast<const QLabel *>(w)) {
            checker.label(l);
        } else if (const auto *b = qobject_cast<const QPushButton *>(w)) {
            checker.pushButton(b);
        } else if (const auto *t = qobject_cast<const QToolButton *>(w)) {
            checker.toolButton(t);
        } else if (const auto *x = qobject_cast<const QCheckBox *>(w)) {
            checker.checkBox(x);
        } else if (const auto *g = qobject_cast<const QGroupBox *>(w)) {
            checker.groupBox(g);
        } else if (const auto *e = qobject_cast<const QLineEdit *>(w)) {
            checker.lineEdit(e);
        } else if (const auto *p = qobject_cast<const QPlainTextEdit *>(w)) {
            checker.plainText(p);
        } else if (const auto *d = qobject_cast<const QTextEdit *>(w)) {
            checker.richText(d);
        } else if (const auto *power = qobject_cast<const PowerButton *>(w)) {
            checker.powerButton(power);
        } else if (const auto *bar = qobject_cast<const StatusPanels *>(w)) {
            checker.statusBar(bar);
        }
    }
    return checker.found;
}

// Shows `window` and lets its layout settle.
bool shown(QWidget *window)
{
    window->show();
    window->raise();
    return QTest::qWaitForWindowExposed(window);
}

} // namespace

class tst_TextsFit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyTextIsShownWhole_data();
    void everyTextIsShownWhole();
    void designSizesAreMinimums();
    void firstWindowShowsItsContentsWhole();
};

void tst_TextsFit::initTestCase()
{
    // A first start's main window is as large as its contents need, as far as its screen goes.
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    QVERIFY2(screen.width() >= 1024 && screen.height() >= 700,
             "needs a screen of a desktop's size: run it through ctest");
}

void tst_TextsFit::everyTextIsShownWhole_data()
{
    QTest::addColumn<QString>("window");
    for (const char *w :
         {"fmMain", "fmCtrl", "fmSet", "fmScan", "fmConfig", "fmHelp", "fmAbout", "pTempTime"}) {
        QTest::newRow(w) << QString::fromLatin1(w);
    }
}

void tst_TextsFit::everyTextIsShownWhole()
{
    QFETCH(QString, window);
    MainFixture f;
    TfmMain &m = *f.main;
    QVERIFY(QTest::qWaitForWindowExposed(&m));
    QStringList cut;
    // The status panels' texts as they are shown, each state's checked while it lasts.
    QStringList statusShown;
    const auto checkStatus = [&] {
        for (const StatusPanels *bar : {m.sbMain, m.sbPort}) {
            for (int i = 0; i < bar->panelCount(); ++i) {
                statusShown << bar->panelText(i);
            }
        }
        cut += cutTexts(&m);
    };
    if (window == "fmMain") {
        f.line->clock()->after(30, checkStatus); // during the scan
    }
    // The widest texts the windows show: a four-digit reading, the last address, a long port.
    TfmCtrl *ctrl = f.scanOne(32, 1300);
    QVERIFY(ctrl);
    f.config().cbPorts->setEditText(QStringLiteral("/dev/ttyUSB0"));
    m.RefreshStatus();

    if (window == "fmMain") {
        checkStatus();
        // The longest port texts: open at the fastest speed, held by another program, missing.
        TfmConfig &config = f.config();
        config.cbBaud->setEditText(QStringLiteral("115200"));
        config.bOkClick();
        checkStatus();
        QTest::mouseClick(config.cbAlarm, Qt::LeftButton);
        sync(m.clickRun());
        checkStatus();
        for (qint32 *counter :
             {&m.link().RxOk, &m.link().ErrLRC, &m.link().DataInvalid, &m.link().TimeOut}) {
            *counter = std::numeric_limits<qint32>::min();
        }
        m.RefreshStatus();
        checkStatus();
        sync(m.clickRun());
        f.line->setOpenFails(true);
        config.bOkClick();
        checkStatus();
        f.line->setOpenFails(false);
        f.line->setPortMissing(true);
        config.bOkClick();
        checkStatus();
        for (const char *text : {"Buscando equipos conectados a la red ...", "Adquisición detenida",
                                 "Adquiriendo datos ...", "Alarma: Desactivada", "Alarma: Activada",
                                 "Conectado: /dev/ttyUSB0  115200 [Baudios]",
                                 "Error: Puerto /dev/ttyUSB0. Abierto por otro programa",
                                 "Error: Puerto /dev/ttyUSB0. No existe",
                                 "DataInvalid: -2147483648", "Ta =00:30:00"}) {
            QVERIFY2(statusShown.contains(QString::fromUtf8(text)), text);
        }
    } else if (window == "fmCtrl") {
        ctrl->showTemperature(QStringLiteral("1300"));
        cut = cutTexts(ctrl);
        ctrl->showDisconnected();
        cut += cutTexts(ctrl);
    } else if (window == "fmSet") {
        f.controllers.set(32, "0110", -11);
        f.controllers.set(32, "0111", 1300);
        f.controllers.set(32, "0210", -128);
        f.controllers.set(32, "0211", -128);
        ctrl->bSetClick();
        QVERIFY(settle(m));
        TfmSet &set = *f.windows->fmSet;
        QVERIFY(set.isVisible());
        set.eNameCtrl->setText(QStringLiteral("Horno 1"));
        cut = cutTexts(&set);
    } else if (window == "fmScan") {
        TfmScan &scan = *f.windows->fmScan;
        scan.showProgress();
        QVERIFY(QTest::qWaitForWindowExposed(&scan));
        scan.setAction1(QStringLiteral("Equipos encontrados"));
        scan.setAction2(QStringLiteral("33/32"));
        cut = cutTexts(&scan);
    } else if (window == "fmConfig") {
        QVERIFY(shown(&f.config()));
        cut = cutTexts(&f.config());
    } else if (window == "fmHelp") {
        TfmHelp &help = *f.windows->fmHelp;
        QVERIFY(shown(&help));
        cut = cutTexts(&help);
        // Each topic's text, shown one at a time.
        for (auto click : {&TfmHelp::lArchivoClick, &TfmHelp::lConfigClick, &TfmHelp::lWindowsClick,
                           &TfmHelp::lRunClick, &TfmHelp::lScanClick}) {
            (help.*click)();
            cut += cutTexts(&help);
        }
    } else if (window == "fmAbout") {
        QVERIFY(shown(f.windows->fmAbout));
        cut = cutTexts(f.windows->fmAbout);
    } else if (window == "pTempTime") {
        const int s = FindSeries(m.chart(), 32, Reading::Temperature);
        QVERIFY(s != NotFound);
        // The widest reading a controller gives, on a date with two-digit day and month.
        m.chart().addPoint(s, QDateTime({2026, 12, 30}, {23, 59, 58}), -32768, {}, 0);
        m.SeriesClick(s, m.chart().pointCount(s) - 1, QPoint(5, 5));
        QVERIFY(m.pTempTime->isVisible());
        QCOMPARE(m.lTemp->text(), QStringLiteral("Temp_32 : -32768 [ºC]"));
        cut = cutTexts(m.pTempTime);
    }
    cut.removeDuplicates();
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("\n"))));
}

void tst_TextsFit::designSizesAreMinimums()
{
    // The design's sizes were made for another platform's font: a window may be larger, never
    // smaller.
    MainFixture f;
    TfmCtrl *ctrl = f.scanOne();
    QVERIFY(ctrl);
    const KelvimonWindows &w = *f.windows;
    const QList<std::pair<QWidget *, QSize>> clients{
        {ctrl->widget(), {158, 169}}, {w.fmSet, {299, 177}},  {w.fmScan, {350, 158}},
        {w.fmConfig, {333, 213}},     {w.fmHelp, {373, 265}}, {w.fmAbout, {394, 168}},
        {f.main->pTempTime, {94, 57}}};
    for (const auto &[client, design] : clients) {
        QVERIFY(shown(client->window()));
        QVERIFY2(client->width() >= design.width() && client->height() >= design.height(),
                 qPrintable(QStringLiteral("%1: %2 x %3")
                                .arg(client->objectName())
                                .arg(client->width())
                                .arg(client->height())));
    }
}

void tst_TextsFit::firstWindowShowsItsContentsWhole()
{
    // No settings file: the first scan finds three controllers and puts them side by side.
    MainFixture f;
    TfmMain &m = *f.main;
    QVERIFY(QTest::qWaitForWindowExposed(&m));
    for (int a : {3, 7, 12}) {
        f.controller(a, 1300, 30, 10);
    }
    sync(m.clickScan());
    QVERIFY(settle(m));
    const QList<TfmCtrl *> windows = m.controllerWindowList();
    QCOMPARE(windows.size(), 3);
    // At 100, 100, as far as the screen leaves room for it there.
    const QRect outer = m.frameGeometry();
    const QRect screen = m.screen()->availableGeometry();
    QVERIFY(screen.contains(outer));
    QCOMPARE(outer.topLeft(), QPoint(qMin(100, screen.right() + 1 - outer.width()),
                                     qMin(100, screen.bottom() + 1 - outer.height())));
    QVERIFY(outer.width() >= 600 && outer.height() >= 450);

    QStringList cut = cutTexts(&m);
    const QRect area = m.mdiArea()->viewport()->rect();
    for (TfmCtrl *w : windows) {
        if (!area.contains(w->geometry())) {
            cut << QStringLiteral("%1 at %2, %3, %4 x %5 in a child area of %6 x %7")
                       .arg(w->windowTitle())
                       .arg(w->x())
                       .arg(w->y())
                       .arg(w->width())
                       .arg(w->height())
                       .arg(area.width())
                       .arg(area.height());
        }
        cut += cutTexts(w);
    }
    // The chart's left axis is as tall as its title along it.
    ChartView &chart = m.chart();
    chart.replot(QCustomPlot::rpImmediateRefresh);
    const int title =
        QFontMetrics(chart.yAxis->labelFont()).horizontalAdvance(chart.yAxis->label());
    if (chart.axisRect()->height() < title) {
        cut << QStringLiteral("the chart's left axis: %1 high for a title %2 long")
                   .arg(chart.axisRect()->height())
                   .arg(title);
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("\n"))));
}

QTEST_MAIN(tst_TextsFit)
#include "tst_TextsFit.moc"
