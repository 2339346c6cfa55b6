#include "ui/KelvimonMain.h"
#include "ui/ProgramFont.h"

#include "acquisition/ChartRebuild.h"
#include "acquisition/RegisterGrid.h"
#include "bus/BusMaster.h"
#include "bus/Frame.h"
#include "bus/SerialLine.h"
#include "bus/SerialPortLine.h"
#include "bus/SerialPorts.h"
#include "core/ProfileFile.h"
#include "core/Settings.h"
#include "project/StationStatus.h"
#include "ui/ChartPrint.h"
#include "ui/ChartView.h"
#include "ui/Config.h"
#include "ui/Ctrl.h"
#include "ui/Dialogs.h"
#include "ui/GridView.h"
#include "ui/Log.h"
#include "ui/Scan.h"
#include "ui/Set.h"
#include "ui/StatusPanels.h"
#include "ui/widgets/BlinkLed.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/PowerButton.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QPointer>
#include <QPrinter>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdio>

namespace {

// Lower layers report through the dialog seam in force at the moment they speak.
class SeamPrompt : public Prompt
{
public:
    void showError(const QString &text) override { Dialogs::current().showError(text); }
    void showMessage(const QString &text) override { Dialogs::current().showMessage(text); }
};
// Has static lifetime, so the reference handed to the station in the constructor outlives every
// window.
SeamPrompt g_prompt;

constexpr int MaxScreensWide = 4; // a saved size beyond this many screens is cut

// `count` times the widest digit of `w`'s font.
QString widestDigits(const QWidget &w, int count)
{
    const QFontMetricsF metrics(w.font());
    QChar widest = u'0';
    for (char16_t d = u'1'; d <= u'9'; ++d) {
        if (metrics.horizontalAdvance(QChar(d)) > metrics.horizontalAdvance(widest)) {
            widest = QChar(d);
        }
    }
    return QString(count, widest);
}

// The widest a link counter gets: it counts up from 0 in 32 bits, ten digits at most; a
// project's file may bring back a negative one.
QString widestCount(const QWidget &w)
{
    return u'-' + widestDigits(w, 10);
}

constexpr int DesignWidth = 557;
constexpr int DesignHeight = 451;
constexpr int MinimumWidth = 600;
constexpr int MinimumHeight = 450;

} // namespace

TfmMain::TfmMain(Station &station, QWidget *parent)
    : QMainWindow(parent)
    , m_station(station)
{
    initKelvimonResources();
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(QStringLiteral("fmMain"));
    setWindowIcon(applicationIcon());
    UseProgramFont(this);

    m_mdi = new QMdiArea;
    m_mdi->setActivationOrder(QMdiArea::CreationOrder);
    // A child window larger than the child area, or moved partly out of it, can be scrolled to,
    // as a multiple-document frame does.
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Chart1 = new ChartView;
    GridVal = new GridView(&grid());
    PageControl1 = new QTabWidget;
    PageControl1->addTab(Chart1, QStringLiteral("Gráfico"));
    PageControl1->addTab(GridVal, QStringLiteral("Registro"));
    Splitter1 = new QSplitter(Qt::Vertical);
    Splitter1->setHandleWidth(5);
    Splitter1->setChildrenCollapsible(false);
    Splitter1->addWidget(m_mdi);
    Splitter1->addWidget(PageControl1);
    // The bottom area keeps its share as the window grows, until the operator drags the bar.
    Splitter1->setStretchFactor(0, 3);
    Splitter1->setStretchFactor(1, 2);
    Splitter1->setSizes({200, 171});
    sbMain = new StatusPanels;
    sbPort = new StatusPanels;
    for (auto [object, name] : {std::pair<QObject *, const char *>{m_mdi, "MDIClient"},
                                {PageControl1, "PageControl1"},
                                {Splitter1, "Splitter1"},
                                {sbMain, "sbMain"},
                                {sbPort, "sbPort"}}) {
        object->setObjectName(QString::fromLatin1(name));
    }
    PageControl1->widget(0)->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1->widget(1)->setObjectName(QStringLiteral("TabSheet2"));
    Chart1->setAccessibleName(QStringLiteral("Gráfico"));
    GridVal->setAccessibleName(QStringLiteral("Registro"));

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(Splitter1, 1);
    layout->addWidget(sbMain);
    layout->addWidget(sbPort);
    setCentralWidget(central);

    m_station.attach({*this, *this, *Chart1, g_prompt});
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    createActions();
    createToolBar();
    createReadOut();

    // Every transaction's outcome is shown: a failed read must read "Desc" even when the next
    // transaction answers before the screen is drawn again.
    connect(&bus(), &BusMaster::refreshStatus, this, &TfmMain::RefreshStatus);
    connect(&bus(), &BusMaster::vrLedTxChanged, vrLedTx, &BlinkLed::setSlot);
    connect(&bus(), &BusMaster::vrLedRxChanged, vrLedRx, &BlinkLed::setSlot);

    CreateStatusPanels();
    setGeometry(234, 104, DesignWidth, DesignHeight);
    Dialogs::setParentWidget(this);
}

