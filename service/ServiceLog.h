#pragma once

#include <QLoggingCategory>
#include <QString>

/// The station with no screen: its runs, scans and watchdog.
Q_DECLARE_LOGGING_CATEGORY(lcService)

/// One line of standard error as journald reads it: the level prefix ("<3>" error, "<4>"
/// warning, "<6>" info, "<7>" debug), the category unless it is the default one, the message;
/// a message of several lines stays one line.
[[nodiscard]] QString JournalLine(QtMsgType type, const char *category, const QString &message);

/// `text` as the program's own error line for journald: "<3>Kelvimon: " + text.
[[nodiscard]] QString JournalError(const QString &text);

/// From now on every message goes to standard error as JournalLine() makes it, and the stored
/// rows, the saves and the link changes are said (QT_LOGGING_RULES can still change that).
void InstallJournalLog();
