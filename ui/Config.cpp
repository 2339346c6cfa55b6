/*
 * Builds the settings dialog in code and moves acquisition settings between its fields and the
 * main window's acquisition. Each showing reloads the fields through FormShow(), which also keeps
 * a copy for Cancel; OK hands the edited values over and reopens the port, while the alarm switch
 * bypasses both. Changes of a period field go through UpdatePeriods(), which sets fields itself
 * and so re-enters through their signals. Port text and network delay are tied as well: a new port
 * text can change the delay, so code that loads both sets the port first.
 */
#include "ui/Config.h"
#include "ui/ProgramFont.h"

#include "acquisition/Acquisition.h"
#include "bus/PortText.h"
#include "bus/SerialPorts.h"
#include "project/Station.h"
#include "ui/Dialogs.h"
#include "ui/KelvimonMain.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/Placement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace {

// A period field changes only by its arrows and keys: typing could pass through values the
// period check would have to correct one keystroke at a time.
class PeriodSpin : public QSpinBox
{
public:
    PeriodSpin(int maximum, int value, QWidget *parent)
        : QSpinBox(parent)
    {
        setRange(0, maximum);
        setValue(value);
        setKeyboardTracking(false);
        // Only the inner line edit is read-only. Making the spin box itself read-only would stop
        // the arrows and keys too.
        lineEdit()->setReadOnly(true);
        setAlignment(Qt::AlignRight);
        setMinimumWidth(44);
    }
};

QGroupBox *periodBox(const QString &caption, QSpinBox *h, QSpinBox *m, QSpinBox *s, QLabel *label,
                     QWidget *parent)
{
    auto *box = new QGroupBox(caption, parent);
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(1);
    int column = 0;
    // The label must have its object name before this runs: "lTa" without its first letter gives
    // "Ta", and the hour field is then spoken as "Hora Ta".
    const QString period = label->objectName().mid(1); // "Ta" or "Ts"
    for (auto [spin, name, spoken] : {std::tuple{h, "H", "Hora "}, std::tuple{m, "M", "Minutos "},
                                      std::tuple{s, "S", "Segundos "}}) {
        spin->setAccessibleName(QString::fromLatin1(spoken) + period);
        auto *l = new QLabel(QString::fromLatin1(name), box);
        l->setAlignment(Qt::AlignCenter);
        grid->addWidget(l, 0, column);
        grid->addWidget(spin, 1, column);
        ++column;
    }
    // Spans the three field columns in row 2; the Ts box gets one more label below it, in row 3.
    grid->addWidget(label, 2, 0, 1, 3);
    return box;
}

} // namespace