TfmMain::~TfmMain()
{
    // Stopped before anything is destroyed, so that the line is not at work while the windows it
    // reports to disappear.
    bus().stopLine();
    // Child windows reach the table and the grid while they go.
    delete m_mdi;
    // controllerWindowList() tests for null and returns an empty list, so a call during the rest
    // of the destruction does not touch the deleted area.
    m_mdi = nullptr;
    // What the station built reports to this window.
    m_station.detach();
}

// Help, about, configuration and set windows may be null, and their commands then do nothing.
// scanProgress() dereferences fmScan without a test, so a scan window has to be given before a
// scan asks for it.
void TfmMain::setWindows(TfmSet *set, TfmScan *scan, TfmConfig *config, QWidget *help,
                         QWidget *about)
{
    fmSet = set;
    fmScan = scan;
    fmConfig = config;
    fmHelp = help;
    fmAbout = about;
    for (auto [action, window] : {std::pair{actHelp, help}, std::pair{actAbout, about}}) {
        if (window) {
            // The window is the context object, so Qt drops the connection when the window is
            // destroyed and the action cannot reach a dead one.
            connect(action, &QAction::triggered, window, [window] {
                window->show();
                window->raise();
                window->activateWindow();
            });
        }
    }
    if (fmConfig) {
        fmConfig->setMainWindow(this);
    }
    if (fmSet) {
        fmSet->setMainWindow(this);
    }
}

void TfmMain::createActions()
{
    // One row per action: the member to fill, its object name, caption and icon number. The table
    // holds the address of the member because the action is made only in the loop below.
    struct ActionRow
    {
        QAction **action;
        const char *name;
        const char *caption;
        int icon;
    };
    const ActionRow rows[] = {
        {&actNew, "actNew", "Nuevo", 0},        {&actOpen, "actOpen", "Abrir", 1},
        {&actSave, "actSave", "Guardar", 2},    {&actSaveAs, "actSaveAs", "Guardar Como", 3},
        {&actPrint, "actPrint", "Imprimir", 5}, {&actExport, "actExport", "Exportar", 4},
        {&actClose, "actClose", "Salir", 6},    {&actConfig, "actConfig", "Configurar", 7},
        {&actHelp, "actHelp", "actHelp", 10},   {&actAbout, "actAbout", "actAbout", 11},
        {&actTile, "actTile", "actTile", 12},   {&actCascade, "actCascade", "actCascade", 12},
    };
    for (const ActionRow &s : rows) {
        *s.action = new QAction(kelvimonIcon(s.icon), QString::fromUtf8(s.caption), this);
        (*s.action)->setObjectName(QString::fromLatin1(s.name));
    }
    menuBar()->setObjectName(QStringLiteral("AdvMainMenu1"));

    QMenu *archivo = menuBar()->addMenu(QStringLiteral("&Archivo"));
    archivo->addActions({actNew, actOpen, actSave, actSaveAs});
    archivo->addSeparator();
    archivo->addActions({actPrint, actExport});
    archivo->addSeparator();
    archivo->addAction(actClose);
    QMenu *configurar = menuBar()->addMenu(QStringLiteral("&Configurar"));
    QAction *adq = configurar->addAction(actConfig->icon(), QStringLiteral("Adquisición"));
    // The menu entry has a caption of its own, so it is a separate action that triggers the shared
    // one; whatever is connected to actConfig then runs for the menu and the toolbar alike.
    connect(adq, &QAction::triggered, actConfig, &QAction::trigger);
    QMenu *ventanas = menuBar()->addMenu(QStringLiteral("&Ventanas"));
    QAction *tile = ventanas->addAction(actTile->icon(), QStringLiteral("Títulos"));
    QAction *cascade = ventanas->addAction(actCascade->icon(), QStringLiteral("Cascada"));
    connect(tile, &QAction::triggered, actTile, &QAction::trigger);
    connect(cascade, &QAction::triggered, actCascade, &QAction::trigger);
    QMenu *ayuda = menuBar()->addMenu(QStringLiteral("Ayuda"));
    QAction *help = ayuda->addAction(actHelp->icon(), QStringLiteral("Ayuda Kelvimon"));
    QAction *about = ayuda->addAction(actAbout->icon(), QStringLiteral("Acerca de ..."));
    connect(help, &QAction::triggered, actHelp, &QAction::trigger);
    connect(about, &QAction::triggered, actAbout, &QAction::trigger);

    connect(actClose, &QAction::triggered, this, &QWidget::close);
    connect(actNew, &QAction::triggered, this, [this] { project().actNewExecute(); });
    connect(actOpen, &QAction::triggered, this, [this] { project().actOpenExecute(); });
    // The result is dropped, since nothing here follows the save and depends on its success.
    connect(actSave, &QAction::triggered, this, [this] { (void)project().actSaveExecute(); });
    connect(actSaveAs, &QAction::triggered, this, [this] { project().actSaveAsExecute(); });
    connect(actExport, &QAction::triggered, this, [this] { output().actExportExecute(); });
    connect(actPrint, &QAction::triggered, this, [this] { output().actPrintExecute(); });
    connect(actTile, &QAction::triggered, m_mdi, &QMdiArea::tileSubWindows);
    connect(actCascade, &QAction::triggered, m_mdi, &QMdiArea::cascadeSubWindows);
    connect(actConfig, &QAction::triggered, this, [this] {
        if (fmConfig) {
            fmConfig->show();
            fmConfig->raise();
            fmConfig->activateWindow();
        }
    });
}

