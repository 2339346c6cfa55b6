// kelvimon-sim: MX7700 controllers on a pseudo-terminal or a serial device, for tests,
// benchmarks and operators without hardware.

#include "tools/sim/SimOptions.h"
#include "tools/sim/SimServer.h"
#include "tools/sim/Simulator.h"
#include "tools/sim/platform/Platform.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {
// Told apart by whoever starts the simulator: a machine without pseudo-terminals is a reason
// to skip, anything else is a failure.
constexpr int ExitBadOptions = 2;
// A named device that would not open, or a link that could not be made.
constexpr int ExitNoLine = 3;
// Only the pseudo-terminal case, so a named device that fails to open is not mistaken for a reason
// to skip.
constexpr int ExitNoPty = 4;
} // namespace

// Options come first, then the port, link and write log, and only then the simulator, server and
// event loop. A step that fails prints its reason to stderr and returns before the port line goes
// to stdout, so a starter that reads no line can go by the exit code.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvimon-sim"));

    QCommandLineParser parser;
    sim::addSimOptions(parser);
    // parse() rather than process(), which would print and exit by itself with its own code; this
    // way the caller gets ExitBadOptions. Help is handled by hand below for the same reason.
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "kelvimon-sim: %s\n", qPrintable(parser.errorText()));
        return ExitBadOptions;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    sim::SimSettings settings;
    QString error;
    if (!sim::readSimOptions(parser, settings, error)) {
        std::fprintf(stderr, "kelvimon-sim: %s\n", qPrintable(error));
        return ExitBadOptions;
    }
    if (settings.quitWithParent) {
        platform::quitWithParent();
    }

    // Only a device is given the baud rate here. Whichever factory runs fills in the error when it
    // returns null.
    std::unique_ptr<platform::SimPort> port =
        settings.device.isEmpty()
            ? platform::SimPort::createPty(error)
            : platform::SimPort::openDevice(settings.device, settings.sim.baud, error);
    if (!port) {
        std::fprintf(stderr, "kelvimon-sim: cannot %s: %s\n",
                     settings.device.isEmpty() ? "make a pseudo-terminal"
                                               : qPrintable("open " + settings.device),
                     qPrintable(error));
        return settings.device.isEmpty() ? ExitNoPty : ExitNoLine;
    }
    // QFile::link() does not replace an existing name, so the old one goes first. The result of
    // that removal is ignored because usually there is nothing to remove.
    if (!settings.link.isEmpty()) {
        QFile::remove(settings.link); // a link left behind by a simulator that was killed
        if (!QFile::link(port->path(), settings.link)) {
            std::fprintf(stderr, "kelvimon-sim: cannot make the link %s\n",
                         qPrintable(settings.link));
            return ExitNoLine;
        }
    }

    std::FILE *writeLog = nullptr;
    if (settings.writeLog == QStringLiteral("-")) {
        writeLog = stderr;
    } else if (!settings.writeLog.isEmpty()) {
        // Append mode, so entries from earlier runs stay in the log.
        writeLog = std::fopen(QFile::encodeName(settings.writeLog).constData(), "a");
        if (writeLog == nullptr) {
            std::fprintf(stderr, "kelvimon-sim: cannot open the write log %s\n",
                         qPrintable(settings.writeLog));
            return ExitBadOptions;
        }
    }

    sim::Simulator simulator(settings.sim);
    // Declared after the port and the simulator, and so destroyed before both, since it is
    // constructed on them.
    SimServer server(simulator, *port, settings.verbose);
    server.setWriteLog(writeLog);
    // Has to follow the QCoreApplication, which owns the notifier, and precede the port line:
    // whoever waits for that line may send SIGTERM straight after it.
    platform::quitOnTerminationSignals();

    // The first line is the port text for the client; it must not sit in a buffer.
    std::printf("%s\n", qPrintable(port->path()));
    std::fflush(stdout);
    if (settings.verbose) {
        std::fprintf(stderr, "kelvimon-sim: %zu controller(s) at %d baud on %s\n",
                     settings.sim.controllers.size(), settings.sim.baud, qPrintable(port->path()));
    }

    const int rc = QCoreApplication::exec();
    // Goes to stderr, so that stdout carries nothing but the port line.
    std::fprintf(stderr, "kelvimon-sim: %s collided %llu\n",
                 qPrintable(sim::countsText(simulator.counts())),
                 static_cast<unsigned long long>(server.collisions()));
    // A log of "-" is stderr itself, which this function did not open and must not close.
    if (writeLog != nullptr && writeLog != stderr) {
        std::fclose(writeLog);
    }
    if (!settings.link.isEmpty()) {
        QFile::remove(settings.link);
    }
    return rc;
}
