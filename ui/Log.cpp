/*
 * Writes program errors to standard error and defines a log category that starts silent below
 * warnings.
 */
#include "ui/Log.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

Q_LOGGING_CATEGORY(lcUi, "kelvimon.ui", QtWarningMsg)

void PrintProgramError(const QString &text)
{
    std::fputs(qPrintable(QCoreApplication::applicationName() + QStringLiteral(": ") + text +
                          QStringLiteral("\n")),
               stderr);
}
