#pragma once

/// Raises this process's limit on open files to the most the system allows it, and returns
/// the limit in force (0 where there is none to speak of).
long long RaiseOpenFileLimit();
