/*
 * Plays a serial port whose answers come from a responder and arrive by the fake clock. send()
 * queues the responder's pieces by due time, schedule() keeps a single clock event for the next of
 * them, and deliverDue() hands them over as received(). A hold keeps pieces back until its time is
 * up, readHeld() fetches them or releaseInput() ends it.
 */
#include "FakeLine.h"

#include <algorithm>
#include <cmath>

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
    // The words a real port gives for each failure.
    m_error = m_missing     ? QStringLiteral("No such file or directory")
              : m_openFails ? QStringLiteral("Permission denied")
                            : QString();
    return m_open;
}

void FakeLine::close()
{
    m_held = false;
    m_heldUntil = -1;
    m_pending.clear();
    schedule();
    // Opening closes first, so closed() is emitted only if the line really was open.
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
        // Stable, so pieces due at the same moment keep the order in which they were sent.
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
    // A hold leaves the pieces waiting; a timed one ends at its time, whatever has arrived.
    const bool next = m_held ? m_heldUntil >= 0 : !m_pending.isEmpty();
    if (next) {
        const qint64 due = m_held ? m_heldUntil : m_pending.first().due;
        m_next = m_clock.at(due, [this] {
            m_next = 0;
            deliverDue();
        });
    }
}

void FakeLine::deliverDue()
{
    if (m_held) {
        if (m_heldUntil < 0 || now() < m_heldUntil) {
            schedule();
            return;
        }
        m_heldUntil = -1;
        // When a timed hold ends with data, the line stays held without a time limit until the
        // receiver releases it or holds again. With nothing arrived, the hold ends and later
        // pieces pass one by one.
        if (deliverHeld()) {
            schedule();
            return;
        }
        m_held = false;
    }
    // Open and held are checked again for each piece, because a slot of received() may close or
    // hold the line.
    while (m_open && !m_held && !m_pending.isEmpty() && m_pending.first().due <= now()) {
        const QByteArray bytes = m_pending.takeFirst().bytes;
        ++m_reads;
        emit received(bytes);
    }
    schedule();
}

bool FakeLine::deliverHeld()
{
    // Everything that arrived during the hold comes in one read.
    QByteArray gathered;
    while (m_open && !m_pending.isEmpty() && m_pending.first().due <= now()) {
        gathered += m_pending.takeFirst().bytes;
    }
    if (gathered.isEmpty()) {
        return false;
    }
    ++m_reads;
    emit received(gathered);
    return true;
}

int FakeLine::holdInput(qsizetype chars, int thenMs)
{
    if (!m_open) {
        return 0;
    }
    m_holdsBegun += m_held ? 0 : 1;
    m_held = true;
    m_heldUntil = -1;
    int ms = 0;
    if (chars > 0) {
        const qint32 baud = m_baud > 0 ? m_baud : 9600;
        // Ten bits a character: 10 characters at 9600 baud take 10.42 ms, rounded up to 11, and a
        // thenMs of 5 makes 16.
        ms = int(std::ceil(double(chars) * 10 * 1000 / baud)) + qMax(0, thenMs);
        m_heldUntil = now() + ms;
        m_holdsUntil.append(m_heldUntil);
    }
    schedule();
    return ms;
}

void FakeLine::readHeld()
{
    if (m_held) {
        deliverHeld();
        schedule();
    }
}

void FakeLine::releaseInput()
{
    if (!m_held) {
        return;
    }
    m_held = false;
    m_heldUntil = -1;
    schedule();
}

bool FakeLine::listPorts(QStringList &names) const
{
    if (m_ports) {
        names.append(*m_ports);
    }
    return m_ports.has_value();
}

void FakeLine::clearInput()
{
    const qint64 t = now();
    // Drops only what has arrived by now; pieces due later still come.
    m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                   [t](const Pending &p) { return p.due <= t; }),
                    m_pending.end());
    schedule();
}
