#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class Station;
struct ControllerHealth;

/// A controller window's link as the status refresh shows it.
struct ControllerLink
{
    int address = 0;
    bool connected = false;
};

/// Every status text of the main window and the link of each controller window, as the
/// station's state gives them at this moment.
struct StationStatus
{
    QString port;  // sbPort panel 0
    QString alarm; // sbPort panel 1
    QString state; // sbMain panel 0
    QString ta;    // sbMain panel 1
    QString ts;    // sbMain panel 2
    QString rxOk;  // sbMain panels 3 to 6: the link counters
    QString errLrc;
    QString dataInvalid;
    QString timeOut;
    /// The last poll cycle's length ("Ciclo 5,3 s"), or the warning that the line cannot keep
    /// Ts ("Ciclo 6,3 s > Ts 1 s"); empty before the first cycle.
    QString cycle;
    bool cycleTooLong = false;
    /// Told once a controller the scan did not find answers; empty when none has.
    QString notice;
    /// One per bus address of the controller windows, in poll order.
    QList<ControllerLink> controllers;
};

/// What the status refresh shows of `station`, which must be attached.
[[nodiscard]] StationStatus StatusOf(const Station &station);

/// How the port stands, as its panel tells it: open, a network line connecting, a server that
/// refused what the line needs, lost while running, no such port, refused by the system.
enum class PortShown { Open, Connecting, ServerRefused, Lost, Missing, Refused };
/// The port panel's text for `port` at `baud`; `refusal` is the server's, for ServerRefused.
[[nodiscard]] QString PortText(PortShown shown, const QString &port, const QString &baud,
                               const QString &refusal = {});
/// The alarm panel's text.
[[nodiscard]] QString AlarmText(bool on);
/// The state panel's text: acquiring, scanning or stopped.
[[nodiscard]] QString StateText(bool running, bool scanning);

/// Every text each panel may show, for sizing them; a counter's prefix stands for its text.
struct PossibleStatusTexts
{
    QStringList port;
    QStringList alarm;
    QStringList state;
    QStringList counterPrefixes;
};
[[nodiscard]] PossibleStatusTexts PossibleTexts(const QString &port, const QString &baud);

/// The cycle's text for a cycle of `cycleMs` against a sample period of `tsMs`, and whether it
/// is the warning: a cycle longer than Ts. Empty before a cycle (`cycleMs` < 0).
[[nodiscard]] QString CycleText(qint64 cycleMs, int tsMs, bool *tooLong = nullptr);

/// A controller's counters as its window's status bar tells them (tool tip and accessible
/// description).
[[nodiscard]] QString LinkDetailsText(int address, const ControllerHealth &health);
