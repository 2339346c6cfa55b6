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
    m_heldUntil = -1;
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
        const qint64 due =
            held() ? qMax(m_heldUntil, m_pending.first().due) : m_pending.first().due;
        m_next = m_clock.at(due, [this] {
            m_next = 0;
            deliverDue();
        });
    }
}

void FakeLine::deliverDue()
{
    if (held()) {
        schedule();
        return;
    }
    // After a hold, everything that arrived during it comes in one read.
    const bool afterHold = m_heldUntil >= 0;
    m_heldUntil = -1;
    QByteArray gathered;
    while (m_open && !held() && !m_pending.isEmpty() && m_pending.first().due <= now()) {
        const QByteArray bytes = m_pending.takeFirst().bytes;
        if (afterHold) {
            gathered += bytes;
        } else {
            ++m_reads;
            emit received(bytes);
        }
    }
    if (!gathered.isEmpty()) {
        ++m_reads;
        emit received(gathered);
    }
    schedule();
}

void FakeLine::holdInput(qsizetype chars)
{
    if (!m_open || m_baud <= 0 || chars <= 0) {
        return;
    }
    m_heldUntil = now() + qint64(std::ceil(double(chars) * 10 * 1000 / m_baud));
    m_holdsUntil.append(m_heldUntil);
    schedule();
}

void FakeLine::releaseInput()
{
    if (m_heldUntil < 0) {
        return;
    }
    m_heldUntil = now();
    deliverDue();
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
    m_heldUntil = -1;
    const qint64 t = now();
    m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                   [t](const Pending &p) { return p.due <= t; }),
                    m_pending.end());
    schedule();
}
