#pragma once

#include <QFrame>
#include <QList>
#include <QRect>
#include <QStringList>

class StatusPanel;
class QTimer;

/// A status bar made of fixed-width panels, as the main window's two bars are laid out.
class StatusPanels : public QFrame
{
    Q_OBJECT
public:
    enum class Kind { Text, Clock };

    explicit StatusPanels(QWidget *parent = nullptr);

    void addPanel(Kind kind, int width, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
    [[nodiscard]] int panelCount() const { return int(m_panels.size()); }
    void setPanelWidth(int index, int width);
    [[nodiscard]] int panelWidth(int index) const;
    /// The width a panel takes to show each of `texts` whole at the bar's font, and at least
    /// `design`: a width made for another platform's font is a minimum, not a limit that cuts.
    [[nodiscard]] int widthFor(const QStringList &texts, int design = 0) const;
    /// Where panel `index` draws its text, in the bar's coordinates.
    [[nodiscard]] QRect panelTextRect(int index) const;
    void setPanelText(int index, const QString &text);
    [[nodiscard]] QString panelText(int index) const;
    /// Shows `pixmap` in a panel (the controller window's connection image).
    void setPanelPixmap(int index, const QPixmap &pixmap);
    /// A panel's tool tip, also its accessible description: what its text leaves out.
    void setPanelToolTip(int index, const QString &text);
    [[nodiscard]] QString panelToolTip(int index) const;
    /// Draws a panel's text in the warning colour while `on`.
    void setPanelWarning(int index, bool on);
    [[nodiscard]] bool panelWarning(int index) const;

    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void tick();
    void placePanels();

    QList<StatusPanel *> m_panels;
    QList<int> m_widths;
    QList<int> m_clocks;
    QTimer *m_clock = nullptr;
};
