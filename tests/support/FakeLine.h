#pragma once

#include "FakeClock.h"
#include "bus/SerialLine.h"

#include <QList>

#include <functional>
#include <optional>

/// An in-process line that a test scripts: each request sent is answered by the responder with
/// pieces of bytes, each arriving a given time after the request was sent.
/// The line keeps its own clock (clock()), and a bus on it times its exchanges on that clock:
/// a silent controller's time-out costs no real time. Something meant to happen during a wait
/// is scheduled on that clock too (`line.clock()->after(30, ...)`), not on a real timer.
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

    /// Opening leaves the line opening() until finishOpening(), as a network line connecting.
    void setOpensLater(bool later) { m_later = later; }
    /// Ends the open under way: opened(), or failed() with `refusal` as the far end's words.
    void finishOpening(bool ok, const QString &refusal = {});

    /// Reports a line failure, as a device that went away would.
    void fail(const QString &reason) { emit failed(reason); }

    [[nodiscard]] const QList<QByteArray> &sent() const { return m_sent; }
    /// The line's clock, in milliseconds, at each request.
    [[nodiscard]] const QList<qint64> &sentAt() const { return m_sentAt; }
    [[nodiscard]] qint64 now() const { return m_clock.now(); }
    [[nodiscard]] QString openedPort() const { return m_port; }
    [[nodiscard]] qint32 openedBaud() const { return m_baud; }
    /// The line's clock at the arrival of each piece of bytes, in order.
    [[nodiscard]] const QList<qint64> &receivedAt() const { return m_receivedAt; }

    [[nodiscard]] bool open(const QString &portText, qint32 baud) override;
    void close() override;
    [[nodiscard]] bool isOpen() const override { return m_open; }
    [[nodiscard]] bool opening() const override { return m_opening; }
    [[nodiscard]] QString refusal() const override { return m_refusal; }
    [[nodiscard]] bool send(const QByteArray &bytes) override;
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

    Responder m_responder;
    QList<QByteArray> m_sent;
    QList<qint64> m_sentAt;
    QList<Pending> m_pending; // in order of arrival
    FakeClock m_clock;
    int m_next = 0; // the clock's event for the first piece due
    QList<qint64> m_receivedAt;
    bool m_open = true;
    bool m_stuck = false;
    bool m_openFails = false;
    bool m_later = false;
    bool m_opening = false;
    QString m_refusal;
    bool m_missing = false;
    bool m_missingShown = false; // the last open failed for want of the port
    QString m_error;
    QString m_port;
    qint32 m_baud = 0;
    std::optional<QStringList> m_ports = QStringList();
};
