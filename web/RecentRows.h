#pragma once

#include "acquisition/Row.h"

#include <QDateTime>
#include <QList>

#include <deque>

/// The stored rows of the last hour, numbered in the order they were stored: what the live
/// page's chart draws. Bounded in time and in count, whatever the storage period.
class RecentRows
{
public:
    /// One stored row: its number (1 for the first of this run), its time in ms since the
    /// epoch and its readings.
    struct Entry
    {
        qint64 number = 0;
        qint64 msecs = 0;
        QList<RowReading> readings;
    };

    static constexpr qint64 DefaultSpanMs = 3600 * 1000;
    /// A row per second for an hour, and some: rows out of band come at most once a poll.
    static constexpr qsizetype DefaultMaxRows = 7200;

    explicit RecentRows(qint64 spanMs = DefaultSpanMs, qsizetype maxRows = DefaultMaxRows);

    /// Keeps a row with readings; a row without any is no stored row and is ignored. Rows older
    /// than the span before this one, and the oldest beyond the bound, are dropped.
    void append(const Row &row);

    /// Rows stored since the start, dropped ones included.
    [[nodiscard]] qint64 total() const { return m_total; }
    /// The time of the last row stored, or an invalid time before the first.
    [[nodiscard]] const QDateTime &lastTime() const { return m_lastTime; }
    [[nodiscard]] qint64 spanMs() const { return m_spanMs; }
    [[nodiscard]] const std::deque<Entry> &entries() const { return m_rows; }

private:
    qint64 m_spanMs;
    qsizetype m_maxRows;
    qint64 m_total = 0;
    QDateTime m_lastTime;
    std::deque<Entry> m_rows;
};
