#pragma once

#include "Sync.h"

#include <QByteArray>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>

#include <optional>

// What the server says to `request` on a connection of its own: everything until it closes or
// the answer is complete (headers and as many bytes as Content-Length says). Empty when the
// server closed the connection without a word.
inline QByteArray exchange(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10000)) {
        return "<no connection>";
    }
    socket.write(request);
    QByteArray got;
    const auto complete = [&] {
        got += socket.readAll();
        const qsizetype end = got.indexOf("\r\n\r\n");
        if (end < 0) {
            return socket.state() != QAbstractSocket::ConnectedState;
        }
        const qsizetype at = got.toLower().indexOf("content-length: ");
        const qsizetype length =
            at < 0 ? 0 : got.mid(at + 16, got.indexOf('\r', at) - at - 16).toLongLong();
        return got.size() >= end + 4 + length || socket.state() != QAbstractSocket::ConnectedState;
    };
    waitUntil(complete, 30000);
    return got;
}

inline int statusOf(const QByteArray &answer)
{
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

inline QByteArray bodyOf(const QByteArray &answer)
{
    const qsizetype end = answer.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : answer.sliced(end + 4);
}

// What `promtool check metrics` says of `metrics` and whether it accepted them; nothing when
// promtool is not installed (Debian package prometheus).
struct PromtoolVerdict
{
    bool accepted = false;
    QByteArray said;
};

inline std::optional<PromtoolVerdict> checkWithPromtool(const QByteArray &metrics)
{
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty()) {
        return std::nullopt;
    }
    QProcess check;
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    if (!check.waitForStarted()) {
        return PromtoolVerdict{false, check.errorString().toUtf8()};
    }
    check.write(metrics);
    check.closeWriteChannel();
    const bool ended = check.waitForFinished(60000);
    const QByteArray said = check.readAllStandardOutput() + check.readAllStandardError();
    return PromtoolVerdict{
        ended && check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0, said};
}
