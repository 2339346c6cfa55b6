#pragma once

#include <QByteArray>

/// Tells the service manager that started the program (`NOTIFY_SOCKET`) of its state: "READY=1",
/// "STATUS=...", "WATCHDOG=1", "STOPPING=1". False when nobody listens or it could not be told.
bool NotifyService(const QByteArray &state);

/// How often the manager wants "WATCHDOG=1" (half the `WATCHDOG_USEC` it asked for, so that one
/// late turn of the loop is no miss), in milliseconds; 0 when it watches nothing.
[[nodiscard]] int WatchdogKeepAliveMs();