void TfmMain::createToolBar()
{
    auto *bar = addToolBar(QStringLiteral("AdvToolBar1"));
    bar->setObjectName(QStringLiteral("AdvToolBar1"));
    m_toolBar = bar;
    bar->setMovable(false);
    bar->setFixedHeight(44);
    bar->setIconSize(QSize(24, 24));
    bar->addAction(actNew);
    bar->addSeparator();
    bar->addAction(actOpen);
    bar->addSeparator();
    bar->addAction(actSave);
    bar->addAction(actSaveAs);
    bar->addSeparator();
    bar->addAction(actPrint);
    bar->addAction(actExport);
    bar->addSeparator();
    bar->addAction(actConfig);
    bar->addSeparator();
    vrLedTx = BlinkLed::makeTx(bar);
    vrLedRx = BlinkLed::makeRx(bar);
    vrLedTx->setToolTip(QStringLiteral("Tx"));
    vrLedRx->setToolTip(QStringLiteral("Rx"));
    bar->addWidget(vrLedTx);
    bar->addWidget(vrLedRx);
    bar->addSeparator();
    vrOnOff = new PowerButton(QStringLiteral("Run"), bar);
    bar->addWidget(vrOnOff);
    bar->addSeparator();
    vrScan = new PowerButton(QStringLiteral("Scan Red"), bar);
    bar->addWidget(vrScan);
    for (auto [widget, name] : {std::pair<QWidget *, const char *>{vrLedTx, "vrLedTx"},
                                {vrLedRx, "vrLedRx"},
                                {vrOnOff, "vrOnOff"},
                                {vrScan, "vrScan"}}) {
        widget->setObjectName(QString::fromLatin1(name));
    }
    // The buttons are bound last, after they are made, and take their first look from the
    // acquisition's state rather than from a default.
    bindButton(vrOnOff, acquisition().vrOnOff(), &Acquisition::switchRun);
    bindButton(vrScan, acquisition().vrScan(), &Acquisition::switchScan);
}

// Ties a button to its state in both directions: a change of the state repaints the button, and a
// click calls the handler with what the button shows at that moment. The state is held by
// reference and must live as long as the button.
void TfmMain::bindButton(PowerButton *button, const ButtonState &state,
                         QCoro::Task<> (Acquisition::*handler)(bool))
{
    auto mirror = [button, &state] {
        button->setActive(state.Active());
        button->setEnabled(state.Enabled());
    };
    connect(&state, &ButtonState::changed, button, mirror);
    // Called once by hand, because changed() reports only later changes and the button would
    // otherwise start out of step.
    mirror();
    connect(button, &PowerButton::clicked, this,
            [this, button, handler] { (acquisition().*handler)(button->isActive()); });
}

// Does what a press of the Run button does, without the button: it asks for the opposite of the
// present state, and does nothing while the button is disabled.
QCoro::Task<> TfmMain::clickRun()
{
    Acquisition &acq = acquisition();
    if (acq.vrOnOff().Enabled()) {
        co_await acq.switchRun(!acq.vrOnOff().Active());
    }
}

bool TfmMain::idle() const
{
    // Without a set window, or without its parameters object, no command can be under way and just
    // cycle and scan are asked.
    const bool commands = fmSet && fmSet->parameters() && fmSet->parameters()->busy();
    return !commands && !acquisition().cycling() && !acquisition().scanning();
}

