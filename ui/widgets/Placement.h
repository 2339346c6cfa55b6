#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

/// Fixes the size of `widget` to the least its layout needs at its fonts, and at least `design`:
/// a size made for another platform's font is a minimum, not a limit that cuts texts.
void FixSizeToContents(QWidget *widget, const QSize &design);

/// Moves the top-level `window` to the centre of its owner's window, or of its screen when it
/// has no visible owner.
void centreOnOwner(QWidget *window);

/// Where a window of `size` goes in an area of `area`: the first place of a grid of such windows,
/// left to right and then down, that overlaps none of `taken`. When every place of the area is
/// covered, the grid again, moved by `step` down and right (then twice `step`, ...), at the first
/// place where no window of `taken` has its corner.
[[nodiscard]] QPoint FreePlace(const QSize &area, const QSize &size, const QList<QRect> &taken,
                               int step);