TfmConfig::TfmConfig(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Configurar..."));
    setWindowIcon(applicationIcon());
    UseProgramFont(this);

    cbPorts = new QComboBox(this);
    cbPorts->setEditable(true);
    cbBaud = new QComboBox(this);
    cbBaud->setEditable(true);
    seNetDelay = new QSpinBox(this);
    seNetDelay->setRange(0, MaxReplyAllowanceMs);
    seNetDelay->setSuffix(QStringLiteral(" ms"));
    seNetDelay->setAlignment(Qt::AlignRight);
    // Two columns in the port list: the stable name, and the device it leads to now.
    auto *portModel = new QStandardItemModel(0, 2, cbPorts);
    cbPorts->setModel(portModel);
    auto *portView = new QTreeView(cbPorts);
    portView->setHeaderHidden(true);
    portView->setRootIsDecorated(false);
    portView->setItemsExpandable(false);
    portView->setAllColumnsShowFocus(true);
    cbPorts->setView(portView);
    cbAlarm = new QCheckBox(QStringLiteral("Habilitar Alarma"), this);

    // Starting values, Ta 0:30:00 and Ts 0:01:00, which hold until settings are loaded over them.
    seHTa = new PeriodSpin(23, 0, this);
    seMTa = new PeriodSpin(59, 30, this);
    seSTa = new PeriodSpin(59, 0, this);
    seHTs = new PeriodSpin(23, 0, this);
    seMTs = new PeriodSpin(59, 1, this);
    seSTs = new PeriodSpin(59, 0, this);
    // Both texts are only for the start; UpdatePeriods() replaces them each time the dialog is
    // shown.
    lTa = new QLabel(QStringLiteral("Ta = 24:60:60"), this);
    lTs = new QLabel(QStringLiteral("Ts = 24:60:60"), this);
    lCycle = new QLabel(this);
    lCycle->setAlignment(Qt::AlignCenter);
    QFont labelFont = lTa->font();
    labelFont.setPixelSize(13);
    for (QLabel *l : {lTa, lTs}) {
        l->setAlignment(Qt::AlignCenter);
        l->setFont(labelFont);
    }
    bOk = new QPushButton(QStringLiteral("OK"), this);
    bCancel = new QPushButton(QStringLiteral("Cancel"), this);
    bOk->setDefault(true);
    setObjectName(QStringLiteral("fmConfig"));
    // Must come before the periodBox() calls below, which take the spoken names of the fields from
    // the labels' object names.
    for (auto [object, name] : {std::pair<QObject *, const char *>{cbPorts, "cbPorts"},
                                {cbBaud, "cbBaud"},
                                {seNetDelay, "seNetDelay"},
                                {cbAlarm, "cbAlarm"},
                                {seHTa, "seHTa"},
                                {seMTa, "seMTa"},
                                {seSTa, "seSTa"},
                                {seHTs, "seHTs"},
                                {seMTs, "seMTs"},
                                {seSTs, "seSTs"},
                                {lTa, "lTa"},
                                {lTs, "lTs"},
                                {lCycle, "lCycle"},
                                {bOk, "bOk"},
                                {bCancel, "bCancel"}}) {
        object->setObjectName(QString::fromLatin1(name));
    }

    auto *portBox = new QGroupBox(QStringLiteral("Puerto Serie"), this);
    auto *portGrid = new QGridLayout(portBox);
    auto *portLabel = new QLabel(QStringLiteral("Puerto"), portBox);
    auto *baudLabel = new QLabel(QStringLiteral("Velocidad"), portBox);
    portLabel->setBuddy(cbPorts);
    baudLabel->setBuddy(cbBaud);
    // An editable box would be spoken by its text alone.
    cbPorts->setAccessibleName(portLabel->text());
    cbBaud->setAccessibleName(baudLabel->text());
    portGrid->addWidget(portLabel, 0, 0);
    portGrid->addWidget(cbPorts, 1, 0);
    portGrid->addWidget(baudLabel, 2, 0);
    portGrid->addWidget(cbBaud, 3, 0);
    auto *delayLabel = new QLabel(QStringLiteral("Retardo Red"), portBox);
    delayLabel->setBuddy(seNetDelay);
    seNetDelay->setAccessibleName(delayLabel->text());
    portGrid->addWidget(delayLabel, 4, 0);
    portGrid->addWidget(seNetDelay, 5, 0);
    auto *alarmBox = new QGroupBox(QStringLiteral(" Alarma Sonora "), this);
    (new QVBoxLayout(alarmBox))->addWidget(cbAlarm);

    auto *acqBox = new QGroupBox(QStringLiteral("Adquisición"), this);
    auto *acqLayout = new QVBoxLayout(acqBox);
    acqLayout->setContentsMargins(4, 4, 4, 4);
    acqLayout->addWidget(periodBox(QStringLiteral(" Tiempo de almacenamiento  \"Ta\" "), seHTa,
                                   seMTa, seSTa, lTa, acqBox));
    QGroupBox *tsBox = periodBox(QStringLiteral(" Tiempo entre muestras  \"Ts\" "), seHTs, seMTs,
                                 seSTs, lTs, acqBox);
    // The cast holds because periodBox() gives its box a QGridLayout.
    static_cast<QGridLayout *>(tsBox->layout())->addWidget(lCycle, 3, 0, 1, 3);
    acqLayout->addWidget(tsBox);

    auto *left = new QVBoxLayout;
    left->addWidget(portBox);
    left->addWidget(alarmBox);
    auto *top = new QHBoxLayout;
    top->addLayout(left, 3);
    top->addWidget(acqBox, 5);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bOk);
    buttons->addWidget(bCancel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(top);
    layout->addLayout(buttons);

    // Connected after the fields have their starting values, so building the dialog runs no period
    // check and shows no message.
    for (QSpinBox *field : {seHTa, seMTa, seSTa, seHTs, seMTs, seSTs}) {
        connect(field, &QSpinBox::valueChanged, this, &TfmConfig::UpdatePeriods);
    }
    connect(cbBaud, &QComboBox::currentTextChanged, this, &TfmConfig::showCycleEstimate);
    connect(bOk, &QPushButton::clicked, this, &TfmConfig::bOkClick);
    connect(bCancel, &QPushButton::clicked, this, &TfmConfig::bCancelClick);
    // Uses clicked, which setChecked() does not send: loading settings into the box therefore does
    // not write the alarm back to the acquisition.
    connect(cbAlarm, &QCheckBox::clicked, this, &TfmConfig::cbAlarmClick);
    connect(cbPorts, &QComboBox::editTextChanged, this, &TfmConfig::portTextChanged);
    FixSizeToContents(this, {333, 213});
}

