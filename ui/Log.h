#pragma once

#include <QLoggingCategory>

/// The windows: every box shown to the operator is echoed here as a warning.
Q_DECLARE_LOGGING_CATEGORY(lcUi)
