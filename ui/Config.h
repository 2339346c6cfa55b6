#pragma once

#include "core/Settings.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class TfmMain;

/// The acquisition settings dialog: it edits a copy of the acquisition's settings and hands it
/// back on OK. The alarm switch takes effect at once.
class TfmConfig : public QDialog
{
    Q_OBJECT
public:
    explicit TfmConfig(QWidget *parent = nullptr);

    QComboBox *cbPorts;
    QComboBox *cbBaud;
    /// "Retardo Red": milliseconds added to every reply time-out on the line.
    QSpinBox *seNetDelay;
    QCheckBox *cbAlarm;
    QSpinBox *seHTa;
    QSpinBox *seMTa;
    QSpinBox *seSTa;
    QSpinBox *seHTs;
    QSpinBox *seMTs;
    QSpinBox *seSTs;
    QLabel *lTa;
    QLabel *lTs;
    /// Under Ts: how long one cycle of the current controllers takes at the chosen speed.
    QLabel *lCycle;
    QPushButton *bOk;
    QPushButton *bCancel;

    /// The main window whose timers and port OK applies.
    void setMainWindow(TfmMain *main) { m_main = main; }

    /// Ts and Ta in milliseconds from the fields.
    [[nodiscard]] int TsMs() const;
    [[nodiscard]] int TaMs() const;

    /// The port box offers `ports`, each stable name with the device it leads to beside it.
    void setPorts(const QStringList &ports);

    /// Puts `values` into the fields, the periods checked once they are all in.
    void editSettings(const AcquisitionValues &values);
    /// The settings as the fields hold them.
    [[nodiscard]] AcquisitionValues editedSettings() const;
    [[nodiscard]] PeriodFields periodFields() const;

    /// Restores both invariants (no period 0, Ta >= Ts) and writes the labels.
    void UpdatePeriods();
    /// Writes lCycle from the controllers in use, their answer times and the chosen speed.
    void showCycleEstimate();

    void FormShow();
    void bOkClick();
    void bCancelClick();
    void cbAlarmClick();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    /// The six fields in their order (Ts, then Ta), each with its value in `periods`.
    [[nodiscard]] QList<std::pair<QSpinBox *, int>> fieldsWith(const PeriodFields &periods) const;

    /// A new port text of the other kind (network or local) brings the delay from the old
    /// kind's default to its own.
    void portTextChanged(const QString &text);

    TfmMain *m_main = nullptr;
    QString m_portText;        // the port text the delay's default was last taken for
    AcquisitionValues m_shown; // as last shown, for Cancel
};