QCoro::Task<> TfmMain::clickScan()
{
    Acquisition &acq = acquisition();
    if (acq.vrScan().Enabled()) {
        co_await acq.switchScan(!acq.vrScan().Active());
    }
}

void TfmMain::bSetClick(TfmCtrl *window)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor on every way out, the early return below included; a missing restore
    // would leave the hourglass on for good.
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    const int a = window ? window->address() : NoValue;
    // A window without an address, or with one outside the bus range, has no controller to talk
    // to, so the request is dropped without a message.
    if (!window || a == NoValue || !IsBusAddress(a) || !fmSet || !fmSet->parameters()) {
        return;
    }
    const QPoint button = window->bSet->mapTo(window, QPoint(0, 0));
    const QPoint main = frameGeometry().topLeft();
    // Adds up the main frame's corner, the child window's place in its area and the button's place
    // in the child, then goes 120 px further down. With main at (100, 50), child at (10, 20) and
    // button at (30, 40) the result is (140, 230).
    fmSet->move(main.x() + window->x() + button.x(), main.y() + window->y() + button.y() + 120);
    fmSet->parameters()->SetButton(window);
}

void TfmMain::CreateStatusPanels()
{
    sbPort->addPanel(StatusPanels::Kind::Text, 0);
    sbPort->addPanel(StatusPanels::Kind::Text, 120);
    sbPort->addPanel(StatusPanels::Kind::Clock, 120, Qt::AlignCenter);
    for (int i = 0; i < 7; ++i) {
        sbMain->addPanel(StatusPanels::Kind::Text, i == 0 ? 0 : 100);
    }
    // The design's widths were made for a narrower font: each panel takes what its widest text
    // needs at the program's, and the first of each bar what the others leave.
    const QString clock = widestDigits(*sbPort, 2);
    const PossibleStatusTexts texts = PossibleTexts(QString(), QString());
    m_portWidths = {sbPort->widthFor(texts.alarm, 120),
                    sbPort->widthFor({clock + u':' + clock + u':' + clock}, 120)};
    m_mainWidths.clear();
    for (const QString &prefix : {QStringLiteral("Ta ="), QStringLiteral("Ts =")}) {
        const QString part = widestDigits(*sbMain, 2);
        m_mainWidths.append(sbMain->widthFor({prefix + part + u':' + part + u':' + part}, 100));
    }
    for (const QString &prefix : texts.counterPrefixes) {
        m_mainWidths.append(sbMain->widthFor({prefix + widestCount(*sbMain)}, 100));
    }
}

void TfmMain::LayoutStatusPanels()
{
    // The bars are as wide as the window less its frame: the first panels take what the others
    // leave of that, so that the last one is not under the frame.
    const int w = width();
    int others = 0;
    for (int i = 0; i < m_portWidths.size(); ++i) {
        sbPort->setPanelWidth(i + 1, m_portWidths[i]);
        others += m_portWidths[i];
    }
    sbPort->setPanelWidth(0, w - others);
    others = 0;
    for (int i = 0; i < m_mainWidths.size(); ++i) {
        sbMain->setPanelWidth(i + 1, m_mainWidths[i]);
        others += m_mainWidths[i];
    }
    sbMain->setPanelWidth(0, w - others);
}

QSize TfmMain::contentsNeed(const AcquisitionValues &values)
{
    if (QLayout *l = layout()) {
        l->activate();
    }
    // Three controller windows side by side, as a first scan places them, each framed as the
    // child area frames it.
    QSize ctrl;
    {
        QMdiArea probe;
        probe.setFont(m_mdi->font());
        auto *window = new TfmCtrl(*this);
        probe.addSubWindow(window);
        ctrl = window->size();
    }
    const int mdiFrame = 2 * m_mdi->frameWidth();
    const QSize mdi(3 * ctrl.width() + mdiFrame, ctrl.height() + mdiFrame);
    // The chart: its left axis as tall as the axis title along it, with a tick label to spare.
    Chart1->replot(QCustomPlot::rpImmediateRefresh);
    const int chartChrome = Chart1->height() - Chart1->axisRect()->height();
    const int axis =
        QFontMetrics(Chart1->yAxis->labelFont()).horizontalAdvance(Chart1->yAxis->label()) +
        QFontMetrics(Chart1->yAxis->tickLabelFont()).height();
    const int page = PageControl1->height() - Chart1->height() + chartChrome + axis;
    m_splitNeed = {mdi.height(), page};

    const auto sum = [](const QList<int> &widths) {
        int total = 0;
        for (int w : widths) {
            total += w;
        }
        return total;
    };
    QStringList ports;
    for (const QString &baud : {values.Baud, SpeedList().constLast()}) {
        ports << PossibleTexts(values.Port, baud).port;
    }
    const int bars = qMax(sum(m_mainWidths) + sbMain->widthFor(PossibleTexts({}, {}).state),
                          sum(m_portWidths) + sbPort->widthFor(ports));
    const int chromeWidth = this->width() - centralWidget()->width();
    const int width = std::max({mdi.width(), bars, m_toolBar->sizeHint().width(),
                                menuBar()->sizeHint().width()}) +
                      chromeWidth;
    // Above the central area the menu bar and the tool bar; below the divider the two bars.
    const int spacing = centralWidget()->layout()->spacing();
    const int height = (this->height() - centralWidget()->height()) + mdi.height() +
                       Splitter1->handleWidth() + page + 2 * spacing + sbMain->height() +
                       sbPort->height();
    return {width, height};
}

