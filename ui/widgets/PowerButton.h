#pragma once

#include <QWidget>

/// A round power switch with a lamp and a caption, for the tool bar. A user click toggles its
/// Active state first and then emits clicked(), so the handler already sees the new state;
/// setActive() from code only changes the state and repaints. A disabled button ignores clicks.
class PowerButton : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive WRITE setActive)
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
public:
    explicit PowerButton(QWidget *parent = nullptr);
    explicit PowerButton(const QString &caption, QWidget *parent = nullptr);

    bool isActive() const { return m_active; }
    /// Changes the state without emitting anything.
    void setActive(bool active);

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);

    /// Lamp colours: green while inactive, lime while active.
    static QColor offLampColor();
    static QColor onLampColor();

    /// Where the caption is drawn, beside the knob.
    [[nodiscard]] QRectF captionRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    /// A user click; Active has already been toggled.
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QRectF knobRect() const;
    void setPressed(bool pressed);
    void userClick();

    QString m_caption;
    bool m_active = false;
    bool m_pressed = false;   // drawn pushed in
    bool m_mouseDown = false; // a press began on the button
    bool m_showFocus = false; // focus came from the keyboard
};
