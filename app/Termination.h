#pragma once

#include <functional>

/// Calls `handler` from the event loop when the system asks the program to end (SIGTERM,
/// SIGINT and SIGHUP, or their equivalents), as a shut-down would.
void InstallTerminationHandler(std::function<void()> handler);

/// A write beyond the file-size limit then fails (EFBIG) like any other failed write, shown and
/// leaving the old file whole, instead of killing the program.
void IgnoreFileSizeSignal();
