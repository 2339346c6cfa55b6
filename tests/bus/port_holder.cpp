// Opens the line given as its argument as the program does, says so on standard output and holds
// it until it is killed: what a run killed while logging leaves on its port.

#include "bus/SerialPortLine.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: port_holder PORT BAUD\n", stderr);
        return 2;
    }
    SerialPortLine line;
    if (!line.open(QString::fromLocal8Bit(argv[1]), QByteArray(argv[2]).toInt())) {
        std::fprintf(stderr, "port_holder: %s\n", qPrintable(line.errorText()));
        return 1;
    }
    std::puts("open");
    std::fflush(stdout);
    return app.exec();
}
