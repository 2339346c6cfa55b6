#pragma once

#include <QDialog>

class QGroupBox;
class QLineEdit;
class QSpinBox;
class QToolButton;
class StatusPanels;

/// The controller parameter dialog, as far as the Set button of a controller window fills it.
class TfmSet : public QDialog
{
    Q_OBJECT
public:
    explicit TfmSet(QWidget *parent = nullptr);

    QGroupBox *gbAdr;
    QSpinBox *seSP1;
    QSpinBox *seSP2;
    QSpinBox *seHst1;
    QSpinBox *seHst2;
    QLineEdit *eNameCtrl;
    QToolButton *sbSP1R;
    QToolButton *sbSP1W;
    QToolButton *sbSP2R;
    QToolButton *sbSP2W;
    QToolButton *sbHst1R;
    QToolButton *sbHst1W;
    QToolButton *sbHst2R;
    QToolButton *sbHst2W;
    QToolButton *sbNameR;
    QToolButton *sbNameW;
    StatusPanels *StatusBarSet;

    void setStatusText(const QString &text);
    [[nodiscard]] QString statusText() const;
};
