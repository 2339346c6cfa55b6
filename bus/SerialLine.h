#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class BusClock;

/// What the bus needs of a serial line: open, close, send, the bytes that arrive, a failure.
/// The real port and the test line both provide it; it carries no policy of the bus.
class SerialLine : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    /// Closes the line if open, then opens `portText` at `baud` with the fixed 7E1 settings.
    [[nodiscard]] virtual bool open(const QString &portText, qint32 baud) = 0;
    /// Closes the line; emits closed() when it was open.
    virtual void close() = 0;
    [[nodiscard]] virtual bool isOpen() const = 0;
    /// Hands `bytes` to the line; false when the line refused them.
    [[nodiscard]] virtual bool send(const QByteArray &bytes) = 0;
    /// Text of the last error.
    [[nodiscard]] virtual QString errorText() const = 0;
    /// The last open() failed because there is no such port (no device of that name, or no
    /// port named in the text), not because the port refused.
    [[nodiscard]] virtual bool portMissing() const { return false; }
    /// The time the line's bytes keep, when it is not real time (a test line's); the bus then
    /// times its exchanges on it.
    [[nodiscard]] virtual BusClock *clock() { return nullptr; }
    /// Appends the names of the ports the system has, in its own order; false when they cannot
    /// be listed. A test line answers from its script.
    [[nodiscard]] virtual bool listPorts(QStringList &names) const;

signals:
    /// Bytes arrived from the line, as they came.
    void received(const QByteArray &bytes);
    /// The line failed while open (device gone, I/O error).
    void failed(const QString &reason);
    /// The line was closed.
    void closed();
};
