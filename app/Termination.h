#pragma once

#include <functional>

/// Calls `handler` from the event loop when the system asks the program to end (SIGTERM,
/// SIGINT and SIGHUP, or their equivalents), as a shut-down would.
void InstallTerminationHandler(std::function<void()> handler);
