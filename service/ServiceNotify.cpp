/*
 * Wraps libsystemd's notify and watchdog calls for callers that work in Qt types and milliseconds.
 */
#include "service/ServiceNotify.h"

#include <systemd/sd-daemon.h>

#include <algorithm>

bool NotifyService(const QByteArray &state)
{
    // Without NOTIFY_SOCKET the library sends nothing and says 0.
    return sd_notify(0, state.constData()) > 0;
}

int WatchdogKeepAliveMs()
{
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) {
        return 0;
    }
    // 30,000,000 µs gives 15000; the floor of 1 keeps a tiny interval from reading as "no
    // watchdog".
    return int(std::clamp<uint64_t>(usec / 2000, 1, 24u * 3600 * 1000));
}