bool TfmMain::FormCanResize(int newWidth, int newHeight)
{
    return newWidth >= MinimumWidth && newHeight >= MinimumHeight;
}

void TfmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The limits are for the outer size, but the event carries the client size, so the frame's
    // share is added.
    const QSize outer = event->size() + (frameGeometry().size() - size());
    // Below the minimum a change of size is refused as a whole; it is not clamped, and the
    // design size, itself below the minimum, stands until a change is made.
    if (m_shown && !m_placing && !FormCanResize(outer.width(), outer.height()) &&
        m_acceptedSize.isValid() && event->oldSize().isValid()) {
        const QSize back = m_acceptedSize;
        // Put off until this event is finished, since resizing from inside it would nest another
        // resize event. m_acceptedSize is not touched, so the event caused by going back finds the
        // same target.
        QTimer::singleShot(0, this, [this, back] { resize(back); });
        return;
    }
    m_acceptedSize = event->size();
    LayoutStatusPanels();
}

void TfmMain::showSettings(const QStringList &ports, const AcquisitionValues &values)
{
    if (!fmConfig) {
        return;
    }
    fmConfig->setPorts(ports);
    QComboBox *speeds = fmConfig->cbBaud;
    speeds->clear();
    speeds->addItems(SpeedList());
    fmConfig->editSettings(values);
}

QList<TfmCtrl *> TfmMain::controllerWindowList() const
{
    QList<TfmCtrl *> list;
    if (!m_mdi) {
        return list;
    }
    // Creation order does not change when the operator activates another window, so polling and
    // the saved places keep a steady order.
    const QList<QMdiSubWindow *> windows = m_mdi->subWindowList(QMdiArea::CreationOrder);
    list.reserve(windows.size());
    for (QMdiSubWindow *w : windows) {
        if (auto *ctrl = qobject_cast<TfmCtrl *>(w)) {
            list.append(ctrl);
        }
    }
    return list;
}

PollList TfmMain::controllerWindows()
{
    PollList list;
    for (TfmCtrl *w : controllerWindowList()) {
        list.append(ControllerRef(w));
    }
    return list;
}

ControllerView *TfmMain::createControllerWindow()
{
    // The area takes ownership when the window is added; the caller uses the returned pointer but
    // must not delete it.
    auto *window = new TfmCtrl(*this);
    m_mdi->addSubWindow(window);
    window->show();
    return window;
}

void TfmMain::RefreshStatus()
{
    if (!m_station.attached()) {
        return; // the line's last transaction may end while the window goes
    }
    const StationStatus status = StatusOf(m_station);
    sbPort->setPanelText(0, status.port);
    sbPort->setPanelText(1, status.alarm);
    // A controller found after the scan is told beside the state; the panel may be narrow, so
    // its tool tip keeps the notice whole.
    const QString state = status.notice.isEmpty()
                              ? status.state
                              : status.state + QStringLiteral("  ") + status.notice;
    const QString *texts[] = {&state,         &status.ta,          &status.ts,     &status.rxOk,
                              &status.errLrc, &status.dataInvalid, &status.timeOut};
    for (int i = 0; i < 7; ++i) {
        sbMain->setPanelText(i, *texts[i]);
    }
    sbMain->setPanelToolTip(0, status.notice);
    sbMain->setPanelToolTip(2, status.cycle);
    sbMain->setPanelWarning(2, status.cycleTooLong);
    const LinkHealth &health = m_station.linkHealth();
    for (TfmCtrl *w : controllerWindowList()) {
        const int a = w->address();
        for (const ControllerLink &c : status.controllers) {
            if (c.address == a) {
                ShowLinkState(*w, c.connected);
                w->setLinkDetails(health);
                break;
            }
        }
    }
}

