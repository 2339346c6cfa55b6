/*
 * Shows four numeric fields and a name, each with an R and a W button, and passes what the
 * operator does to a Parameters object. That object works back through the ParameterView methods,
 * which read and fill the widgets. setMainWindow has to come first: it creates the Parameters and
 * connects the signals, and until then the buttons do nothing. Each show runs FormShow, and the
 * window hides when another window of the program becomes active.
 */
#include "ui/Set.h"
#include "ui/ProgramFont.h"

#include "ui/KelvimonMain.h"
#include "ui/StatusPanels.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/Placement.h"
#include "ui/widgets/SpinField.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The range of -11 to 1300 is only the starting one: setFieldBounds replaces it for a single
// field.
SpinField *valueField(QWidget *parent)
{
    auto *field = new SpinField(parent);
    field->setRange(-11, 1300);
    field->setValue(0);
    field->setAlignment(Qt::AlignRight);
    field->setMinimumWidth(58);
    return field;
}

// Because a click takes no focus, pressing R or W does not make the field report focusLost, and
// seExit does not run ahead of the click.
QToolButton *speedButton(const QString &text, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setFixedSize(23, 22);
    button->setFocusPolicy(Qt::NoFocus); // the value field keeps the focus
    return button;
}

} // namespace

TfmSet::TfmSet(QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Setear valores..."));
    setWindowIcon(applicationIcon());
    UseProgramFont(this);
    gbAdr = new QGroupBox(QStringLiteral(" Control: X "), this);
    seSP1 = valueField(gbAdr);
    seSP2 = valueField(gbAdr);
    seHst1 = valueField(gbAdr);
    seHst2 = valueField(gbAdr);
    eNameCtrl = new QLineEdit(gbAdr);
    sbSP1R = speedButton("R", gbAdr);
    sbSP1W = speedButton("W", gbAdr);
    sbSP2R = speedButton("R", gbAdr);
    sbSP2W = speedButton("W", gbAdr);
    sbHst1R = speedButton("R", gbAdr);
    sbHst1W = speedButton("W", gbAdr);
    sbHst2R = speedButton("R", gbAdr);
    sbHst2W = speedButton("W", gbAdr);
    sbNameR = speedButton("R", gbAdr);
    sbNameW = speedButton("W", gbAdr);
    StatusBarSet = new StatusPanels(this);
    StatusBarSet->addPanel(StatusPanels::Kind::Text, 295);
    setObjectName(QStringLiteral("fmSet"));
    for (auto [object, name] : {std::pair<QObject *, const char *>{gbAdr, "gbAdr"},
                                {seSP1, "seSP1"},
                                {seSP2, "seSP2"},
                                {seHst1, "seHst1"},
                                {seHst2, "seHst2"},
                                {eNameCtrl, "eNameCtrl"},
                                {sbSP1R, "sbSP1R"},
                                {sbSP1W, "sbSP1W"},
                                {sbSP2R, "sbSP2R"},
                                {sbSP2W, "sbSP2W"},
                                {sbHst1R, "sbHst1R"},
                                {sbHst1W, "sbHst1W"},
                                {sbHst2R, "sbHst2R"},
                                {sbHst2W, "sbHst2W"},
                                {sbNameR, "sbNameR"},
                                {sbNameW, "sbNameW"},
                                {StatusBarSet, "StatusBarSet"}}) {
        object->setObjectName(QString::fromLatin1(name));
    }

    auto *grid = new QGridLayout(gbAdr);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(2);
    // Each logical row takes two grid rows and three columns: the caption above, then field, R and
    // W beneath. addRow(1, 4, ...) puts its caption in grid row 2 over columns 4 to 6, the field
    // in row 3 at column 4, R at 5 and W at 6.
    auto addRow = [&](int row, int column, const QString &label, QWidget *field, QToolButton *r,
                      QToolButton *w) {
        auto *caption = new QLabel(label, gbAdr);
        caption->setBuddy(field);
        // Without the unit the buttons get names such as "SetPoint_1 R"; a label that has no unit
        // passes unchanged. They need this because their visible text is only R or W.
        const QString what = QString(label).remove(QStringLiteral(" [ºC]"));
        r->setAccessibleName(what + QStringLiteral(" R"));
        w->setAccessibleName(what + QStringLiteral(" W"));
        grid->addWidget(caption, row * 2, column, 1, 3);
        grid->addWidget(field, row * 2 + 1, column);
        grid->addWidget(r, row * 2 + 1, column + 1);
        grid->addWidget(w, row * 2 + 1, column + 2);
    };
    addRow(0, 0, QStringLiteral("SetPoint_1 [ºC]"), seSP1, sbSP1R, sbSP1W);
    addRow(1, 0, QStringLiteral("SetPoint_2 [ºC]"), seSP2, sbSP2R, sbSP2W);
    addRow(2, 0, QStringLiteral("Nombre"), eNameCtrl, sbNameR, sbNameW);
    auto *bar = new QFrame(gbAdr);
    bar->setFrameShape(QFrame::VLine);
    bar->setFrameShadow(QFrame::Sunken);
    // Column 3 is left free by both groups; the line spans grid rows 0 to 3, beside the first two
    // logical rows.
    grid->addWidget(bar, 0, 3, 4, 1);
    addRow(0, 4, QStringLiteral("Histéresis_1"), seHst1, sbHst1R, sbHst1W);
    addRow(1, 4, QStringLiteral("Histéresis_2 [ºC]"), seHst2, sbHst2R, sbHst2W);
    auto *bottom = new QFrame(gbAdr);
    bottom->setFrameShape(QFrame::HLine);
    bottom->setFrameShadow(QFrame::Sunken);
    // The third logical row ends in grid row 5, so row 6 is the first free one; 7 columns cover
    // both groups and the line between them.
    grid->addWidget(bottom, 6, 0, 1, 7);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 2, 2);
    layout->addWidget(gbAdr, 1);
    layout->addWidget(StatusBarSet);
    FixSizeToContents(this, {299, 177});
}

