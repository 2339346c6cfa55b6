#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

/// A seven-segment display of a short text, right-aligned in four cells. It draws the digits,
/// '-', the blank and the letters of "Hi", "Lo", "Desc" and "-SE-" (H i L o D e s c S E); any
/// other character is a blank cell. A text longer than four characters is shown whole: the
/// display keeps its size and narrows its cells to make room.
class LedLabel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(QColor litColor READ litColor WRITE setLitColor)
    Q_PROPERTY(QColor dimColor READ dimColor WRITE setDimColor)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)
public:
    static constexpr int Cells = 4;

    explicit LedLabel(QWidget *parent = nullptr);
    explicit LedLabel(const QString &text, QWidget *parent = nullptr);

    /// The text exactly as set, including characters drawn as blanks.
    QString text() const { return m_text; }
    void setText(const QString &text);

    QColor litColor() const { return m_lit; }
    void setLitColor(const QColor &color);
    /// Colour of the unlit segments, drawn faintly behind the text.
    QColor dimColor() const { return m_dim; }
    void setDimColor(const QColor &color);
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);

    /// The segments of `ch` as a bit set: bit 0 top, then clockwise (1 upper right, 2 lower
    /// right, 3 bottom, 4 lower left, 5 upper left), bit 6 middle; 0 for a blank.
    static int segmentsOf(QChar ch);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_lit;
    QColor m_dim;
    QColor m_background;
};
