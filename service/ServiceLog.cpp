#include "service/ServiceLog.h"

#include <QCoreApplication>

#include <cstdio>

Q_LOGGING_CATEGORY(lcService, "kelvimon.service", QtInfoMsg)

namespace {

const char *levelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "<7>";
    case QtInfoMsg:
        return "<6>";
    case QtWarningMsg:
        return "<4>";
    case QtCriticalMsg:
    case QtFatalMsg:
        break;
    }
    return "<3>";
}

void writeLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString line = JournalLine(type, context.category, message) + u'\n';
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

} // namespace

QString JournalLine(QtMsgType type, const char *category, const QString &message)
{
    QString line = QString::fromLatin1(levelOf(type));
    if (category && qstrcmp(category, "default") != 0) {
        line += QString::fromUtf8(category) + QStringLiteral(": ");
    }
    // journald takes each line of standard error for an entry of its own, the rest unprefixed.
    QString text = message;
    text.replace(u'\n', u' ');
    text.remove(u'\r');
    return line + text;
}

QString JournalError(const QString &text)
{
    return JournalLine(QtCriticalMsg, nullptr,
                       QCoreApplication::applicationName() + QStringLiteral(": ") + text);
}

void InstallJournalLog()
{
    // Each of these says something once per event, never once per cycle: the line's own
    // opening attempts and the bus's replies stay quiet.
    QLoggingCategory::setFilterRules(QStringLiteral("kelvimon.acquisition.info=true\n"
                                                    "kelvimon.project.info=true\n"
                                                    "kelvimon.service.info=true"));
    qInstallMessageHandler(writeLine);
}
