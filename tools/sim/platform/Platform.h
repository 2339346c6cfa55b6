#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class QSocketNotifier;

/// What the simulator needs of the operating system; the rest of it makes no system calls.
namespace platform {

/// Microseconds on the monotonic clock that stamps received bytes and arms alarms.
[[nodiscard]] qint64 monotonicUs();

/// Speed and character framing of a line, as far as they can be seen.
struct LineSettings
{
    qint32 baud = 9600; // 0: a speed with no standard number
    int dataBits = 7;   // 0: not to be seen
    char parity = 'E';  // 'N', 'E', 'O', 'M', 'S'; '?': not to be seen
    int stopBits = 1;

    /// Every setting both can see is the same.
    [[nodiscard]] bool agreesWith(const LineSettings &o) const
    {
        return baud == o.baud && stopBits == o.stopBits &&
               (dataBits == 0 || o.dataBits == 0 || dataBits == o.dataBits) &&
               (parity == '?' || o.parity == '?' || parity == o.parity);
    }
};

/// The simulator's end of the line: a pseudo-terminal it made, or an existing serial device.
class SimPort : public QObject
{
    Q_OBJECT
public:
    ~SimPort() override;

    /// A new pseudo-terminal in raw mode; path() is the device a client opens.
    static std::unique_ptr<SimPort> createPty(QString &error);
    /// An existing serial device at `baud`, 7 data bits, even parity, 1 stop bit, raw.
    static std::unique_ptr<SimPort> openDevice(const QString &path, qint32 baud, QString &error);

    [[nodiscard]] QString path() const { return m_path; }
    /// True for a pseudo-terminal, where written bytes arrive at once instead of at line speed.
    [[nodiscard]] bool isPty() const { return m_keepFd >= 0; }
    /// Writes what the line takes now; false when bytes had to be dropped.
    bool write(QByteArrayView bytes);
    /// What the client has set on its end of a pseudo-terminal, where nothing on the line itself
    /// enforces it; none on a device, whose settings the simulator set itself.
    [[nodiscard]] std::optional<LineSettings> clientSettings() const;

signals:
    /// Bytes from the client, stamped with monotonicUs() when they were read.
    void received(const QByteArray &bytes, qint64 atUs);

private:
    SimPort(int fd, int keepFd, QString path);
    void onReadable();

    int m_fd = -1;
    int m_keepFd = -1; // a pty's own slave descriptor, held so the master never sees a hang-up
    QString m_path;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_resume; // after a read error the notifier rests instead of firing in a loop
};

/// A one-shot alarm on the monotonic clock, finer than the event loop's millisecond timers.
class PreciseAlarm : public QObject
{
    Q_OBJECT
public:
    explicit PreciseAlarm(QObject *parent = nullptr);
    ~PreciseAlarm() override;

    /// Fires once at `atUs` (monotonicUs()), at once when that has passed; replaces any earlier.
    void armAt(qint64 atUs);
    void cancel();

signals:
    void fired();

private:
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_timer = nullptr; // where the system has no finer timer
};

/// SIGTERM, SIGINT and SIGHUP end the event loop so that the caller can clean up.
void quitOnTerminationSignals();
/// The process receives SIGTERM when its parent ends (no effect where unsupported).
void quitWithParent();

} // namespace platform
