#pragma once

#include "acquisition/Parameters.h"

#include <QDialog>

#include <memory>

class QGroupBox;
class QLineEdit;
class QToolButton;
class SpinField;
class StatusPanels;
class TfmMain;

/// The controller parameter dialog: set-points, hysteresis and the name of the controller of
/// the window it was opened from. Its rules live in Parameters; it reports only in its own
/// status bar.
class TfmSet : public QDialog, public ParameterView
{
    Q_OBJECT
public:
    explicit TfmSet(QWidget *parent = nullptr);
    ~TfmSet() override;

    QGroupBox *gbAdr;
    SpinField *seSP1;
    SpinField *seSP2;
    SpinField *seHst1;
    SpinField *seHst2;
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

    /// The main window whose line, table and acquisition the dialog uses.
    void setMainWindow(TfmMain *main);
    /// Null until setMainWindow.
    [[nodiscard]] Parameters *parameters() const { return m_parameters.get(); }

    [[nodiscard]] QString statusText() const;
    [[nodiscard]] SpinField *field(Parameter p) const;

    void FormShow();
    void FormDeactivate();
    void sbSP1WClick() { WClick(Parameter::SP1); }
    void sbSP2WClick() { WClick(Parameter::SP2); }
    void sbHst1WClick() { WClick(Parameter::Hst1); }
    void sbHst2WClick() { WClick(Parameter::Hst2); }
    void sbNameWClick();
    void sbSP1RClick() { RClick(Parameter::SP1); }
    void sbSP2RClick() { RClick(Parameter::SP2); }
    void sbHst1RClick() { RClick(Parameter::Hst1); }
    void sbHst2RClick() { RClick(Parameter::Hst2); }
    void sbNameRClick();
    /// seSP1Exit … seHst2Exit.
    void seExit(Parameter p);

    // ParameterView
    QString fieldText(Parameter p) const override;
    void setFieldValue(Parameter p, int value) override;
    void setFieldBounds(Parameter p, int minimum, int maximum) override;
    QString nameText() const override;
    void setNameText(const QString &text) override;
    void setStatusText(const QString &text) override;
    void setControlCaption(const QString &text) override;
    void showDialog() override;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void WClick(Parameter p);
    void RClick(Parameter p);

    std::unique_ptr<Parameters> m_parameters;
};
