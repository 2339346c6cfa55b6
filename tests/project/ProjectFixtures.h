#pragma once

#include "acquisition/RegisterGrid.h"
#include "core/ControllerTable.h"
#include "project/ProjectSettings.h"

#include <QFile>
#include <QString>

// Grids and settings shared by the project-file tests and their child writer.

inline QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool putBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A row stored the way an acquisition stores it: into the pending row, then a new one.
inline void storeRow(RegisterGrid &grid, const QStringList &texts)
{
    const int row = grid.rowCount() - 1;
    for (int c = 0; c < texts.size(); ++c) {
        grid.setCell(c + 1, row, texts.at(c));
    }
    grid.appendRow();
    grid.numberRows();
}

// Controller 1 with its temperature plotted and its set-point hidden, two stored rows.
inline void twoRowGrid(RegisterGrid &grid)
{
    grid.ResetGrid();
    grid.setColumnHidden(3, false);
    const int widths[] = {35, 70, 56, 49};
    for (int c = 0; c < 4; ++c) {
        grid.setColumnWidth(c, widths[c]);
    }
    storeRow(grid, {"19/12/2026", "14:22:05", "251", "300"});
    storeRow(grid, {"19/12/2026", "14:52:05", "248", "300"});
}

inline void newProjectGrid(RegisterGrid &grid)
{
    grid.ResetGrid();
    const int widths[] = {21, 35, 28};
    for (int c = 0; c < 3; ++c) {
        grid.setColumnWidth(c, widths[c]);
    }
}

// `rows` rows of 32 controllers; row 1's time cell carries `generation`, so a file tells which
// save wrote it.
inline void filledGrid(RegisterGrid &grid, int rows, int generation)
{
    grid.ResetGrid();
    for (int r = 0; r < rows; ++r) {
        QStringList texts{"20/12/2026", r == 0 ? QString::number(generation) : "10:00:00"};
        for (int n = 1; n <= 32; ++n) {
            texts << QString::number(200 + (r + n) % 97) << QString::number(300 + n);
        }
        storeRow(grid, texts);
    }
}

// The settings of the two-row example.
inline ProjectValues twoRowValues()
{
    ProjectValues v;
    v.Port = "COM3";
    v.Baud = "19200";
    v.Periods = {0, 0, 5, 0, 1, 0};
    v.Alarm = true;
    v.Counters = {120, 2, 1, 3};
    return v;
}

inline void twoRowTable(ControllerTable &table)
{
    ResetControllerTable(table);
    sParm &e = table[1];
    e.Enable = e.Connect = true;
    e.Address = 1;
    e.Name = QStringLiteral("Cámara frío");
    e.ColorTemp = 255;
    e.ColorSP1 = 65280;
    e.GraphicTemp = true;
}
