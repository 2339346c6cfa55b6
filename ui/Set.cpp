#include "ui/Set.h"
#include "ui/ProgramFont.h"

#include "ui/StatusPanels.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QSpinBox *valueField(QWidget *parent)
{
    auto *field = new QSpinBox(parent);
    field->setRange(-11, 1300);
    field->setValue(0);
    field->setAlignment(Qt::AlignRight);
    field->setMinimumWidth(58);
    return field;
}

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
    setFixedSize(299, 177);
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
    auto addRow = [&](int row, int column, const QString &label, QWidget *field, QToolButton *r,
                      QToolButton *w) {
        auto *caption = new QLabel(label, gbAdr);
        caption->setBuddy(field);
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
    grid->addWidget(bar, 0, 3, 4, 1);
    addRow(0, 4, QStringLiteral("Histéresis_1"), seHst1, sbHst1R, sbHst1W);
    addRow(1, 4, QStringLiteral("Histéresis_2 [ºC]"), seHst2, sbHst2R, sbHst2W);
    auto *bottom = new QFrame(gbAdr);
    bottom->setFrameShape(QFrame::HLine);
    bottom->setFrameShadow(QFrame::Sunken);
    grid->addWidget(bottom, 6, 0, 1, 7);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 2, 2);
    layout->addWidget(gbAdr, 1);
    layout->addWidget(StatusBarSet);
}

void TfmSet::setStatusText(const QString &text)
{
    StatusBarSet->setPanelText(0, text);
}

QString TfmSet::statusText() const
{
    return StatusBarSet->panelText(0);
}
