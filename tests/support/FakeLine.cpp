/*
 * Plays a serial line in memory: send() hands each request to the responder and queues the
 * returned pieces by due time, and a single event on the line's own clock delivers them through
 * received(). That event is set for the first piece due, so schedule() must follow a change to the
 * queue. close() empties the queue, so an answer under way is lost with the line.
 */
#include "FakeLine.h"

#include <algorithm>

FakeLine::FakeLine(QObject *parent)
    : SerialLine(parent)
{}

bool FakeLine::open(const QString &portText, qint32 baud)
{
    close();
    m_port = portText;
    m_baud = baud;
    m_open = !m_openFails && !m_missing;
    m_missingShown = m_missing;
    // Returns true although isOpen() is still false: the open has only begun, and finishOpening()
    // decides how it ends.
    if (m_open && m_later) {
        m_open = false;
        m_opening = true;
        return true;
    }
    // The words a real port gives for each failure.
    m_error = m_missing     ? QStringLiteral("No such file or directory")
              : m_openFails ? QStringLiteral("Permission denied")
                            : QString();
    return m_open;
}

void FakeLine::close()
{
    m_opening = false;
    m_pending.clear();
    schedule();
    if (m_open) {
        m_open = false;
        emit closed();
    }
}

bool FakeLine::send(const QByteArray &bytes)
{
    if (!m_open) {
        return false;
    }
    m_sent.append(bytes);
    m_sentAt.append(now());
    if (m_responder && !m_stuck) {
        for (const Piece &piece : m_responder(bytes)) {
            m_pending.append({now() + piece.delayMs, piece.bytes});
        }
        // Stable, so pieces due at the same moment arrive in the order they were queued.
        std::stable_sort(m_pending.begin(), m_pending.end(),
                         [](const Pending &a, const Pending &b) { return a.due < b.due; });
        schedule();
    }
    return true;
}

void FakeLine::schedule()
{
    m_clock.cancel(m_next);
    m_next = 0;
    if (!m_pending.isEmpty()) {
        m_next = m_clock.at(m_pending.first().due, [this] {
            m_next = 0;
            deliverDue();
        });
    }
}

void FakeLine::deliverDue()
{
    // A slot on received() may close the line or send again, so the state is checked anew for each
    // piece.
    while (m_open && !m_pending.isEmpty() && m_pending.first().due <= now()) {
        const QByteArray bytes = m_pending.takeFirst().bytes;
        m_receivedAt.append(now());
        emit received(bytes);
    }
    schedule();
}

bool FakeLine::listPorts(QStringList &names) const
{
    if (m_ports) {
        names.append(*m_ports);
    }
    return m_ports.has_value();
}

void FakeLine::finishOpening(bool ok, const QString &refusal)
{
    if (!m_opening) {
        return;
    }
    m_opening = false;
    m_open = ok;
    m_refusal = refusal;
    if (ok) {
        emit opened();
    } else {
        emit failed(refusal.isEmpty() ? QStringLiteral("Connection refused") : refusal);
    }
}
