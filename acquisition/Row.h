#pragma once

#include "core/ControllerTable.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>

/// Why a row was stored. In precedence order: when several ask for the same row, the first
/// listed names it.
enum class StoreReason {
    Start,     // the first row of a start of "Run"
    OutOfBand, // a temperature outside its band has changed
    Period,    // the storage period Ta has passed
};

/// The temperature and set-point 1 that one controller had when a row was stored.
struct RowReading
{
    int address = NoValue;
    qint16 temperature = NoValue;
    qint16 setPoint1 = NoValue;

    friend bool operator==(const RowReading &, const RowReading &) = default;
};

/// One stored row as a value: what the grid, the chart and the log are given.
struct Row
{
    QDateTime time;
    StoreReason reason = StoreReason::Period;
    /// One per controller window that had both readings, in the order of the poll list.
    QList<RowReading> readings;

    /// A row without readings is not kept; only its instant waits in the grid's pending row.
    [[nodiscard]] bool isEmpty() const { return readings.isEmpty(); }
};

Q_DECLARE_METATYPE(Row)
