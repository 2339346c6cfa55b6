/*
 * Carries bytes between a terminal descriptor and Qt signals, and supplies the clock, alarm and
 * signal handling around them. A port comes from one of two factories, which open and configure
 * the descriptor before the constructor puts a notifier on it; from then on input is drained on
 * each activation and emitted with a single time stamp. That stamp, the alarm's deadlines and
 * monotonicUs() share one monotonic clock, so they can be compared and added. The alarm uses
 * timerfd on Linux and a millisecond QTimer elsewhere. Termination signals reach the event loop
 * through a pipe, because a signal handler may not call Qt.
 */
#include "tools/sim/platform/Platform.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#include <sys/timerfd.h>
#endif

namespace platform {

namespace {

// Reads errno, so call it straight after the failing call and before any close(), which could
// overwrite the value.
QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

// Exact matches only: 14400, for example, returns false and leaves speed untouched.
bool speedOf(qint32 baud, speed_t &speed)
{
    static const struct
    {
        qint32 baud;
        speed_t speed;
    } speeds[] = {
        {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
        {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
    };
    for (const auto &s : speeds) {
        if (s.baud == baud) {
            speed = s.speed;
            return true;
        }
    }
    return false;
}

// Knows more speeds than speedOf(), since a client may choose one the simulator would not open a
// device with. A speed outside the table gives 0.
qint32 baudOf(speed_t speed)
{
    static const struct
    {
        speed_t speed;
        qint32 baud;
    } speeds[] = {
        {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},     {B150, 150},
        {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},   {B1800, 1800},
        {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200}, {B38400, 38400},
        {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
    };
    for (const auto &s : speeds) {
        if (s.speed == speed) {
            return s.baud;
        }
    }
    return 0;
}

bool setLine(int fd, speed_t speed, QString &error)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        error = systemError("tcgetattr");
        return false;
    }
    // Raw from the start: a line discipline that echoed would send the requests straight back.
    cfmakeraw(&t);
    // cfmakeraw() has just chosen eight bits without parity. The size is a multi-bit field, so it
    // must be cleared before CS7 is set, or the old bits would mix in. With PARODD cleared, PARENB
    // below means even parity.
    t.c_cflag &= ~(CSIZE | CSTOPB | PARODD | CRTSCTS);
    // CLOCAL ignores the modem control lines, so a cable without carrier detect still works; CREAD
    // switches the receiver on.
    t.c_cflag |= CS7 | PARENB | CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        error = systemError("tcsetattr");
        return false;
    }
    return true;
}

// Adds the flag to those already set instead of replacing them. onReadable() depends on it: its
// loop ends when a read reports EAGAIN, where a blocking descriptor would stall the event loop.
bool setNonBlocking(int fd, QString &error)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = systemError("fcntl");
        return false;
    }
    return true;
}

// Read end, then write end; -1 means quitOnTerminationSignals() has not made the pipe yet.
int quitPipe[2] = {-1, -1};

// Runs in signal context, where write() is among the few calls allowed. The byte's arrival is the
// message; its value is not looked at.
void onQuitSignal(int)
{
    const char byte = 'q';
    [[maybe_unused]] const ssize_t n = ::write(quitPipe[1], &byte, 1);
}

} // namespace

// The starting point is arbitrary, so only differences mean anything. Nanoseconds are cut off, not
// rounded: 3 s and 250000999 ns give 3250000.
qint64 monotonicUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Takes over both descriptors and closes them in the destructor; keepFd is -1 for a device.
SimPort::SimPort(int fd, int keepFd, QString path)
    : m_fd(fd)
    , m_keepFd(keepFd)
    , m_path(std::move(path))
{
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SimPort::onReadable);
    m_resume.setSingleShot(true);
    // How long onReadable() leaves the notifier off after a read error before trying again.
    m_resume.setInterval(100);
    connect(&m_resume, &QTimer::timeout, this, [this] { m_notifier->setEnabled(true); });
}

