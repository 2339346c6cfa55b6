#pragma once

#include <QAbstractSpinBox>

/// The whole integer a spin field's text stands for: digits with any sign, saturated to the
/// range of int; `minimum` for a text that is no number (empty, a lone "-", "1-2").
[[nodiscard]] int SpinFieldValue(QStringView text, int minimum);

/// A signed integer spin field that keeps what is typed. Only digits, "+" and "-" can be typed;
/// the arrows, Up/Down (1) and Page Up/Page Down (10) step and stop at the bounds. Unlike
/// QSpinBox nothing is clamped while typing or when a value is placed from code: a typed
/// value outside the bounds is brought to the nearest bound only when the field loses the
/// focus, so a reader of value() sees the whole number typed (70000 stays 70000).
class SpinField : public QAbstractSpinBox
{
    Q_OBJECT
public:
    explicit SpinField(QWidget *parent = nullptr);

    /// The field's integer, by the rule of SpinFieldValue with the lower bound.
    [[nodiscard]] int value() const;
    /// Shows `value` as given, whatever the bounds.
    void setValue(int value);
    /// The bounds of the arrows and of the focus-out rule; the value shown stays.
    void setRange(int minimum, int maximum);
    [[nodiscard]] int minimum() const { return m_minimum; }
    [[nodiscard]] int maximum() const { return m_maximum; }

    void stepBy(int steps) override;
    QValidator::State validate(QString &input, int &pos) const override;

signals:
    /// Enter (Return or the keypad's Enter) was pressed in the field.
    void enterPressed();
    /// The field lost the focus, after its own bound rule.
    void focusLost();

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    int m_minimum = -11;
    int m_maximum = 1300;
    bool m_typed = false; // the text was edited since a value was last placed
};
