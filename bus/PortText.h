#pragma once

#include <QString>

#include <optional>

/// The device a port text names: an absolute device path as it is, otherwise the number after
/// the first three characters ("COM12" -> 12, "LPT1" -> 1) mapped to the system's device.
/// Empty when the text names no port.
[[nodiscard]] QString DeviceForPortText(const QString &portText);

/// The port number of a text such as "COM12": its fourth character on read as a decimal
/// integer; -1 when there is none.
[[nodiscard]] int PortNumberOfText(const QString &portText);

/// A line over the network, as its port text names it: "tcp://HOST:PORT" carries the line's
/// bytes as they are, "rfc2217://HOST:PORT" carries them in telnet with COM-PORT-CONTROL, which
/// also sets the far port's speed and framing.
struct NetworkPortText
{
    bool rfc2217 = false;
    QString host; // a name or an address (an IPv6 one without its brackets)
    quint16 port = 0;
};

/// True when the text names a network line ("tcp://" or "rfc2217://", in any case), whether or
/// not the rest is well formed.
[[nodiscard]] bool IsNetworkPortText(const QString &portText);
/// The parts of a network port text; nothing when it is not a well-formed one.
[[nodiscard]] std::optional<NetworkPortText> ParseNetworkPortText(const QString &portText);

/// The most a reply may be given on top of its time-out.
inline constexpr int MaxReplyAllowanceMs = 2000;
/// What a line adds to every reply time-out when the settings do not say: 50 ms across a
/// network, nothing on a local port.
[[nodiscard]] int DefaultReplyAllowanceMs(const QString &portText);
/// `savedMs` brought into 0..MaxReplyAllowanceMs, or the default of `portText` when it is
/// negative (not saved).
[[nodiscard]] int ReplyAllowanceMs(int savedMs, const QString &portText);

namespace platform {
/// True when `text` is an absolute device path on this system.
[[nodiscard]] bool IsDevicePath(const QString &text);
/// The device of port number `n` (1-based) on this system.
[[nodiscard]] QString DeviceOfPortNumber(int n);
} // namespace platform
