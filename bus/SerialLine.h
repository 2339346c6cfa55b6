#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class BusClock;

/// What the bus needs of a serial line; the real port and the test line both provide it.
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
    /// Drops whatever input is waiting.
    virtual void clearInput() = 0;
    /// Holds input: what arrives is left unread, for fewer wake-ups of the program. The caller
    /// waits for something that cannot be complete before `chars` more characters have crossed
    /// the line, and has no use for it before `thenMs` more: then the line hands over what it
    /// kept and stays held, or, when nothing came, reads bytes as they arrive again. Returns how
    /// long the hold lasts in milliseconds; 0 when the line does not hold (a line may not hold
    /// at all) or holds with no end.
    virtual int holdInput(qsizetype chars, int thenMs = 0)
    {
        Q_UNUSED(chars)
        Q_UNUSED(thenMs)
        return 0;
    }
    /// Hands over at once what a hold kept; the hold goes on.
    virtual void readHeld() {}
    /// Ends a hold: bytes are read as they arrive again, those kept first.
    virtual void releaseInput() {}
    /// Input is held: bytes handed over now were kept by the hold, not read as they came.
    [[nodiscard]] virtual bool inputHeld() const { return false; }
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
    /// Bytes arrived from the line.
    void received(const QByteArray &bytes);
    /// The line failed while open (device gone, I/O error).
    void failed(const QString &reason);
    /// The line was closed.
    void closed();
};
