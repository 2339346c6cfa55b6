/*
 * Keeps an integer as the text of a line edit. The text is the one store of the value: value()
 * parses it at each call, setValue() writes it, and stepBy() goes through both. m_typed tells text
 * edited by the user from text placed by code, which decides whether leaving the field applies the
 * bounds.
 */
#include "ui/widgets/SpinField.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <limits>

int SpinFieldValue(QStringView text, int minimum)
{
    qsizetype at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) {
        negative = text[at] == u'-';
        ++at;
    }
    if (at == text.size()) {
        return minimum;
    }
    qint64 magnitude = 0;
    // One past the largest int, so that the smallest stays reachable: "-2147483648" gives
    // 2147483648 and negates exactly, while the same digits without a sign are clamped to
    // 2147483647. Capping at each digit also keeps the product within qint64.
    constexpr qint64 Beyond = qint64(std::numeric_limits<int>::max()) + 1;
    for (; at < text.size(); ++at) {
        if (!text[at].isDigit() || text[at].unicode() > u'9') {
            return minimum;
        }
        // Saturates: any number too long for int is beyond every bound anyway.
        magnitude = std::min(Beyond, magnitude * 10 + (text[at].unicode() - u'0'));
    }
    const qint64 v = negative ? -magnitude : magnitude;
    return int(
        std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

SpinField::SpinField(QWidget *parent)
    : QAbstractSpinBox(parent)
{
    setAccelerated(false);
    lineEdit()->setText(QStringLiteral("0"));
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { m_typed = true; });
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] { update(); });
}

int SpinField::value() const
{
    return SpinFieldValue(lineEdit()->text(), m_minimum);
}

void SpinField::setValue(int value)
{
    lineEdit()->setText(QString::number(value));
    m_typed = false;
    update(); // the arrows' enabled state follows the value
}

void SpinField::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = std::max(minimum, maximum);
    update();
}

void SpinField::stepBy(int steps)
{
    // Widened first, as an int sum could overflow. With a maximum of 1300, a typed 70000 stepped
    // down by 1 becomes 1300, not 69999.
    const qint64 next = qint64(value()) + steps;
    setValue(int(std::clamp<qint64>(next, m_minimum, m_maximum)));
    selectAll();
}

QValidator::State SpinField::validate(QString &input, int &) const
{
    const bool allowed = std::all_of(input.cbegin(), input.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-';
    });
    return allowed ? QValidator::Acceptable : QValidator::Invalid;
}

QAbstractSpinBox::StepEnabled SpinField::stepEnabled() const
{
    const int v = value();
    StepEnabled enabled = StepNone;
    if (v < m_maximum) {
        enabled |= StepUpEnabled;
    }
    if (v > m_minimum) {
        enabled |= StepDownEnabled;
    }
    return enabled;
}

void SpinField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept(); // not on to the dialog
        emit enterPressed();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void SpinField::focusOutEvent(QFocusEvent *event)
{
    QAbstractSpinBox::focusOutEvent(event);
    const QString text = lineEdit()->text();
    // A value placed by setValue() stays even outside the bounds, and an emptied field stays empty
    // although value() reads it as the minimum.
    if (m_typed && !text.isEmpty()) {
        // A lone sign counts as the minimum and is shown as such.
        setValue(std::clamp(value(), m_minimum, m_maximum));
    }
    emit focusLost();
}