TfmSet::~TfmSet()
{
    // The fields lose the focus while QWidget destroys them, after this part of us is gone.
    for (SpinField *f : {seSP1, seSP2, seHst1, seHst2}) {
        // The lambda connections last until ~QObject of the dialog, which runs after the child
        // widgets are deleted. A focusLost sent in between would reach seExit when m_parameters is
        // already destroyed.
        disconnect(f, nullptr, this, nullptr);
    }
}

// Can be called again to change the main window. With null the dialog is left without Parameters;
// connections made earlier stay, but their handlers then find m_parameters empty and return.
void TfmSet::setMainWindow(TfmMain *main)
{
    m_parameters.reset();
    if (!main) {
        return;
    }
    m_parameters =
        std::make_unique<Parameters>(main->bus(), main->table(), main->acquisition(), *this);
    const std::pair<QToolButton *, void (TfmSet::*)()> clicks[] = {
        {sbSP1W, &TfmSet::sbSP1WClick},   {sbSP2W, &TfmSet::sbSP2WClick},
        {sbHst1W, &TfmSet::sbHst1WClick}, {sbHst2W, &TfmSet::sbHst2WClick},
        {sbNameW, &TfmSet::sbNameWClick}, {sbSP1R, &TfmSet::sbSP1RClick},
        {sbSP2R, &TfmSet::sbSP2RClick},   {sbHst1R, &TfmSet::sbHst1RClick},
        {sbHst2R, &TfmSet::sbHst2RClick}, {sbNameR, &TfmSet::sbNameRClick},
    };
    for (const auto &[button, handler] : clicks) {
        // Drops the connection of an earlier call; otherwise one click after a second
        // setMainWindow would run the handler twice.
        disconnect(button, nullptr, this, nullptr);
        connect(button, &QToolButton::clicked, this, handler);
    }
    for (Parameter p : {Parameter::SP1, Parameter::SP2, Parameter::Hst1, Parameter::Hst2}) {
        SpinField *f = field(p);
        // Clears both signals at once. Qt::UniqueConnection could not do this job, as it does not
        // work with lambdas.
        disconnect(f, nullptr, this, nullptr);
        // seSP1KeyDown …: Enter runs the field's own W button, no other key is taken.
        connect(f, &SpinField::enterPressed, this, [this, p] { WClick(p); });
        connect(f, &SpinField::focusLost, this, [this, p] { seExit(p); });
    }
}

// A value outside the four cases gets seSP1, so callers can use the result without a null test.
SpinField *TfmSet::field(Parameter p) const
{
    switch (p) {
    case Parameter::SP1:
        return seSP1;
    case Parameter::SP2:
        return seSP2;
    case Parameter::Hst1:
        return seHst1;
    case Parameter::Hst2:
        return seHst2;
    }
    return seSP1;
}

// Shared by the W buttons and by Enter in a field, so both ways of writing take the same path.
void TfmSet::WClick(Parameter p)
{
    if (m_parameters) {
        m_parameters->WriteClick(p);
    }
}

void TfmSet::RClick(Parameter p)
{
    if (m_parameters) {
        m_parameters->ReadClick(p);
    }
}

void TfmSet::sbNameWClick()
{
    if (m_parameters) {
        m_parameters->NameWriteClick();
    }
}

void TfmSet::sbNameRClick()
{
    if (m_parameters) {
        m_parameters->NameReadClick();
    }
}

void TfmSet::seExit(Parameter p)
{
    if (m_parameters) {
        m_parameters->FieldExit(p);
    }
}

void TfmSet::FormShow()
{
    if (m_parameters) {
        m_parameters->FormShow();
    }
}

void TfmSet::FormDeactivate()
{
    close(); // hides it: the dialog lives as long as the program
}

// Qt also sends this event when the window system shows the window again, for example after it was
// minimised, so FormShow can run more than once between two calls of showDialog.
void TfmSet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TfmSet::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Another window of the program took the activation; another program taking it does not
    // count (the operator may be reading a manual beside it).
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) {
        QWidget *active = QApplication::activeWindow();
        // activeWindow() is null when no window of this program is active, which is how a switch
        // to another program is told apart.
        if (active != nullptr && active != this) {
            FormDeactivate();
        }
    }
}

// Hands over the text as it stands in the field, not a number; turning it into a value is left to
// the caller.
QString TfmSet::fieldText(Parameter p) const
{
    return field(p)->text();
}

void TfmSet::setFieldValue(Parameter p, int value)
{
    field(p)->setValue(value);
}

void TfmSet::setFieldBounds(Parameter p, int minimum, int maximum)
{
    field(p)->setRange(minimum, maximum);
}

QString TfmSet::nameText() const
{
    return eNameCtrl->text();
}

void TfmSet::setNameText(const QString &text)
{
    eNameCtrl->setText(text);
}

void TfmSet::setStatusText(const QString &text)
{
    StatusBarSet->setPanelText(0, text);
}

QString TfmSet::statusText() const
{
    return StatusBarSet->panelText(0);
}

void TfmSet::setControlCaption(const QString &text)
{
    gbAdr->setTitle(text);
}

// If the dialog is hidden, show() leads through showEvent to FormShow. If it is already visible,
// show() sends no new event, and the dialog is only raised and activated.
void TfmSet::showDialog()
{
    show();
    raise();
    activateWindow();
}