int TfmConfig::TsMs() const
{
    // The leading :: picks the free function that takes the fields; without it the member of the
    // same name would hide it.
    return ::TsMs(periodFields());
}

int TfmConfig::TaMs() const
{
    return ::TaMs(periodFields());
}

PeriodFields TfmConfig::periodFields() const
{
    // Filled by position, so the order here has to stay that of the members of PeriodFields.
    return {seHTs->value(), seMTs->value(), seSTs->value(),
            seHTa->value(), seMTa->value(), seSTa->value()};
}

// The order matters to callers that set the fields without blocking signals, since each change
// then runs the period check on a mix of old and new values.
QList<std::pair<QSpinBox *, int>> TfmConfig::fieldsWith(const PeriodFields &p) const
{
    return {{seHTs, p.HTs}, {seMTs, p.MTs}, {seSTs, p.STs},
            {seHTa, p.HTa}, {seMTa, p.MTa}, {seSTa, p.STa}};
}

void TfmConfig::setPorts(const QStringList &ports)
{
    cbPorts->clear();
    auto *model = static_cast<QStandardItemModel *>(cbPorts->model());
    model->setColumnCount(2);
    for (const QString &port : ports) {
        model->appendRow({new QStandardItem(port), new QStandardItem(DeviceOfStableName(port))});
    }
    auto *view = static_cast<QTreeView *>(cbPorts->view());
    // The device column is hidden when no listed name leads to a device, and also for an empty
    // list, where none_of is true.
    view->setColumnHidden(1, std::none_of(ports.cbegin(), ports.cend(), [](const QString &p) {
                              return !DeviceOfStableName(p).isEmpty();
                          }));
    view->resizeColumnToContents(0);
    // Choosing the first entry also puts its name into the edit text, which can run
    // portTextChanged(). The port from the settings comes back with the next editSettings().
    cbPorts->setCurrentIndex(ports.isEmpty() ? -1 : 0);
}

void TfmConfig::portTextChanged(const QString &text)
{
    // Two conditions must hold: the text has changed kind, and the delay still equals the default
    // for the old text. A delay the user has set to something else is kept, and going from one
    // local port to another leaves it alone.
    if (IsNetworkPortText(text) != IsNetworkPortText(m_portText) &&
        seNetDelay->value() == DefaultReplyAllowanceMs(m_portText)) {
        seNetDelay->setValue(DefaultReplyAllowanceMs(text));
    }
    // Kept up to date at every change, also when the delay stays, so that the next comparison is
    // with the text just before it.
    m_portText = text;
}

void TfmConfig::editSettings(const AcquisitionValues &values)
{
    // Field by field, each change would run the period check on half-loaded values and turn a
    // valid Ts 0:01:00 / Ta 1:00:00 into Ta 1:01:00. Load them all, then check once.
    for (const auto &[field, value] : fieldsWith(values.Periods)) {
        const QSignalBlocker hold(field);
        field->setValue(value);
    }
    UpdatePeriods();
    cbAlarm->setChecked(values.Alarm);
    // A speed missing from the list gives -1, which leaves no entry selected; its text then goes
    // into the edit field as it is.
    const int speed = cbBaud->findText(values.Baud);
    cbBaud->setCurrentIndex(speed);
    if (speed < 0) {
        cbBaud->setEditText(values.Baud);
    }
    cbPorts->setEditText(values.Port);
    // Set after the port text, whose change may have put a default here through portTextChanged();
    // the value from the settings has to be the last one written.
    seNetDelay->setValue(ReplyAllowanceMs(values.NetDelayMs, values.Port));
    // Set outright because no change signal comes when the box already held this text.
    m_portText = values.Port;
}

AcquisitionValues TfmConfig::editedSettings() const
{
    AcquisitionValues values;
    values.Port = cbPorts->currentText();
    values.Baud = cbBaud->currentText();
    values.Periods = periodFields();
    values.Alarm = cbAlarm->isChecked();
    values.NetDelayMs = seNetDelay->value();
    return values;
}

