#pragma once

#include "acquisition/RegisterGrid.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// A register grid as a long acquisition leaves it: `rows` stored rows of `controllers`
// controllers (addresses 1..controllers), every controller column filled, one row every 30 s
// from 19 December 2026 08:00, temperatures wandering around their set-points. Shared by the
// benchmarks that save, open and export a grid.
inline void FillAcquisitionGrid(RegisterGrid &grid, int rows, int controllers = 32)
{
    grid.ResetGrid();
    quint32 noise = 12345;
    const QDateTime start(QDate(2026, 12, 19), QTime(8, 0));
    QStringList texts;
    for (int r = 0; r < rows; ++r) {
        const QDateTime t = start.addSecs(qint64(r) * 30);
        const int row = grid.rowCount() - 1;
        grid.setCell(1, row, t.toString(QStringLiteral("dd/MM/yyyy")));
        grid.setCell(2, row, t.toString(QStringLiteral("hh:mm:ss")));
        for (int n = 1; n <= controllers; ++n) {
            noise = noise * 1103515245u + 12345u;
            const int sp1 = 200 + 10 * n;
            grid.setCell(2 * n + 1, row, QString::number(sp1 - 15 + int((noise >> 16) % 31)));
            grid.setCell(2 * n + 2, row, QString::number(sp1));
        }
        grid.appendRow();
    }
    grid.numberRows();
}