void TfmMain::playAlarm()
{
    // Without a sound object the alarm is silent; FormShow() makes the same test before loading
    // the file.
    if (m_sound) {
        m_sound->play();
    }
}

void TfmMain::setBusy(bool busy)
{
    if (busy) {
        // Override cursors are stacked, so each call with true needs exactly one with false; a
        // missing one leaves the hourglass on.
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
    // The frame's own contents only: the scan dialog, a window of its own, stays lit.
    menuBar()->setEnabled(!busy);
    m_toolBar->setEnabled(!busy);
    centralWidget()->setEnabled(!busy);
}

ScanProgress &TfmMain::scanProgress()
{
    return *fmScan;
}

void TfmMain::prepareChart(const QString &title)
{
    Chart1->prepareForControllers(title);
}

void TfmMain::setMainCaption(const QString &caption)
{
    setWindowTitle(caption);
}

void TfmMain::createReadOut()
{
    // A child of the chart, so the click position in SeriesClick() can be used directly as its
    // place.
    pTempTime = new QFrame(Chart1);
    pTempTime->setObjectName(QStringLiteral("pTempTime"));
    pTempTime->setGeometry(0, 0, 94, 57);
    pTempTime->setFrameShape(QFrame::Panel);
    pTempTime->setFrameShadow(QFrame::Raised);
    pTempTime->setAutoFillBackground(true);
    QPalette tip = pTempTime->palette();
    // The panel fills itself with the Window role, so the tooltip's colours are copied to the
    // roles it draws with.
    tip.setColor(QPalette::Window, tip.color(QPalette::ToolTipBase));
    tip.setColor(QPalette::WindowText, tip.color(QPalette::ToolTipText));
    pTempTime->setPalette(tip);
    const auto label = [this](const char *text, int top) {
        auto *l = new QLabel(QString::fromUtf8(text), pTempTime);
        l->move(2, top);
        return l;
    };
    // Sample texts that give the panel its first size; SeriesClick() replaces them before the
    // panel is shown.
    lTemp = label("Temp_1: 1300[ºC]", 3);
    lHour = label("Tiempo: 10:22:59", 22);
    lDate = label("Fecha: 10/07/06", 40);
    fitReadOut();
    pTempTime->hide();
    connect(Chart1, &ChartView::chartPressed, this, [this] { Chart1MouseDown(); });
    connect(Chart1, &ChartView::pointClicked, this, &TfmMain::SeriesClick);
}

void TfmMain::fitReadOut()
{
    // The design's places and size, made for a narrower font, are where the labels start and
    // the least the panel takes; each label is as wide and high as its text.
    constexpr int Tops[] = {3, 22, 40};
    constexpr QSize Design(94, 57);
    QSize size = Design;
    int below = 0;
    int i = 0;
    for (QLabel *l : {lTemp, lHour, lDate}) {
        l->adjustSize();
        // A label keeps its design top unless the one above reaches too low. With labels 20 px
        // high the first ends at 22, so the second moves from 22 to 25 and the third from 40 to
        // 47.
        l->move(2, qMax(Tops[i++], below));
        below = l->geometry().bottom() + 3;
        // Grows from the design size and never below it; labels 20 px high end at 66, which makes
        // the panel 70 px high instead of 57.
        size = size.expandedTo(QSize(l->geometry().right() + 3, below + 1));
    }
    pTempTime->resize(size);
}

void TfmMain::Chart1MouseDown()
{
    pTempTime->hide();
}

void TfmMain::SeriesClick(int series, int index, const QPoint &pos)
{
    // Placed at the mouse and not kept inside the chart: near an edge it is cut off.
    pTempTime->move(pos);
    const ReadOut texts = ReadOutTexts(Chart1->seriesTitle(series), Chart1->point(series, index));
    lTemp->setText(texts.temp);
    lHour->setText(texts.hour);
    lDate->setText(texts.date);
    // After the texts are set, because labels and panel are measured from them.
    fitReadOut();
    pTempTime->show();
    pTempTime->raise();
}

QList<WindowPlace> TfmMain::windowPlaces() const
{
    QList<WindowPlace> places;
    for (TfmCtrl *w : controllerWindowList()) {
        places.append({w->address(), w->normalTopLeft()});
    }
    return places;
}

void TfmMain::closeControllerWindows()
{
    ClosingControllers = true;
    // The loop runs over a list made beforehand, so taking windows out of the area does not
    // disturb it. A window that refuses to close stays in the area.
    for (TfmCtrl *w : controllerWindowList()) {
        // Gone from the list at once: the windows made next must not meet the old ones.
        if (w->close()) {
            m_mdi->removeSubWindow(w);
        }
    }
    ClosingControllers = false;
}

void TfmMain::makeWindowsViewOnly()
{
    for (TfmCtrl *w : controllerWindowList()) {
        w->bSet->setEnabled(false);
        w->pColorTemp->setEnabled(false);
        w->pColorSP1->setEnabled(false);
    }
}

void TfmMain::setChartTitle(const QString &title)
{
    Chart1->setTitle(title);
}

void TfmMain::setHourglass(bool on)
{
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void TfmMain::setMainEnabled(bool enabled)
{
    menuBar()->setEnabled(enabled);
    m_toolBar->setEnabled(enabled);
    centralWidget()->setEnabled(enabled);
}

void TfmMain::letLoopRun()
{
    // Pending events are handled inside this call, so timers, clicks and slots may change state
    // before it returns; callers must not rely on what they read earlier.
    QCoreApplication::processEvents();
}

ProjectHost::Answer TfmMain::askYesNoCancel(const QString &text)
{
    switch (Dialogs::current().box(Dialogs::Icon::Question, QApplication::applicationName(), text,
                                   QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                   QMessageBox::Yes)) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    // Escape or closing the box also ends here, so a question left without an answer counts as
    // Cancel, not as No.
    default:
        return Answer::Cancel;
    }
}

bool TfmMain::askYesNo(const QString &text)
{
    return Dialogs::current().box(Dialogs::Icon::Information, QApplication::applicationName(), text,
                                  QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::Yes) == QMessageBox::Yes;
}

QString TfmMain::chooseFileToOpen(const QString &fileName)
{
    return Dialogs::current().openFileName(QStringLiteral("Abrir"), fileName, ProjectFileFilter);
}

QString TfmMain::chooseFileToSave(const QString &fileName)
{
    const QString chosen = Dialogs::current().saveFileName(QStringLiteral("Guardar Como"), fileName,
                                                           ProjectFileFilter);
    // Until FormShow() has set m_defaultSuffix, the name is returned just as it was chosen.
    return m_defaultSuffix.isEmpty() ? chosen : WithDefaultExtension(chosen);
}

void TfmMain::showError(const QString &text)
{
    Dialogs::current().showError(text);
}

bool TfmMain::confirm(const QString &text)
{
    return Dialogs::current().box(Dialogs::Icon::Question, QApplication::applicationName(), text,
                                  QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::Yes) == QMessageBox::Yes;
}

WorkbookLook TfmMain::workbookLook() const
{
    return WorkbookLookOf(GridVal->font());
}

WorkbookLook ProgramWorkbookLook()
{
    // The grid takes the main window's font, the application's at the program's size.
    QFont font = QApplication::font();
    font.setPixelSize(11);
    return WorkbookLookOf(font);
}

WorkbookLook WorkbookLookOf(const QFont &font)
{
    WorkbookLook look;
    look.fontName = font.family();
    // Twentieths of a point; a pixel is 15 of them at the 96 dpi a spreadsheet assumes.
    look.fontHeightTwips =
        font.pixelSize() > 0 ? font.pixelSize() * 15 : qRound(font.pointSizeF() * 20);
    // At least 1, so that a font reporting no width for the digit cannot give a zero column unit.
    look.digitWidthPx = qMax(1, QFontMetrics(font).horizontalAdvance(u'0'));
    look.rowHeightPx = GridView::RowHeight;
    look.headingRowHeightPx = RegisterGrid::HeadingRowHeight;
    return look;
}

bool TfmMain::choosePrinter()
{
    // The choice stays in m_printer, which printChart() uses next; the window keeps the same
    // printer for its whole life, so the settings are still there for the next print.
    return Dialogs::current().print(*m_printer);
}

QString TfmMain::printChart()
{
    return PrintChart(*Chart1, *m_printer);
}

void TfmMain::placeWindow()
{
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    m_frameUsed = frame;
    if (m_firstStartClient.isValid()) {
        m_wantedOuter = firstStartPlace(frame);
        // The child area and the chart in the shares they need; they keep them as it grows.
        Splitter1->setSizes(m_splitNeed);
    }
    m_placing = true;
    // The client rectangle itself: a move() right after the frame became known may still be
    // measured against the old frame and be taken for no move at all.
    setGeometry(m_wantedOuter.marginsRemoved(frame));
    m_placing = false;
}

QRect TfmMain::firstStartPlace(const QMargins &frame) const
{
    QRect place(m_wantedOuter.topLeft(),
                m_wantedOuter.size().expandedTo(m_firstStartClient.grownBy(frame)));
    // Whole on its screen, as far as the screen is large enough.
    const QScreen *screen = QGuiApplication::screenAt(place.topLeft());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen) {
        const QRect area = screen->availableGeometry();
        place.setSize(
            place.size().boundedTo(area.size()).expandedTo(QSize(MinimumWidth, MinimumHeight)));
        place.moveLeft(qMax(area.left(), qMin(place.left(), area.right() + 1 - place.width())));
        place.moveTop(qMax(area.top(), qMin(place.top(), area.bottom() + 1 - place.height())));
    }
    return place;
}

