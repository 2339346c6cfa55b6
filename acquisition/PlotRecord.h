#pragma once

#include <QList>
#include <QtGlobal>

#include <optional>
#include <vector>

/// What the series of the chart took from the register grid, row by row: the instant of every
/// stored row, the rows stored without readings, and for each series the stretches of rows it
/// took in one colour, plotted or not. The grid holds every reading; with this record a series
/// holds points only while it is plotted and is filled again, when switched on, with exactly the
/// points and breaks it would have kept.
class PlotRecord
{
public:
    /// Rows `first` to `end` (excluded) taken in `color`; while not plotted, each of them
    /// broke the series' line instead.
    struct Stretch
    {
        int first = 0;
        int end = 0;
        qint32 color = 0;
        bool plotted = true;
    };

    void clear();
    /// Room for `rows` rows, for a caller adding many.
    void reserve(int rows);

    /// The next grid row (rows() + 1) was stored at chart X `key`. In a row that `breaks`, a
    /// series without a reading there ends its line. Returns the row's number.
    int addRow(double key, bool breaks);
    /// A row without any reading, which leaves no grid row: every line ends at `key`.
    void addSilence(double key);
    /// Series `series` took grid row `row`, the last row added: in `color`, or in the colour of
    /// its stretch so far when it had no reading there.
    void take(int series, int row, std::optional<qint32> color, bool plotted);
    /// Replaces the stretches of `series`.
    void setStretches(int series, QList<Stretch> stretches);

    /// Grid rows recorded: 1..rows().
    [[nodiscard]] int rows() const { return int(m_keys.size()); }
    [[nodiscard]] double key(int row) const { return m_keys[size_t(row - 1)]; }
    [[nodiscard]] bool breaks(int row) const { return m_breaks[size_t(row - 1)]; }
    /// The stretch of `series` holding `row`, or null.
    [[nodiscard]] const Stretch *stretchAt(int series, int row) const;

    /// Calls `row(r)` for every recorded row and `silence(key)` for every row without readings,
    /// in the order of their X; those of one X in the order they were stored. Sorted once
    /// (and kept) when they were not stored in time order.
    template<typename Row, typename Silence> void walk(Row &&row, Silence &&silence) const
    {
        if (m_ordered) {
            size_t s = 0;
            for (int r = 1; r <= rows(); ++r) {
                for (; s < m_silences.size() && m_silences[s].afterRow < r; ++s) {
                    silence(m_silences[s].key);
                }
                row(r);
            }
            for (; s < m_silences.size(); ++s) {
                silence(m_silences[s].key);
            }
            return;
        }
        for (const int entry : timeOrder()) {
            if (entry > 0) {
                row(entry);
            } else {
                silence(m_silences[size_t(-entry - 1)].key);
            }
        }
    }

private:
    struct Silence
    {
        double key;
        int afterRow;
    };

    void noteKey(double key);
    // Rows as their numbers, silences as -(index + 1), in the order walk() gives.
    [[nodiscard]] const std::vector<int> &timeOrder() const;

    std::vector<double> m_keys; // of row r at r - 1
    std::vector<bool> m_breaks;
    std::vector<Silence> m_silences;
    QList<QList<Stretch>> m_stretches; // by series
    double m_lastKey = 0;
    bool m_ordered = true;
    mutable std::vector<int> m_timeOrder; // empty until asked for, and after every change
};
