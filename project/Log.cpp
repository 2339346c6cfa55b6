/*
 * Defines the project logging category, which by default drops info and debug messages.
 */
#include "project/Log.h"

Q_LOGGING_CATEGORY(lcProject, "kelvimon.project", QtWarningMsg)