SimPort::~SimPort()
{
    // Must go before the descriptor is closed. Left to QObject's child cleanup it would outlive
    // the close and watch a number the system may already have reused.
    delete m_notifier;
    ::close(m_fd);
    if (m_keepFd >= 0) {
        ::close(m_keepFd);
    }
}

std::unique_ptr<SimPort> SimPort::createPty(QString &error)
{
    // O_NOCTTY keeps the terminal from becoming the process's controlling terminal, which could
    // send it signals such as SIGHUP.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        error = systemError("posix_openpt");
        return nullptr;
    }
    const char *name = nullptr;
    // The slave cannot be opened until it has been granted and unlocked, hence the order.
    if (grantpt(master) != 0 || unlockpt(master) != 0 || (name = ptsname(master)) == nullptr) {
        error = systemError("grantpt/unlockpt/ptsname");
        ::close(master);
        return nullptr;
    }
    const QString path = QString::fromLocal8Bit(name);
    // Held for the simulator's life: with no slave open, the master reads EIO (and polls as
    // readable) every time the client closes, and a notifier on it would spin.
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        error = systemError("open pty slave");
        ::close(master);
        return nullptr;
    }
    // 9600 is only a starting value: a pseudo-terminal does not pace its bytes, and the client may
    // set another speed, which clientSettings() then reports. Only the master needs to be
    // non-blocking, as nothing here reads the slave.
    if (!setLine(slave, B9600, error) || !setNonBlocking(master, error)) {
        ::close(slave);
        ::close(master);
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique.
    return std::unique_ptr<SimPort>(new SimPort(master, slave, path));
}

std::unique_ptr<SimPort> SimPort::openDevice(const QString &path, qint32 baud, QString &error)
{
    speed_t speed{};
    // Checked before opening, so an unsupported speed leaves the device untouched.
    if (!speedOf(baud, speed)) {
        error = QStringLiteral("%1 baud is not a standard speed of a serial device").arg(baud);
        return nullptr;
    }
    // O_NONBLOCK also stops open() itself from waiting for a carrier, since CLOCAL is not set
    // until setLine().
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = systemError("open");
        return nullptr;
    }
    if (!setLine(fd, speed, error)) {
        ::close(fd);
        return nullptr;
    }
    // Drops whatever was queued before the settings changed, such as half a request received at
    // another speed.
    tcflush(fd, TCIOFLUSH);
    return std::unique_ptr<SimPort>(new SimPort(fd, -1, path));
}

// Continues after partial writes. If 600 of 1000 bytes fit and the next call reports a full
// buffer, it returns false: the 600 are sent, the other 400 are lost and nothing is retried.
bool SimPort::write(QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false; // full (no client reading) or gone: a line just loses such bytes
        }
    }
    return true;
}

std::optional<LineSettings> SimPort::clientSettings() const
{
    termios t{};
    // The slave end is the client's: its termios is what the client asked for.
    if (m_keepFd < 0 || tcgetattr(m_keepFd, &t) != 0) {
        return std::nullopt;
    }
    LineSettings s;
    s.baud = baudOf(cfgetospeed(&t));
    s.stopBits = (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
    if ((t.c_cflag & CSIZE) == CS8 && (t.c_cflag & PARENB) == 0) {
        // Linux keeps a pseudo-terminal at eight bits without parity whatever the client asks
        // for: only odd, mark and space parity leave a trace.
        s.dataBits = 0;
        // Even and no parity look alike here, hence '?'. A client asking for 9600 7E1 reads as
        // 9600, 0, '?', 1, and agreesWith() skips the two unknowns.
        s.parity = (t.c_cflag & PARODD) != 0 ? 'O' : '?';
#ifdef CMSPAR
        // With CMSPAR the odd bit changes meaning: set is mark, clear is space. So this has to
        // override the 'O' or '?' chosen above.
        if ((t.c_cflag & CMSPAR) != 0) {
            s.parity = (t.c_cflag & PARODD) != 0 ? 'M' : 'S';
        }
#endif
        return s;
    }
    switch (t.c_cflag & CSIZE) {
    case CS5:
        s.dataBits = 5;
        break;
    case CS6:
        s.dataBits = 6;
        break;
    case CS7:
        s.dataBits = 7;
        break;
    default:
        s.dataBits = 8;
        break;
    }
    s.parity = (t.c_cflag & PARENB) == 0 ? 'N' : (t.c_cflag & PARODD) != 0 ? 'O' : 'E';
#ifdef CMSPAR
    if ((t.c_cflag & PARENB) != 0 && (t.c_cflag & CMSPAR) != 0) {
        s.parity = (t.c_cflag & PARODD) != 0 ? 'M' : 'S';
    }
#endif
    return s;
}

// Drains the descriptor and emits everything as one block, stamped after the last read. Bytes
// collected before an error are still delivered.
void SimPort::onReadable()
{
    char buffer[512];
    QByteArray bytes;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of file or a real error would keep the descriptor readable and the notifier firing
        // without pause, so it is switched off until m_resume fires. EAGAIN just means that the
        // input is used up.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            m_notifier->setEnabled(false);
            m_resume.start();
        }
        break;
    }
    if (!bytes.isEmpty()) {
        emit received(bytes, monotonicUs());
    }
}

