/*
 * Words failure messages together with their causes.
 */
#include "core/Reason.h"

#include <QFileDevice>

#include <cstring>

QString WithReason(const QString &message, const QString &reason)
{
    return reason.isEmpty() ? message : message + QStringLiteral(": ") + reason;
}

QString FileFailureReason(const QFileDevice &file, int savedErrno)
{
    // The file's own error comes first; errno counts only without one, and 0 gives an empty text.
    if (file.error() != QFileDevice::NoError) {
        return file.errorString();
    }
    return savedErrno != 0 ? QString::fromLocal8Bit(std::strerror(savedErrno)) : QString();
}
