#pragma once

#include <QString>
#include <QStringList>

class Prompt;
class SerialLine;

/// The speeds the operator can choose, in the order the speed box lists them.
[[nodiscard]] const QStringList &SpeedList();

/// The speed a speed-box text names; 9600 when the text is not a number.
[[nodiscard]] qint32 BaudOfText(const QString &text);

/// Appends the serial ports `line` lists to `ports` in the order the system gives them
/// (unsorted, duplicates kept). A listing that fails shows "Error al obtener puertos serie." and
/// leaves `ports` as it was.
void ListSerialPorts(const SerialLine &line, QStringList &ports, Prompt &prompt);

/// Closes the line and opens it again at the speed of `baudText` on the port of `portText`
/// (true while a network line is still connecting: its failure comes as a lost port).
/// A failure shows "Error al abrir el puerto: " + the port text + ": " + why ("el puerto no
/// existe", or the system's reason), leaves the line closed and returns false.
[[nodiscard]] bool OpenSerialPort(SerialLine &line, const QString &portText,
                                  const QString &baudText, Prompt &prompt);

/// Where Linux keeps a stable name for each USB serial adapter, one that stays with the adapter
/// across replugs and reboots.
inline constexpr auto StableNamesFolder = "/dev/serial/by-id";

/// `ports` (the system's devices, in its order) with each device that a link in `folder` leads
/// to replaced by the link's path, in the device's place (several links sorted by name); links
/// to devices not listed are appended, sorted; links that lead nowhere are left out.
[[nodiscard]] QStringList WithStableNames(const QStringList &ports, const QString &folder);

/// The device a listed stable name leads to, to show beside it; empty for any other port.
[[nodiscard]] QString DeviceOfStableName(const QString &port);

namespace platform {
/// The port names the system reports; false when they cannot be listed.
[[nodiscard]] bool SystemSerialPorts(QStringList &names);
} // namespace platform
