/*
 * Builds and drives a small progress window: two centred lines of large text, a bar and a
 * one-panel status bar. The ScanProgress calls write straight into these widgets, so they work
 * whether or not the window is on screen. showProgress brings it up over its parent, and
 * closeProgress or a loss of activation hides it again without deleting it.
 */
#include "ui/Scan.h"

#include "ui/ProgramFont.h"
#include "ui/StatusPanels.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/Placement.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

// These flags leave a title bar with no close button.
TfmScan::TfmScan(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("Buscando equipos ..."));
    setWindowIcon(applicationIcon());
    QFont big = font();
    big.setFamilies(ProgramFamilies());
    big.setPixelSize(19);

    lAction1 = new QLabel(QStringLiteral("Equipos encontrados"), this);
    lAction2 = new QLabel(QStringLiteral("1 de 32"), this);
    for (QLabel *label : {lAction1, lAction2}) {
        label->setFont(big);
        label->setAlignment(Qt::AlignCenter);
    }
    pbScan = new QProgressBar(this);
    pbScan->setRange(0, 100);
    pbScan->setTextVisible(false);
    StatusBar1 = new StatusPanels(this);
    StatusBar1->addPanel(StatusPanels::Kind::Text, 50);
    // Replaces the 50 given just above; placePanels keeps 2 of the 346 pixels as a gap, so the
    // panel is 344 wide.
    StatusBar1->setPanelWidth(0, 346);
    setObjectName(QStringLiteral("fmScan"));
    for (auto [object, name] : {std::pair<QObject *, const char *>{lAction1, "lAction1"},
                                {lAction2, "lAction2"},
                                {pbScan, "pbScan"},
                                {StatusBar1, "StatusBar1"}}) {
        object->setObjectName(QString::fromLatin1(name));
    }
    pbScan->setAccessibleName(QStringLiteral("Direcciones consultadas"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 2, 2);
    layout->addWidget(lAction1);
    layout->addWidget(lAction2);
    layout->addWidget(pbScan);
    layout->addStretch(1);
    layout->addWidget(StatusBar1);
    FixSizeToContents(this, {350, 158});
}

void TfmScan::showProgress()
{
    if (parentWidget()) {
        const QRect frame = parentWidget()->window()->frameGeometry();
        // Taking half of the dialog's own size from the centre of the parent window brings the two
        // centres together; without a parent the position is left alone.
        move(frame.center() - rect().center());
    }
    show();
    raise();
}

void TfmScan::closeProgress()
{
    hide();
}

void TfmScan::setCaption(const QString &text)
{
    setWindowTitle(text);
}

void TfmScan::setAction1(const QString &text)
{
    lAction1->setText(text);
}

void TfmScan::setAction2(const QString &text)
{
    lAction2->setText(text);
}

void TfmScan::setRange(int minimum, int maximum)
{
    pbScan->setRange(minimum, maximum);
}

void TfmScan::setPosition(int position)
{
    pbScan->setValue(position);
}

void TfmScan::setStatusText(const QString &text)
{
    StatusBar1->setPanelText(0, text);
}

void TfmScan::changeEvent(QEvent *event)
{
    // It closes itself when it loses activation; the scan goes on regardless.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) {
        // The texts and the bar keep being updated while hidden, so a later showProgress shows
        // their latest state.
        hide();
    }
    QDialog::changeEvent(event);
}
