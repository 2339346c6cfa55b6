#pragma once

#include <QLoggingCategory>

/// The windows: every box shown to the operator is echoed here as a warning.
Q_DECLARE_LOGGING_CATEGORY(lcUi)

class QString;
/// `text` on standard error as the program's own line: "Kelvimon: " + text. For runs where no
/// box can be shown or answered.
void PrintProgramError(const QString &text);