bool TfmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (m_awaitingFrame && watched == windowHandle() && event->type() == QEvent::Expose) {
        const QMargins frame = windowHandle()->frameMargins();
        // Placed again only when the margins differ from those used last, which avoids a needless
        // move.
        if (frame != m_frameUsed) {
            placeWindow();
        }
        // Null margins may mean that the frame has not come yet, so the filter stays for the next
        // exposure and is removed once a frame is there.
        if (!frame.isNull()) {
            m_awaitingFrame = false;
            watched->removeEventFilter(this);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        // Set before FormShow(), so the start-up work runs once, however often the window is
        // hidden and shown again.
        m_shown = true;
        FormShow();
    }
}

void TfmMain::loadPeriods(int HTs, int MTs, int STs, int HTa, int MTa, int STa)
{
    // The acquisition gets the periods first; the configuration window is then filled from its
    // settings, so both show the same values.
    acquisition().setPeriods({HTs, MTs, STs, HTa, MTa, STa});
    if (fmConfig) {
        fmConfig->editSettings(acquisition().settings());
    }
}

void TfmMain::FormShow()
{
    m_defaultSuffix = ProjectDefaultExtension;
    m_station.start(*this);
}

void TfmMain::placeMainWindow(const SettingsValues &v)
{
    // Place, then width, then height, each only when the size it gives is allowed. The file
    // holds outer sizes; a size beyond a few screens would only ask for a huge window buffer.
    QSize most;
    for (const QScreen *screen : QGuiApplication::screens()) {
        most = most.expandedTo(screen->geometry().size() * MaxScreensWide);
    }
    if (most.isEmpty()) {
        most = QSize(MaxCoordinate, MaxCoordinate);
    }
    QSize outer(DesignWidth, DesignHeight);
    if (FormCanResize(qMin(v.Width, most.width()), outer.height())) {
        outer.setWidth(qMin(v.Width, most.width()));
    }
    if (FormCanResize(outer.width(), qMin(v.Height, most.height()))) {
        outer.setHeight(qMin(v.Height, most.height()));
    }
    m_wantedOuter = QRect(QPoint(v.Left, v.Top), outer);
    // With no settings file the window opens as large as its contents need at the program's
    // font; a saved size stands as it was saved.
    m_firstStartClient = QFileInfo::exists(settingsFileName()) ? QSize() : contentsNeed(v);
    placeWindow();
    if (QWindow *handle = windowHandle(); handle && !m_awaitingFrame) {
        // Before the window is mapped a window manager has not framed it yet: its frame is
        // known from the first exposure on, and the place is made outer then.
        m_awaitingFrame = true;
        handle->installEventFilter(this);
    }
    LayoutStatusPanels();
}

