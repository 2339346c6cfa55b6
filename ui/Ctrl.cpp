#include "ui/Ctrl.h"

#include "acquisition/Chart.h"
#include "acquisition/LinkHealth.h"
#include "acquisition/PlotSwitch.h"
#include "acquisition/RegisterGrid.h"
#include "core/ControllerTable.h"
#include "project/StationStatus.h"
#include "ui/ChartView.h"
#include "ui/Colors.h"
#include "ui/Dialogs.h"
#include "ui/KelvimonMain.h"
#include "ui/ProgramFont.h"
#include "ui/StatusPanels.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/LedLabel.h"
#include "ui/widgets/Placement.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolTip>
#include <QVBoxLayout>

ColorPanel::ColorPanel(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(25, 17);
    setCursor(Qt::PointingHandCursor);
}

void ColorPanel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ColorPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), isEnabled() ? m_color : m_color.lighter(160));
    p.setPen(palette().color(QPalette::Dark));
    // A one-pixel outline reaches one pixel past the rectangle's width and height. On the 25 by 17
    // swatch it is drawn at 24 by 16, which keeps the right and bottom edges visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ColorPanel::mouseReleaseEvent(QMouseEvent *event)
{
    // A press dragged off the swatch and released outside is no click, as with a button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

namespace {

// A child window is spoken by its caption, the controller's name; an empty name would leave it
// nameless, so it is then spoken by its address.
class AccessibleCtrl : public QAccessibleWidget
{
public:
    explicit AccessibleCtrl(TfmCtrl *window)
        : QAccessibleWidget(window, QAccessible::Window)
    {}
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name) {
            return QAccessibleWidget::text(t);
        }
        const auto *window = static_cast<const TfmCtrl *>(widget());
        const QString title = window->windowTitle();
        return title.isEmpty() ? window->gbName->title().trimmed() : title;
    }
};

