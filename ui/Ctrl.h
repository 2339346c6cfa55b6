#pragma once

#include "acquisition/ControllerView.h"
#include "core/ControllerTable.h"

#include <QColor>
#include <QMdiSubWindow>

class LedLabel;
class LinkHealth;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class StatusPanels;
class TfmMain;

/// A clickable colour swatch.
class ColorPanel : public QWidget
{
    Q_OBJECT
public:
    explicit ColorPanel(QWidget *parent = nullptr);
    void setColor(const QColor &color);
    [[nodiscard]] QColor color() const { return m_color; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QColor m_color = Qt::black;
};

/// One controller's window inside the main window.
class TfmCtrl : public QMdiSubWindow, public ControllerView
{
    Q_OBJECT
public:
    explicit TfmCtrl(TfmMain &main);

    QGroupBox *gbName;
    QLabel *Label1;
    LedLabel *llTemp;
    QLabel *Label2;
    LedLabel *llSP1;
    QGroupBox *GroupBox2;
    QCheckBox *cbTemp;
    ColorPanel *pColorTemp;
    QGroupBox *GroupBox3;
    QCheckBox *cbSP1;
    ColorPanel *pColorSP1;
    QPushButton *bSet;
    StatusPanels *sbCtrl;

    /// The bus address of its gbName caption, or NoValue.
    [[nodiscard]] int address() const;
    /// Top and left of its normal place, also while minimised.
    [[nodiscard]] QPoint normalTopLeft() const;

    void bSetClick();
    void pColorTempClick();
    void pColorSP1Click();
    void cbTempClick();
    void cbSP1Click();

    // ControllerView
    QObject *viewObject() override { return this; }
    QString gbNameCaption() const override;
    void showTemperature(const QString &text) override;
    void showSetPoint1(const QString &text) override;
    void setGbNameCaption(const QString &caption) override;
    void setWindowCaption(const QString &caption) override;
    QString windowCaption() const override { return windowTitle(); }
    void setLinkState(bool connected) override;
    /// The controller's counters in `health`, told by sbCtrl's tool tip and accessible
    /// description, each made when it is asked for.
    void setLinkDetails(const LinkHealth &health);
    /// The text sbCtrl's tool tip shows now.
    [[nodiscard]] QString linkDetails() const;
    void showDisconnected() override;
    void setPanelColours(qint32 colorTemp, qint32 colorSP1) override;
    void setPlotSwitches(bool temp, bool sp1) override;
    void moveTo(int top, int left) override;
    void moveToFreePlace() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitFrame();
    void colorClick(Reading kind);
    void plotSwitchClick(Reading kind);

    TfmMain &m_main;
    QColor m_lastChosen = Qt::black; // the colour dialog opens with it
    QPoint m_normalTopLeft;
    int m_linkShown = -1;                 // the link state sbCtrl shows, -1 before the first
    const LinkHealth *m_health = nullptr; // whose counters sbCtrl tells
    bool m_placed = false;                // moved to its place since it was made
    int m_address = NoValue;              // of the gbName caption, kept with it
};
