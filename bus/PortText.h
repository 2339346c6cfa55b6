#pragma once

#include <QString>

/// The device a port text names: an absolute device path as it is, otherwise the number after
/// the first three characters ("COM12" -> 12, "LPT1" -> 1) mapped to the system's device.
/// Empty when the text names no port.
[[nodiscard]] QString DeviceForPortText(const QString &portText);

/// The port number of a text such as "COM12": its fourth character on read as a decimal
/// integer; -1 when there is none.
[[nodiscard]] int PortNumberOfText(const QString &portText);

namespace platform {
/// True when `text` is an absolute device path on this system.
[[nodiscard]] bool IsDevicePath(const QString &text);
/// The device of port number `n` (1-based) on this system.
[[nodiscard]] QString DeviceOfPortNumber(int n);
} // namespace platform
