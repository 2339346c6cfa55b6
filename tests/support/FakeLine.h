#pragma once

#include "FakeClock.h"
#include "bus/SerialLine.h"

#include <QList>

#include <functional>
#include <optional>

/// An in-process line that a test scripts: each request sent is answered by the responder with
/// pieces of bytes, each arriving a given time after the request was sent. Like a real port,
/// bytes that have arrived but were not yet read are dropped by clearInput().
/// The line keeps its own clock (clock()), and a bus on it times its exchanges on that clock:
/// a silent controller's time-out costs no real time. Something meant to happen during a wait
/// is scheduled on that clock too (`line.clock()->after(30, ...)`), not on a real timer.
/// It holds input as the real port does, at the speed it was opened at (9600 baud until then):
/// what arrives meanwhile is handed over in one piece once the characters asked for have had
/// their time, or when the hold is read; a hold that finds nothing at its end is over.
class FakeLine : public SerialLine
{
    Q_OBJECT
public:
    struct Piece
    {
        int delayMs = 0;
        QByteArray bytes;
    };
    using Pieces = QList<Piece>;
    using Responder = std::function<Pieces(const QByteArray &request)>;

    explicit FakeLine(QObject *parent = nullptr);

    /// Answers every request; none set means silence.
    void setResponder(Responder responder) { m_responder = std::move(responder); }
    /// Requests are taken but never leave the output buffer while set: nothing answers them.
    void setStuckOutput(bool stuck) { m_stuck = stuck; }
    /// Opening fails as a port another program holds refuses.
    void setOpenFails(bool fails) { m_openFails = fails; }
    /// Opening fails as a port that does not exist does.
    void setPortMissing(bool missing) { m_missing = missing; }
    /// What the port listing answers; none means it fails. An empty list by default.
    void setPorts(std::optional<QStringList> ports) { m_ports = std::move(ports); }

    /// Reports a line failure, as a device that went away would.
    void fail(const QString &reason) { emit failed(reason); }

    [[nodiscard]] const QList<QByteArray> &sent() const { return m_sent; }
    /// The line's clock, in milliseconds, at each request.
    [[nodiscard]] const QList<qint64> &sentAt() const { return m_sentAt; }
    [[nodiscard]] qint64 now() const { return m_clock.now(); }
    [[nodiscard]] QString openedPort() const { return m_port; }
    [[nodiscard]] qint32 openedBaud() const { return m_baud; }
    /// How many times bytes were handed over (each a read of a real port).
    [[nodiscard]] int reads() const { return m_reads; }
    /// Input is held now.
    [[nodiscard]] bool held() const { return m_held; }
    [[nodiscard]] bool inputHeld() const override { return m_held; }
    /// How many holds began on a line that was not held.
    [[nodiscard]] int holdsBegun() const { return m_holdsBegun; }
    /// The line's clock at the end of every hold asked for, in order.
    [[nodiscard]] const QList<qint64> &holdsUntil() const { return m_holdsUntil; }

    [[nodiscard]] bool open(const QString &portText, qint32 baud) override;
    void close() override;
    [[nodiscard]] bool isOpen() const override { return m_open; }
    [[nodiscard]] bool send(const QByteArray &bytes) override;
    void clearInput() override;
    int holdInput(qsizetype chars, int thenMs = 0) override;
    void readHeld() override;
    void releaseInput() override;
    [[nodiscard]] QString errorText() const override { return m_error; }
    [[nodiscard]] bool portMissing() const override { return m_missingShown; }
    [[nodiscard]] FakeClock *clock() override { return &m_clock; }
    [[nodiscard]] bool listPorts(QStringList &names) const override;

private:
    struct Pending
    {
        qint64 due;
        QByteArray bytes;
    };
    void deliverDue();
    void schedule();
    bool deliverHeld();

    Responder m_responder;
    QList<QByteArray> m_sent;
    QList<qint64> m_sentAt;
    QList<Pending> m_pending; // in order of arrival
    FakeClock m_clock;
    int m_next = 0; // the clock's event for the first piece due
    bool m_held = false;
    qint64 m_heldUntil = -1; // the end of a timed hold
    QList<qint64> m_holdsUntil;
    int m_holdsBegun = 0;
    int m_reads = 0;
    bool m_open = true;
    bool m_stuck = false;
    bool m_openFails = false;
    bool m_missing = false;
    bool m_missingShown = false; // the last open failed for want of the port
    QString m_error;
    QString m_port;
    qint32 m_baud = 0;
    std::optional<QStringList> m_ports = QStringList();
};
