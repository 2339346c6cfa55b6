#include "ui/Log.h"

Q_LOGGING_CATEGORY(lcUi, "kelvimon.ui", QtWarningMsg)
