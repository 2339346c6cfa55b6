#pragma once

#include "project/Journal.h"

#include <QDateTime>
#include <QStringList>

// Rows and settings of two controllers, 3 and 5, as the journal tests store them.

// Row `n` of a run that began at `start`: one a minute, readings that tell the rows apart.
inline Row journalRow(int n, const QDateTime &start = QDateTime(QDate(2026, 12, 20), QTime(10, 0)))
{
    Row row;
    row.time = start.addSecs(60 * (n - 1));
    row.reason = n == 1 ? StoreReason::Start : StoreReason::Period;
    row.readings = {{3, qint16(250 + n), 300}, {5, qint16(-20 - n), qint16(-15)}};
    return row;
}

inline QList<JournalRow> journalRows(int first, int last,
                                     const QDateTime &start = QDateTime(QDate(2026, 12, 20),
                                                                        QTime(10, 0)))
{
    QList<JournalRow> rows;
    for (int n = first; n <= last; ++n) {
        rows.append({n, journalRow(n, start)});
    }
    return rows;
}

// Controller 3 plotting its temperature, 5 its set-point; `tag` goes into their names.
inline JournalSettings journalSettings(const QString &tag = QStringLiteral("a"))
{
    JournalSettings s;
    s.values.Port = QStringLiteral("/dev/ttyUSB0");
    s.values.Baud = QStringLiteral("19200");
    s.values.Periods = {0, 0, 5, 0, 1, 0};
    s.values.Alarm = true;
    s.values.Counters = {120, 2, 1, 3};
    for (auto [address, temp, top] : {std::tuple{3, true, 40}, std::tuple{5, false, 200}}) {
        sParm e = DefaultEntry(address);
        e.Enable = e.Connect = true;
        e.Address = address;
        e.Name = QStringLiteral("Cámara %1 %2").arg(address).arg(tag);
        e.ColorTemp = 0x0000FF + address;
        e.ColorSP1 = 0x00FF00 + address;
        e.GraphicTemp = temp;
        e.GraphicSP1 = !temp;
        e.Top = top;
        e.Left = 10 + address;
        s.controllers.append({address, e});
    }
    return s;
}