// A controller window's status bar is described by its counters, made when a reader asks: made
// for each transaction, the text would cost more than the counting itself.
class AccessibleLinkBar : public QAccessibleWidget
{
public:
    explicit AccessibleLinkBar(QWidget *bar)
        : QAccessibleWidget(bar, QAccessible::Border)
    {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Description) {
            // Looked up when asked: the bar is made before its window holds it.
            for (QWidget *w = widget()->parentWidget(); w; w = w->parentWidget()) {
                if (const auto *window = qobject_cast<const TfmCtrl *>(w)) {
                    return window->linkDetails();
                }
            }
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *accessibleCtrl(const QString &className, QObject *object)
{
    if (className == QLatin1String("TfmCtrl")) {
        return new AccessibleCtrl(static_cast<TfmCtrl *>(object));
    }
    // Asked while the bar is being made, before it has a name or a window: every bar gets the
    // plain widget's interface, and a controller window's bar adds its description.
    if (className == QLatin1String("StatusPanels")) {
        return new AccessibleLinkBar(static_cast<QWidget *>(object));
    }
    return nullptr;
}

QGroupBox *plotBox(QCheckBox *check, ColorPanel *panel, QWidget *parent)
{
    auto *box = new QGroupBox(QStringLiteral(" Graficar "), parent);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(4);
    // A box wider than its two controls leaves the room after them: the switch is no wider
    // than what a click on it toggles.
    check->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(check);
    layout->addWidget(panel);
    layout->addStretch(1);
    return box;
}
} // namespace

TfmCtrl::TfmCtrl(TfmMain &main)
    : QMdiSubWindow(nullptr, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                 Qt::WindowCloseButtonHint)
    , m_main(main)
{
    // The initialiser of a static local runs once, so the first window installs the factory and
    // later windows share it.
    static const bool factory = [] {
        QAccessible::installFactory(accessibleCtrl);
        return true;
    }();
    Q_UNUSED(factory)
    auto *client = new QWidget;
    gbName = new QGroupBox(QStringLiteral(" Nombre "), client);
    Label1 = new QLabel(QStringLiteral("Temperatura [ºC]"), gbName);
    llTemp = new LedLabel(gbName);
    llTemp->setText(QStringLiteral("-SE-"));
    Label2 = new QLabel(QStringLiteral("SetPoint_1 [ºC]"), gbName);
    llSP1 = new LedLabel(gbName);
    llSP1->setText(QStringLiteral("-SE-"));
    cbTemp = new QCheckBox(gbName);
    cbSP1 = new QCheckBox(gbName);
    pColorTemp = new ColorPanel(gbName);
    pColorSP1 = new ColorPanel(gbName);
    for (QCheckBox *cb : {cbTemp, cbSP1}) {
        cb->setCursor(Qt::PointingHandCursor);
    }
    GroupBox2 = plotBox(cbTemp, pColorTemp, gbName);
    GroupBox3 = plotBox(cbSP1, pColorSP1, gbName);
    bSet = new QPushButton(QStringLiteral("Setear"), gbName);
    sbCtrl = new StatusPanels(client);
    sbCtrl->addPanel(StatusPanels::Kind::Text, 22, Qt::AlignCenter);
    sbCtrl->addPanel(StatusPanels::Kind::Text, 132);
    // Both panels must exist by now. m_linkShown starts at -1, which matches neither state, so
    // this first call does fill them.
    setLinkState(false);
    for (auto [object, name] : {std::pair<QObject *, const char *>{gbName, "gbName"},
                                {Label1, "Label1"},
                                {llTemp, "llTemp"},
                                {Label2, "Label2"},
                                {llSP1, "llSP1"},
                                {GroupBox2, "GroupBox2"},
                                {cbTemp, "cbTemp"},
                                {pColorTemp, "pColorTemp"},
                                {GroupBox3, "GroupBox3"},
                                {cbSP1, "cbSP1"},
                                {pColorSP1, "pColorSP1"},
                                {bSet, "bSet"},
                                {sbCtrl, "sbCtrl"}}) {
        object->setObjectName(QString::fromLatin1(name));
    }
    setObjectName(QStringLiteral("fmCtrl"));
    // The check boxes and swatches carry no caption: they are spoken by what they plot.
    cbTemp->setAccessibleName(QStringLiteral("Graficar Temperatura"));
    cbSP1->setAccessibleName(QStringLiteral("Graficar SetPoint_1"));
    pColorTemp->setAccessibleName(QStringLiteral("Color Temperatura"));
    pColorSP1->setAccessibleName(QStringLiteral("Color SetPoint_1"));
    llTemp->setAccessibleDescription(Label1->text());
    llSP1->setAccessibleDescription(Label2->text());

    auto *grid = new QGridLayout(gbName);
    grid->setContentsMargins(4, 2, 4, 4);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(1);
    grid->addWidget(Label1, 0, 0, 1, 2);
    grid->addWidget(llTemp, 1, 0);
    grid->addWidget(GroupBox2, 1, 1);
    grid->addWidget(Label2, 2, 0, 1, 2);
    grid->addWidget(llSP1, 3, 0);
    grid->addWidget(GroupBox3, 3, 1);
    grid->addWidget(bSet, 4, 0, 1, 2);
    auto *layout = new QVBoxLayout(client);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(1);
    layout->addWidget(gbName, 1);
    layout->addWidget(sbCtrl);
    UseProgramFont(client); // measured at the font it is shown in, the main window's
    FixSizeToContents(client, {158, 169});
    setWidget(client);
    // closeEvent decides whether the window goes and schedules the deletion itself, so closing
    // must not delete it as well.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowIcon(applicationIcon());
    fitFrame();
    // Its system menu offers no "Size".
    for (QAction *action : systemMenu()->actions()) {
        // Compared through QMdiSubWindow's own translation, so the entry is also found in a
        // translated program. actions() returns a separate list, which allows removing entries
        // inside the loop.
        if (action->text() == QMdiSubWindow::tr("&Size")) {
            systemMenu()->removeAction(action);
        }
    }

    connect(bSet, &QPushButton::clicked, this, &TfmCtrl::bSetClick);
    connect(pColorTemp, &ColorPanel::clicked, this, &TfmCtrl::pColorTempClick);
    connect(pColorSP1, &ColorPanel::clicked, this, &TfmCtrl::pColorSP1Click);
    // setChecked does not emit clicked, which is why setPlotSwitches calls these two handlers
    // itself.
    connect(cbTemp, &QCheckBox::clicked, this, &TfmCtrl::cbTempClick);
    connect(cbSP1, &QCheckBox::clicked, this, &TfmCtrl::cbSP1Click);
}

void TfmCtrl::fitFrame()
{
    // A fixed size, the client's with the frame around it: no corner drag grows it. The frame
    // is known only inside a child area.
    const QWidget *client = widget();
    // The difference of the two size hints is the frame alone. Say it is 8 by 30: a client of 158
    // by 169 then gives a window of 166 by 199.
    setFixedSize(client->size() + (sizeHint() - client->sizeHint()));
}

void TfmCtrl::changeEvent(QEvent *event)
{
    QMdiSubWindow::changeEvent(event);
    // A null parent means the window has left its area, where there is no frame to measure.
    if (event->type() == QEvent::ParentChange && parentWidget()) {
        fitFrame();
    }
}

int TfmCtrl::address() const
{
    return m_address;
}

QPoint TfmCtrl::normalTopLeft() const
{
    // While minimised, pos() is where the reduced window stands, so the last normal place is
    // returned instead.
    return isMinimized() ? m_normalTopLeft : pos();
}

void TfmCtrl::moveEvent(QMoveEvent *event)
{
    QMdiSubWindow::moveEvent(event);
    if (!isMinimized()) {
        m_normalTopLeft = pos();
    }
}

QString TfmCtrl::gbNameCaption() const
{
    return gbName->title();
}

void TfmCtrl::showTemperature(const QString &text)
{
    llTemp->setText(text);
}

void TfmCtrl::showSetPoint1(const QString &text)
{
    llSP1->setText(text);
}

void TfmCtrl::setGbNameCaption(const QString &caption)
{
    gbName->setTitle(caption);
    // Colour, plot and close handling work from m_address. Change the caption only through this
    // method: a title set directly on gbName would leave the old address in force.
    m_address = AddressOfCaption(caption);
}

void TfmCtrl::setWindowCaption(const QString &caption)
{
    setWindowTitle(caption);
}

void TfmCtrl::setLinkState(bool connected)
{
    if (m_linkShown == int(connected)) {
        return; // shown after every transaction: repaint only on a change
    }
    m_linkShown = int(connected);
    sbCtrl->setPanelPixmap(0, controllerStatusIcon(connected ? 0 : 1).pixmap(16, 16));
    sbCtrl->setPanelText(1, connected ? QStringLiteral("Conectado a la red")
                                      : QStringLiteral("Desconectado de la red"));
}

void TfmCtrl::setLinkDetails(const LinkHealth &health)
{
    if (!m_health) {
        sbCtrl->installEventFilter(this);
    }
    m_health = &health;
}

QString TfmCtrl::linkDetails() const
{
    const int a = address();
    return m_health && IsBusAddress(a) ? LinkDetailsText(a, (*m_health)[a]) : QString();
}

bool TfmCtrl::eventFilter(QObject *watched, QEvent *event)
{
    // Its panels have no tool tip of their own: the bar's comes up over either.
    if (watched == sbCtrl && event->type() == QEvent::ToolTip && m_health) {
        const auto *help = static_cast<QHelpEvent *>(event);
        QToolTip::showText(help->globalPos(), linkDetails(), sbCtrl);
        return true;
    }
    return QMdiSubWindow::eventFilter(watched, event);
}

void TfmCtrl::showDisconnected()
{
    llTemp->setText(QStringLiteral("Desc"));
    llSP1->setText(QStringLiteral("Desc"));
    setLinkState(false);
}

void TfmCtrl::setPanelColours(qint32 colorTemp, qint32 colorSP1)
{
    // Red is the low byte, so 0x000000FF becomes QColor(255, 0, 0). Only the swatches change here,
    // not the table or the chart.
    pColorTemp->setColor(colorOfValue(colorTemp));
    pColorSP1->setColor(colorOfValue(colorSP1));
}

void TfmCtrl::setPlotSwitches(bool temp, bool sp1)
{
    // As a user click would: the handling runs only when the state changes, on this window.
    if (cbTemp->isChecked() != temp) {
        cbTemp->setChecked(temp);
        cbTempClick();
    }
    if (cbSP1->isChecked() != sp1) {
        cbSP1->setChecked(sp1);
        cbSP1Click();
    }
}

void TfmCtrl::moveTo(int top, int left)
{
    move(left, top);
    // Recorded here as well, since a move to the place the window already has sends no event, and
    // moveEvent records nothing while the window is minimised.
    m_normalTopLeft = QPoint(left, top);
    m_placed = true;
}

void TfmCtrl::moveToFreePlace()
{
    QMdiArea *area = mdiArea();
    if (!area) {
        return;
    }
    QList<QRect> taken;
    // A window made in the same pass and not yet placed stands where the area first put it,
    // which is no place of its own.
    for (const TfmCtrl *w : m_main.controllerWindowList()) {
        // This window must not block itself, and a minimised one does not hold its normal place.
        if (w != this && w->m_placed && !w->isMinimized()) {
            taken.append(w->geometry());
        }
    }
    // Moved by a title bar: each window of a full area still shows its caption.
    const int step = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const QPoint place = FreePlace(area->viewport()->size(), size(), taken, step);
    // moveTo takes the top first, hence y before x. It also sets m_placed, so the next window
    // placed in the same pass counts this one as taken.
    moveTo(place.y(), place.x());
}

void TfmCtrl::bSetClick()
{
    m_main.bSetClick(this);
}

void TfmCtrl::pColorTempClick()
{
    colorClick(Reading::Temperature);
}

void TfmCtrl::pColorSP1Click()
{
    colorClick(Reading::SetPoint1);
}

void TfmCtrl::colorClick(Reading kind)
{
    const int a = address();
    // Without a bus address there is no table entry to change, so the colour dialog is not opened.
    if (a == NoValue || !IsBusAddress(a)) {
        return;
    }
    // Both swatches share m_lastChosen, so the dialog starts from the colour last chosen in this
    // window and not from the one the clicked swatch shows. An invalid result leaves everything as
    // it was.
    const QColor chosen = Dialogs::current().color(m_lastChosen);
    if (!chosen.isValid()) {
        return;
    }
    m_lastChosen = chosen;
    sParm &e = m_main.table()[a];
    const qint32 value = valueOfColor(chosen);
    (kind == Reading::Temperature ? pColorTemp : pColorSP1)->setColor(chosen);
    (kind == Reading::Temperature ? e.ColorTemp : e.ColorSP1) = value;
    // If the chart has no series for this reading, the new colour is kept in the swatch and the
    // table entry alone.
    const int s = FindSeries(m_main.chart(), a, kind);
    if (s != NotFound) {
        m_main.chart().setSeriesColor(s, value);
    }
}

void TfmCtrl::cbTempClick()
{
    plotSwitchClick(Reading::Temperature);
}

void TfmCtrl::cbSP1Click()
{
    plotSwitchClick(Reading::SetPoint1);
}

void TfmCtrl::plotSwitchClick(Reading kind)
{
    // The box has already changed when its handler runs, after a click as after setPlotSwitches,
    // so this is the new state.
    const bool on = (kind == Reading::Temperature ? cbTemp : cbSP1)->isChecked();
    ApplyPlotSwitch(m_main.table(), m_main.chart(), m_main.grid(), address(), kind, on);
}

void TfmCtrl::closeEvent(QCloseEvent *event)
{
    // Closed by the operator it only minimises: the controller stays polled, stored and saved.
    if (!m_main.ClosingControllers) {
        // The main window has to set ClosingControllers before it closes its child windows;
        // otherwise each ends up here and its table entry stays as it was.
        event->ignore();
        showMinimized();
        return;
    }
    const int a = address();
    if (a != NoValue && IsBusAddress(a)) {
        // The address indexes the table, so it is tested first. The entry is marked unused before
        // the window goes; its other fields, the colours among them, keep their values.
        sParm &e = m_main.table()[a];
        e.Enable = false;
        e.Connect = false;
        e.Address = NoValue;
    }
    event->accept();
    deleteLater(); // after the whole pass over the child windows
}
