/*
 * Sizes and positions windows: a widget is fixed to its laid-out minimum, a window is centred on
 * its owner or screen, and a grid search finds the place for one more window. The functions share
 * no state.
 */
#include "ui/widgets/Placement.h"

#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

void FixSizeToContents(QWidget *widget, const QSize &design)
{
    // Polishing and activating the layout come first, so that the size hint read below reflects
    // the final fonts and contents.
    widget->ensurePolished();
    if (QLayout *layout = widget->layout()) {
        layout->activate();
    }
    widget->setFixedSize(widget->minimumSizeHint().expandedTo(design));
}

void centreOnOwner(QWidget *window)
{
    const QWidget *owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    QRect area;
    if (owner && owner->isVisible()) {
        area = owner->frameGeometry();
    } else if (const QScreen *screen = window->screen()) {
        area = screen->availableGeometry();
    }
    // With neither a visible owner nor a screen the rectangle stays invalid and the window is left
    // where it is.
    if (area.isValid()) {
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
}

QPoint FreePlace(const QSize &area, const QSize &size, const QList<QRect> &taken, int step)
{
    // At least 1, so the divisions below cannot be by zero; an area smaller than the window still
    // gives one column and one row.
    const int w = qMax(1, size.width());
    const int h = qMax(1, size.height());
    const int columns = qMax(1, area.width() / w);
    const int rows = qMax(1, area.height() / h);
    // Each window of `taken` holds at most one corner of each moved grid: one grid more than
    // there are windows always has a place left.
    for (int layer = 0; layer <= taken.size(); ++layer) {
        const int offset = layer * qMax(1, step);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                const QRect place(c * w + offset, r * h + offset, w, h);
                const bool free = std::none_of(taken.cbegin(), taken.cend(), [&](const QRect &t) {
                    // The unmoved grid demands a place without overlap; moved grids accept overlap
                    // and need only a distinct corner. With a step of 20, layer 2 starts at (40,
                    // 40).
                    return layer == 0 ? t.intersects(place) : t.topLeft() == place.topLeft();
                });
                if (free) {
                    return place.topLeft();
                }
            }
        }
    }
    return {};
}