QString TfmMain::loadAlarmSound(const QString &path)
{
    return m_sound ? m_sound->load(path) : QString();
}

void TfmMain::closeModalBoxes()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isModal()) {
            dialog->reject();
        }
    }
}

bool TfmMain::FormClose()
{
    bus().stopLine();
    const QString error = m_station.saveSettings(frameGeometry(), windowPlaces());
    if (error.isEmpty()) {
        return true;
    }
    Dialogs::current().showError(error);
    bus().resumeLine();
    return false;
}

void TfmMain::closeEvent(QCloseEvent *event)
{
    // No command may be used during a scan, closing included; a termination ends it first.
    if (!m_terminating && acquisition().scanning()) {
        // Ignoring the event keeps the window open.
        event->ignore();
        return;
    }
    // The close question comes first; a refused settings write then leaves a stopped
    // acquisition that shows itself as stopped.
    if (m_terminating || (project().FormCloseQuery() && FormClose())) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TfmMain::shutdownNow()
{
    if (m_terminating) {
        return;
    }
    m_terminating = true;
    // Nobody may be there to answer a box: a failure goes to standard error and ends the
    // program with a failure.
    const QStringList errors = m_station.shutdown(*this);
    for (const QString &error : errors) {
        PrintProgramError(error);
    }
    const int status = errors.isEmpty() ? 0 : 1;
    // Every loop ends now, and one that only starts later must end too.
    QCoreApplication::exit(status);
    QMetaObject::invokeMethod(
        qApp, [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
}