#ifdef __linux__

PreciseAlarm::PreciseAlarm(QObject *parent)
    : QObject(parent)
{
    m_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0) {
        qFatal("timerfd_create: %s", std::strerror(errno));
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        quint64 expirations = 0;
        // The read clears the expiry; without it the descriptor would stay readable and fire
        // again. If the timer was re-armed or cancelled after the notifier woke, the non-blocking
        // read finds no expiry and nothing is emitted.
        if (::read(m_fd, &expirations, sizeof expirations) == sizeof expirations) {
            emit fired();
        }
    });
}

PreciseAlarm::~PreciseAlarm()
{
    delete m_notifier;
    ::close(m_fd);
}

// The deadline is absolute, so one already past expires at once. The interval stays zero, which
// makes it one-shot. For example, 3250000 becomes 3 s and 250000000 ns.
void PreciseAlarm::armAt(qint64 atUs)
{
    itimerspec when{};
    // An absolute time of zero would disarm the timer instead of firing it.
    const qint64 at = qMax<qint64>(atUs, 1);
    when.it_value.tv_sec = time_t(at / 1000000);
    when.it_value.tv_nsec = long(at % 1000000) * 1000;
    timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &when, nullptr);
}

void PreciseAlarm::cancel()
{
    // An all-zero time disarms the timer.
    itimerspec when{};
    timerfd_settime(m_fd, 0, &when, nullptr);
}

void quitWithParent()
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
}

#else

// Without timerfd: a precise event-loop timer, which rounds to whole milliseconds.
PreciseAlarm::PreciseAlarm(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &PreciseAlarm::fired);
}

PreciseAlarm::~PreciseAlarm() = default;

void PreciseAlarm::armAt(qint64 atUs)
{
    const qint64 waitUs = qMax<qint64>(0, atUs - monotonicUs());
    // Rounds up so that the alarm is not early: 1200 µs waits 2 ms. A past deadline gives 0, which
    // fires on the next pass of the event loop.
    m_timer->start(int((waitUs + 999) / 1000));
}

void PreciseAlarm::cancel()
{
    m_timer->stop();
}

void quitWithParent() {}

#endif

// Needs a QCoreApplication, which becomes the notifier's parent. A second call returns at once,
// and if the pipe cannot be made the signals keep their previous handling.
void quitOnTerminationSignals()
{
    if (quitPipe[0] >= 0 || pipe(quitPipe) != 0) {
        return;
    }
    // Keeps both ends out of any program this process might start.
    fcntl(quitPipe[0], F_SETFD, FD_CLOEXEC);
    fcntl(quitPipe[1], F_SETFD, FD_CLOEXEC);
    auto *notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(quitPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action
    {
    };
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // Installed last, when the pipe and its reader are already in place for the handler.
    for (int s : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(s, &action, nullptr);
    }
}

} // namespace platform
