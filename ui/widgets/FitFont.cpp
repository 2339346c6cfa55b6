/*
 * Finds a font for a set of lines by measuring the widest and trying the mildest change first: the
 * font as given, two condensed stretches, then the tighter stretch one pixel smaller at a time.
 */
#include "ui/widgets/FitFont.h"

#include <QFontInfo>
#include <QFontMetricsF>

namespace {
qreal widest(const QFont &font, const QStringList &lines)
{
    const QFontMetricsF metrics(font);
    qreal w = 0;
    for (const QString &line : lines) {
        w = qMax(w, metrics.horizontalAdvance(line));
    }
    return w;
}
} // namespace

QFont fontFittingLines(QFont font, const QStringList &lines, qreal width, int minPixelSize)
{
    if (widest(font, lines) <= width) {
        return font;
    }
    // A condensed face keeps the line height the layout was made for; only then shrink.
    for (int stretch : {QFont::SemiCondensed, QFont::Condensed}) {
        QFont narrow = font;
        narrow.setStretch(stretch);
        if (widest(narrow, lines) <= width) {
            return narrow;
        }
    }
    QFont smaller = font;
    smaller.setStretch(QFont::Condensed);
    // A font set in points reports -1 here, so the resolved size is used. From 10 with a minimum
    // of 8 the loop tries 9 and 8, and 8 is returned even if still too wide.
    int px = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    while (px > minPixelSize) {
        smaller.setPixelSize(--px);
        if (widest(smaller, lines) <= width) {
            break;
        }
    }
    return smaller;
}
