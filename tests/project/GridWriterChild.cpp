// Saves a project over and over until it is killed: the grid file, then the project settings,
// each save with the next generation. Prints each generation once both files are written.

#include "ProjectFixtures.h"
#include "project/GridFile.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: GridWriterChild BASE FIRST-GENERATION ROWS\n");
        return 2;
    }
    const QString base = args.at(1);
    int generation = args.at(2).toInt();
    RegisterGrid grid;
    filledGrid(grid, args.at(3).toInt(), generation);
    ControllerTable table;
    const QList<WindowPlace> windows{{1, QPoint(20, 10)}};
    for (;; ++generation) {
        grid.setCell(2, 1, QString::number(generation));
        if (!SaveGridFile(grid, base + ".log").isEmpty()) {
            return 1;
        }
        twoRowTable(table);
        ProjectValues values = twoRowValues();
        values.Counters.RxOk = generation;
        if (!WriteProjectSettings(base + ".INI", values, windows, table).isEmpty()) {
            return 1;
        }
        std::printf("%d\n", generation);
        std::fflush(stdout);
    }
}
