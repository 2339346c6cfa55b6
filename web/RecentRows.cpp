#include "web/RecentRows.h"

RecentRows::RecentRows(qint64 spanMs, qsizetype maxRows)
    : m_spanMs(spanMs)
    , m_maxRows(qMax<qsizetype>(1, maxRows))
{}

void RecentRows::append(const Row &row)
{
    if (row.isEmpty()) {
        return;
    }
    ++m_total;
    m_lastTime = row.time;
    const qint64 ms = row.time.toMSecsSinceEpoch();
    m_rows.push_back(Entry{m_total, ms, row.readings});
    // A clock set back keeps the rows that now look newer: they go once the bound is reached.
    while (!m_rows.empty() && m_rows.front().msecs < ms - m_spanMs) {
        m_rows.pop_front();
    }
    while (qsizetype(m_rows.size()) > m_maxRows) {
        m_rows.pop_front();
    }
}
