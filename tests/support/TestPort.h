#pragma once

#include "core/ProfileFile.h"
#include "core/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

// Tests keep off the machine's serial ports: another program may hold one (its error box would
// then hold the test up), and whatever is wired to one must not see our frames.

/// Why `portText` is not a port of the test's own, or empty when it is one: a pseudo-terminal,
/// a path in the temporary folder (a link to a pseudo-terminal, or nothing at all), a network
/// line on this machine's loopback address, or a text with no digit, which names no port number.
inline QString NotATestPort(const QString &portText)
{
    for (const char *scheme : {"tcp://", "rfc2217://"}) {
        if (portText.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) {
            const QString rest = portText.mid(qsizetype(qstrlen(scheme)));
            if (rest.startsWith(QLatin1String("127.0.0.1:"))) {
                return {};
            }
            return QStringLiteral("the program would connect to \"%1\": a test keeps to 127.0.0.1")
                .arg(portText);
        }
    }
    if (QDir::isAbsolutePath(portText)) {
        const QFileInfo info(portText);
        // A link is judged by what it leads to.
        const QString path = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(portText);
        const QStringList own{QStringLiteral("/dev/pts"), QDir::cleanPath(QDir::tempPath()),
                              QFileInfo(QDir::tempPath()).canonicalFilePath()};
        if (std::any_of(own.begin(), own.end(), [&path](const QString &folder) {
                return !folder.isEmpty() && path.startsWith(folder + u'/');
            })) {
            return {};
        }
    } else if (std::none_of(portText.begin(), portText.end(),
                            [](QChar c) { return c.isDigit(); })) {
        return {};
    }
    return QStringLiteral("the program would open \"%1\", which may be a serial device of this "
                          "machine; give it a pseudo-terminal or a path in the test's temporary "
                          "folder")
        .arg(portText);
}

/// The port a run of the program with `arguments` opens, beside the settings file
/// `settingsFile`: the last --port given, else the port the settings name (COM1 when none).
inline QString PortOfRun(const QStringList &arguments, const QString &settingsFile)
{
    QString port;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--")) {
            break;
        }
        // Single-dash words are long options to the program too.
        if ((a == QLatin1String("--port") || a == QLatin1String("-port")) &&
            i + 1 < arguments.size()) {
            port = arguments.at(++i);
        } else if (a.startsWith(QLatin1String("--port="))) {
            port = a.mid(7);
        } else if (a.startsWith(QLatin1String("-port="))) {
            port = a.mid(6);
        }
    }
    if (!port.isEmpty()) {
        return port;
    }
    AcquisitionValues values;
    ReadAcquisitionValues(ProfileFile(settingsFile), values);
    return values.Port;
}
