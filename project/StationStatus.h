#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class Station;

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
    /// One per bus address of the controller windows, in poll order.
    QList<ControllerLink> controllers;
};

/// What the status refresh shows of `station`, which must be attached.
[[nodiscard]] StationStatus StatusOf(const Station &station);

/// How the port stands, as its panel tells it.
enum class PortShown { Open, Lost, Missing, Refused };
/// The port panel's text for `port` at `baud`.
[[nodiscard]] QString PortText(PortShown shown, const QString &port, const QString &baud);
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