// Corrects the fields to what CheckedPeriods() makes of them. The nested runs come to an end
// because a spin box sends valueChanged only when its value really changes: setting a field to the
// value it holds starts nothing.
void TfmConfig::UpdatePeriods()
{
    bool taRaised = false;
    const PeriodFields checked = CheckedPeriods(periodFields(), &taRaised);
    // The labels first show the periods as entered, before the message and the correction.
    lTa->setText(TaText(periodFields()));
    lTs->setText(TsText(periodFields()));
    if (taRaised) {
        Dialogs::current().showMessage(QStringLiteral("Error: Ta de se mayor que Ts"));
    }
    // Each field set runs this check again through its change handling before this run goes
    // on, so every state on the way is checked too (and may show the message once more).
    for (const auto &[field, value] : fieldsWith(checked)) {
        field->setValue(value);
    }
    // Read from the fields again rather than from the checked values, since the nested runs may
    // have written the labels for a state on the way.
    lTa->setText(TaText(periodFields()));
    lTs->setText(TsText(periodFields()));
}

void TfmConfig::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (parentWidget()) {
        // Centres the dialog on the parent's top-level window. With that window's centre at (500,
        // 400) and a dialog of 333 by 213, whose own centre is (166, 106), the corner goes to
        // (334, 294).
        move(parentWidget()->window()->frameGeometry().center() - rect().center());
    }
    FormShow();
}

void TfmConfig::FormShow()
{
    if (m_main) {
        editSettings(m_main->acquisition().settings());
    }
    // Taken after the settings are loaded, as this is what Cancel puts back. Without a main window
    // it holds whatever the fields had.
    m_shown = editedSettings();
    UpdatePeriods();
    // Called directly because the speed box signals only a changed text, while the controllers may
    // have changed since the last showing.
    showCycleEstimate();
}

void TfmConfig::showCycleEstimate()
{
    const QList<int> addresses = m_main && m_main->station().attached()
                                     ? m_main->station().controllerAddresses()
                                     : QList<int>();
    // No main window, a station that is not attached and a station without controllers all end
    // here, with the label empty.
    if (addresses.isEmpty()) {
        lCycle->clear();
        return;
    }
    Station &station = m_main->station();
    const qint32 baud = BaudOfText(cbBaud->currentText());
    // Two speeds go in: the one chosen in the box, and the one in the acquisition's settings,
    // which OK has not replaced yet.
    const qint64 ms =
        CycleEstimateMs(station.linkHealth(), addresses, baud,
                        BaudOfText(station.acquisition().settings().Baud), station.bus().timings());
    // Seconds with one decimal and a decimal comma: 12340 ms is shown as "12,3".
    lCycle->setText(QStringLiteral("Un ciclo: %1 s")
                        .arg(QString::number(double(ms) / 1000.0, 'f', 1).replace(u'.', u',')));
    lCycle->setToolTip(QStringLiteral("%1 controladores a %2 baudios: tres lecturas cada uno, con "
                                      "la pausa, las tramas y sus tiempos de respuesta medidos")
                           .arg(addresses.size())
                           .arg(baud));
}

void TfmConfig::bOkClick()
{
    if (!m_main) {
        hide();
        return;
    }
    Acquisition &acq = m_main->acquisition();
    const AcquisitionValues edited = editedSettings();
    // The settings go in before the port is opened: OpenSerialPort() takes no arguments, so the
    // new port and speed must already be with the acquisition. Both steps run inside one pause.
    acq.pausedWhile([&] {
        acq.setSettings(edited);
        return acq.OpenSerialPort();
    });
    hide();
}

// Puts the fields back to the copy made by FormShow() and leaves the dialog open. The acquisition
// is not touched, as the edits were never handed to it. The alarm box is left out because
// cbAlarmClick() has already applied it.
void TfmConfig::bCancelClick()
{
    // Field by field, each running the check: the restore may pass through Ta < Ts.
    for (const auto &[field, value] : fieldsWith(m_shown.Periods)) {
        field->setValue(value);
    }
    cbPorts->setCurrentText(m_shown.Port);
    cbBaud->setCurrentText(m_shown.Baud);
    // After the port text, for the same reason as in editSettings(): changing the port may have
    // moved the delay.
    seNetDelay->setValue(m_shown.NetDelayMs);
    m_portText = m_shown.Port;
}

void TfmConfig::cbAlarmClick()
{
    if (m_main) {
        m_main->acquisition().setAlarm(cbAlarm->isChecked());
        // Comes after setAlarm(), so that the status is refreshed with the new state in place.
        m_main->RefreshStatus();
    }
}

void TfmConfig::changeEvent(QEvent *event)
{
    // The event comes both on gaining and on losing activation, hence the test for the active
    // window. Hiding this way applies nothing; with a main window set, the next showing loads the
    // acquisition's settings over the abandoned edits.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) {
        hide();
    }
    QDialog::changeEvent(event);
}
