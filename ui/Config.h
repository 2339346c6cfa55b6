#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class TfmMain;

/// The acquisition settings dialog: its controls are the one store of the port, the speed,
/// Ts, Ta and the alarm switch while the program runs.
class TfmConfig : public QDialog
{
    Q_OBJECT
public:
    explicit TfmConfig(QWidget *parent = nullptr);

    QComboBox *cbPorts;
    QComboBox *cbBaud;
    QCheckBox *cbAlarm;
    QSpinBox *seHTa;
    QSpinBox *seMTa;
    QSpinBox *seSTa;
    QSpinBox *seHTs;
    QSpinBox *seMTs;
    QSpinBox *seSTs;
    QLabel *lTa;
    QLabel *lTs;
    QPushButton *bOk;
    QPushButton *bCancel;

    /// The main window whose timers and port OK applies.
    void setMainWindow(TfmMain *main) { m_main = main; }

    /// Ts and Ta in milliseconds from the fields.
    [[nodiscard]] int TsMs() const;
    [[nodiscard]] int TaMs() const;

    /// Restores both invariants (no period 0, Ta >= Ts) and writes the labels.
    void UpdatePeriods();

    void FormShow();
    void bOkClick();
    void bCancelClick();
    void cbAlarmClick();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    TfmMain *m_main = nullptr;
    QList<int> m_saved; // Ts then Ta fields, as copied when last shown
    QString m_savedPort;
    QString m_savedBaud;
};
