#pragma once

#include "tools/sim/Simulator.h"

#include <QCommandLineParser>
#include <QList>
#include <QString>

#include <optional>

namespace sim {

/// Everything the command line decides.
struct SimSettings
{
    SimConfig sim;
    QString device;   // empty: make a pseudo-terminal
    QString link;     // a symbolic link to the line, made at start and removed at exit
    QString writeLog; // where every write request received is logged; "-" standard error
    bool verbose = false;
    bool quitWithParent = false;
};

/// Declares every option of the simulator, with its syntax in the help text.
void addSimOptions(QCommandLineParser &parser);

/// Turns the parsed options into settings; false with the reason in `error` when one is wrong.
[[nodiscard]] bool readSimOptions(const QCommandLineParser &parser, SimSettings &settings,
                                  QString &error);

/// "3,17", "1-32", "0,5-7": bus addresses 0..32, each once, in ascending order.
[[nodiscard]] std::optional<QList<int>> parseAddressList(QStringView text);

/// "25", "const:25", "ramp:20:0.5", "sine:200:50:60", "walk:250:3".
[[nodiscard]] std::optional<TempBehaviour> parseTempBehaviour(QStringView text);

/// "timeout@0.1", "badlrc#5", "late%3", optionally after "ADDRESSES=".
[[nodiscard]] std::optional<FaultRule> parseFaultRule(QStringView text);

} // namespace sim
