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
    /// A line that cannot tell at once (a network line connecting) returns true and is then
    /// opening(): opened() or failed() follows from the event loop.
    [[nodiscard]] virtual bool open(const QString &portText, qint32 baud) = 0;
    /// Closes the line; emits closed() when it was open.
    virtual void close() = 0;
    [[nodiscard]] virtual bool isOpen() const = 0;
    /// True from an open() that has not ended yet until opened() or failed().
    [[nodiscard]] virtual bool opening() const { return false; }
    /// Hands `bytes` to the line; false when the line refused them.
    [[nodiscard]] virtual bool send(const QByteArray &bytes) = 0;
    /// Text of the last error.
    [[nodiscard]] virtual QString errorText() const = 0;
    /// The last open() failed because there is no such port (no device of that name, or no
    /// port named in the text), not because the port refused.
    [[nodiscard]] virtual bool portMissing() const { return false; }
    /// Why the far end refused the line, in the operator's words (a server that does not take
    /// the line's settings); empty when nothing refused it.
    [[nodiscard]] virtual QString refusal() const { return {}; }
    /// Added to the reply time-out of every attempt on this line: the time a network adds.
    [[nodiscard]] int replyAllowanceMs() const { return m_replyAllowanceMs; }
    void setReplyAllowanceMs(int ms) { m_replyAllowanceMs = ms; }
    /// The time the line's bytes keep, when it is not real time (a test line's); the bus then
    /// times its exchanges on it.
    [[nodiscard]] virtual BusClock *clock() { return nullptr; }
    /// Appends the names of the ports the system has, in its own order; false when they cannot
    /// be listed. A test line answers from its script.
    [[nodiscard]] virtual bool listPorts(QStringList &names) const;

signals:
    /// An open() that left the line opening() has ended with the line open.
    void opened();
    /// Bytes arrived from the line, as they came.
    void received(const QByteArray &bytes);
    /// The line failed while open (device gone, I/O error, connection ended) or opening (a
    /// connection refused).
    void failed(const QString &reason);
    /// The line was closed.
    void closed();

private:
    int m_replyAllowanceMs = 0;
};
