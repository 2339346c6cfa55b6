/*
 * Records which grid rows each chart series took, as run-length stretches, together with the X of
 * every row and of every silence. Each addition passes through noteKey(), which notes whether X
 * ever went back and drops the cached order that timeOrder() rebuilds on demand. The stretches of
 * a series must stay sorted by first row, since stretchAt() searches them by bisection.
 */
#include "acquisition/PlotRecord.h"

#include <algorithm>

void PlotRecord::clear()
{
    m_keys.clear();
    m_keys.shrink_to_fit();
    m_breaks.clear();
    m_breaks.shrink_to_fit();
    m_silences.clear();
    m_stretches.clear();
    m_lastKey = 0;
    m_ordered = true;
    m_timeOrder = {};
}

void PlotRecord::reserve(int rows)
{
    m_keys.reserve(size_t(qMax(0, rows)));
    m_breaks.reserve(size_t(qMax(0, rows)));
}

void PlotRecord::noteKey(double key)
{
    // Must run before the entry is stored: with both lists empty there is no earlier X to compare.
    // Equal keys keep the order, and once lost it stays lost until clear().
    if (!m_keys.empty() || !m_silences.empty()) {
        m_ordered = m_ordered && !(key < m_lastKey);
    }
    m_lastKey = key;
    m_timeOrder.clear();
}

int PlotRecord::addRow(double key, bool breaks)
{
    noteKey(key);
    m_keys.push_back(key);
    m_breaks.push_back(breaks);
    return rows();
}

void PlotRecord::addSilence(double key)
{
    noteKey(key);
    m_silences.push_back({key, rows()});
}

void PlotRecord::take(int series, int row, std::optional<qint32> color, bool plotted)
{
    if (series >= m_stretches.size()) {
        m_stretches.resize(series + 1);
    }
    QList<Stretch> &stretches = m_stretches[series];
    if (!stretches.isEmpty()) {
        Stretch &last = stretches.last();
        // With rows 1 to 3 taken in colour 5 as {1, 4}, row 4 without a colour makes it {1, 5};
        // row 5 in colour 7 then starts {5, 6}.
        if (last.end == row && last.plotted == plotted && (!color || *color == last.color)) {
            last.end = row + 1;
            return;
        }
    }
    const qint32 c = color ? *color : (stretches.isEmpty() ? 0 : stretches.last().color);
    stretches.append({row, row + 1, c, plotted});
}

void PlotRecord::setStretches(int series, QList<Stretch> stretches)
{
    if (series >= m_stretches.size()) {
        m_stretches.resize(series + 1);
    }
    m_stretches[series] = std::move(stretches);
}

const PlotRecord::Stretch *PlotRecord::stretchAt(int series, int row) const
{
    if (series < 0 || series >= m_stretches.size()) {
        return nullptr;
    }
    const QList<Stretch> &stretches = m_stretches[series];
    // The candidate is the last stretch starting at or before the row: for {1, 4} and {6, 9}, row
    // 5 finds the first and its end rules it out.
    const auto it = std::upper_bound(stretches.cbegin(), stretches.cend(), row,
                                     [](int r, const Stretch &s) { return r < s.first; });
    if (it == stretches.cbegin()) {
        return nullptr;
    }
    const Stretch &s = *(it - 1);
    return row < s.end ? &s : nullptr;
}

const std::vector<int> &PlotRecord::timeOrder() const
{
    if (!m_timeOrder.empty() || (m_keys.empty() && m_silences.empty())) {
        return m_timeOrder;
    }
    // In the order stored, then sorted by X alone: entries of one X keep that order.
    m_timeOrder.reserve(m_keys.size() + m_silences.size());
    size_t s = 0;
    for (int r = 1; r <= rows(); ++r) {
        for (; s < m_silences.size() && m_silences[s].afterRow < r; ++s) {
            m_timeOrder.push_back(-int(s) - 1);
        }
        m_timeOrder.push_back(r);
    }
    for (; s < m_silences.size(); ++s) {
        m_timeOrder.push_back(-int(s) - 1);
    }
    const auto keyOf = [this](int entry) {
        return entry > 0 ? m_keys[size_t(entry - 1)] : m_silences[size_t(-entry - 1)].key;
    };
    std::stable_sort(m_timeOrder.begin(), m_timeOrder.end(),
                     [&keyOf](int a, int b) { return keyOf(a) < keyOf(b); });
    return m_timeOrder;
}
