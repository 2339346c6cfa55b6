#pragma once

#include <QLoggingCategory>

/// Project files and commands: saves, opens, exports.
Q_DECLARE_LOGGING_CATEGORY(lcProject)
