#pragma once

#include <QLoggingCategory>

/// The controller table and the settings file.
Q_DECLARE_LOGGING_CATEGORY(lcCore)
