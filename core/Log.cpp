/*
 * Defines a logging category with debug and info off by default.
 */
#include "core/Log.h"

Q_LOGGING_CATEGORY(lcCore, "kelvimon.core", QtWarningMsg)
