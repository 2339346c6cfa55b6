#include "ui/widgets/RepaintThrottle.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace {

int g_intervalMs = RepaintThrottle::IntervalMs;

// A window's repaint pass and each wake-up of the event loop cost far more than marking one
// more widget dirty: a poll cycle changes these widgets two or three times a transaction, and
// each change would otherwise be a pass of its own. Once the interval has passed since the last
// tick, the tick rides on the loop's next wake-up (it comes as the loop is about to wait again);
// a timer that ends with the interval stands in when nothing wakes the loop, so no change waits
// longer than one interval to be drawn.
class Gatherer : public QObject
{
public:
    explicit Gatherer(QObject *parent)
        : QObject(parent)
    {
        m_fallback.setSingleShot(true);
        m_fallback.setTimerType(Qt::PreciseTimer);
        connect(&m_fallback, &QTimer::timeout, this, &Gatherer::tick);
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                [this] {
                    if (m_due &&
                        (!m_sinceTick.isValid() || m_sinceTick.elapsed() >= g_intervalMs)) {
                        tick();
                    }
                });
    }

    void add(QWidget *widget, const QRect &rect)
    {
        const auto same = [widget](const Pending &p) { return p.widget == widget; };
        const auto found = std::find_if(m_pending.begin(), m_pending.end(), same);
        if (found == m_pending.end()) {
            m_pending.append({widget, rect});
        } else if (found->rect.isValid()) {
            // An invalid rectangle stands for the whole widget.
            found->rect = rect.isValid() ? found->rect.united(rect) : QRect();
        }
        due();
    }
    void add(QObject *context, std::function<void()> work)
    {
        m_work.append({context, std::move(work)});
        due();
    }

private:
    void due()
    {
        if (!m_due && !m_ticking) {
            m_due = true;
            const qint64 left =
                m_sinceTick.isValid() ? qMax<qint64>(0, g_intervalMs - m_sinceTick.elapsed()) : 0;
            m_fallback.start(int(left));
        }
    }
    void tick()
    {
        m_fallback.stop();
        m_due = false;
        m_sinceTick.start();
        // What the work changes is drawn in this same tick.
        m_ticking = true;
        const auto work = std::exchange(m_work, {});
        for (const auto &[context, run] : work) {
            if (context) {
                run();
            }
        }
        m_ticking = false;
        const QList<Pending> pending = std::exchange(m_pending, {});
        for (const Pending &p : pending) {
            if (!p.widget) {
                continue;
            }
            if (p.rect.isValid()) {
                p.widget->update(p.rect);
            } else {
                p.widget->update();
            }
        }
        if (!m_work.isEmpty()) {
            due();
        }
    }

    QTimer m_fallback;
    QElapsedTimer m_sinceTick;
    bool m_due = false;
    bool m_ticking = false;
    struct Pending
    {
        QPointer<QWidget> widget;
        QRect rect;
    };
    QList<Pending> m_pending;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_work;
};

QPointer<Gatherer> g_gatherer;

Gatherer &gatherer()
{
    if (!g_gatherer) {
        // Goes with the application object, whose event loop runs its timer.
        g_gatherer = new Gatherer(QCoreApplication::instance());
    }
    return *g_gatherer;
}

} // namespace

int RepaintThrottle::intervalMs()
{
    return g_intervalMs;
}

void RepaintThrottle::setIntervalMs(int ms)
{
    g_intervalMs = qMax(0, ms);
}

void RepaintThrottle::update(QWidget *widget)
{
    gatherer().add(widget, QRect());
}

void RepaintThrottle::update(QWidget *widget, const QRect &rect)
{
    if (!rect.isEmpty()) {
        gatherer().add(widget, rect);
    }
}

void RepaintThrottle::later(QObject *context, std::function<void()> work)
{
    gatherer().add(context, std::move(work));
}
