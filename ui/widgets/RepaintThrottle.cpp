#include "ui/widgets/RepaintThrottle.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace {

// A window's repaint pass and each wake-up of the event loop cost far more than marking one
// more widget dirty: a poll cycle changes these widgets two or three times a transaction, and
// each change would otherwise be a pass of its own.
class Gatherer : public QObject
{
public:
    explicit Gatherer(QObject *parent)
        : QObject(parent)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(RepaintThrottle::IntervalMs);
        connect(&m_timer, &QTimer::timeout, this, &Gatherer::tick);
    }

    void add(QWidget *widget)
    {
        if (!m_pending.contains(widget)) {
            m_pending.append(widget);
        }
        start();
    }
    void add(QObject *context, std::function<void()> work)
    {
        m_work.append({context, std::move(work)});
        start();
    }

private:
    void start()
    {
        if (!m_timer.isActive() && !m_ticking) {
            m_timer.start();
        }
    }
    void tick()
    {
        // What the work changes is drawn in this same tick.
        m_ticking = true;
        const auto work = std::exchange(m_work, {});
        for (const auto &[context, run] : work) {
            if (context) {
                run();
            }
        }
        m_ticking = false;
        const QList<QPointer<QWidget>> pending = std::exchange(m_pending, {});
        for (const QPointer<QWidget> &widget : pending) {
            if (widget) {
                widget->update();
            }
        }
        if (!m_work.isEmpty()) {
            m_timer.start();
        }
    }

    QTimer m_timer;
    bool m_ticking = false;
    QList<QPointer<QWidget>> m_pending;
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

void RepaintThrottle::update(QWidget *widget)
{
    gatherer().add(widget);
}

void RepaintThrottle::later(QObject *context, std::function<void()> work)
{
    gatherer().add(context, std::move(work));
}
