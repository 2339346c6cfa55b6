#include "bus/SerialPortLine.h"

#include "bus/PortHold.h"
#include "bus/PortIo.h"
#include "bus/PortText.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cmath>

Q_LOGGING_CATEGORY(lcLine, "kelvimon.bus.line", QtWarningMsg)

namespace {
constexpr qint64 BufferSize = 4096;
}

SerialPortLine::SerialPortLine(QObject *parent)
    : SerialLine(parent)
{
    connect(&m_port, &QSerialPort::readyRead, this, &SerialPortLine::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialPortLine::onError);
    m_hold.setSingleShot(true);
    m_hold.setTimerType(Qt::PreciseTimer);
    connect(&m_hold, &QTimer::timeout, this, &SerialPortLine::holdOver);
}

SerialPortLine::~SerialPortLine()
{
    // Destroyed with its owner: nobody is listening for closed() any more.
    blockSignals(true);
    m_port.close();
}

bool SerialPortLine::open(const QString &portText, qint32 baud)
{
    close();
    m_error.clear();
    m_missing = false;
    const QString device = DeviceForPortText(portText);
    if (device.isEmpty()) {
        m_error = tr("no port in \"%1\"").arg(portText);
        m_missing = true;
        return false;
    }
    m_port.setPortName(device);
    const bool configured = m_port.setBaudRate(baud) && m_port.setDataBits(QSerialPort::Data7) &&
                            m_port.setParity(QSerialPort::EvenParity) &&
                            m_port.setStopBits(QSerialPort::OneStop) &&
                            m_port.setFlowControl(QSerialPort::NoFlowControl);
    bool opened = configured && m_port.open(QIODevice::ReadWrite);
    // A run killed on this device left its flags as this open sets them, which a device that
    // does not take the parity asked for refuses ("Invalid argument"): once they differ, the
    // open goes through.
    if (configured && !opened && m_port.error() == QSerialPort::UnsupportedOperationError &&
        platform::UnsettleDevice(device)) {
        opened = m_port.open(QIODevice::ReadWrite);
    }
    if (!opened) {
        m_error = m_port.errorString();
        m_missing = m_port.error() == QSerialPort::DeviceNotFoundError;
        qCInfo(lcLine) << "cannot open" << device << m_error;
        m_port.close();
        return false;
    }
    platform::ShareOpenDevice(m_port);
    m_port.setReadBufferSize(BufferSize);
    // A pseudo-terminal has no modem lines; the line works without them.
    m_port.setDataTerminalReady(true);
    m_port.setRequestToSend(true);
    m_port.clearError();
    m_baud = baud;
    // A reply comes in as many reads as the device makes of it (a pseudo-terminal or a USB
    // converter: a few characters each), and each read is a wake-up of the program. The port
    // reads as its notifier says and offers no way to wait; where it watches the device with a
    // socket notifier, a hold switches that off and reads the device itself. Each switch also
    // costs the event loop a pass, so a hold lasts from one request to the next of a poll cycle.
    // Without such a notifier, nothing is held.
    m_held = false;
    m_readNotifier = nullptr;
    const QList<QSocketNotifier *> notifiers = m_port.findChildren<QSocketNotifier *>();
    for (QSocketNotifier *notifier : notifiers) {
        if (notifier->type() == QSocketNotifier::Read && notifier->isEnabled()) {
            m_readNotifier = notifier;
        }
    }
    qCInfo(lcLine) << "opened" << device << "at" << baud;
    return true;
}

void SerialPortLine::close()
{
    m_hold.stop();
    m_held = false;
    if (!m_port.isOpen()) {
        return;
    }
    m_port.close();
    emit closed();
}

bool SerialPortLine::isOpen() const
{
    return m_port.isOpen();
}

bool SerialPortLine::send(const QByteArray &bytes)
{
    if (!m_port.isOpen()) {
        return false;
    }
    // Bytes the port still holds for the device go first: past them, nothing is written ahead.
    const qint64 now = m_port.bytesToWrite() > 0 ? 0 : platform::WriteNow(m_port, bytes);
    if (now == bytes.size()) {
        return true;
    }
    // A failure of the device is the port's to report, with its own text.
    const QByteArrayView rest = QByteArrayView(bytes).sliced(qMax<qint64>(0, now));
    if (m_port.write(rest.data(), rest.size()) != rest.size()) {
        return false;
    }
    // Handed to the device now, without blocking, rather than at the event loop's next pass.
    (void)m_port.flush();
    return true;
}

void SerialPortLine::clearInput()
{
    m_hold.stop();
    if (!m_port.isOpen()) {
        return;
    }
    if (m_held) {
        // The port's buffer is empty while held; reading it would switch its notifier on.
        m_port.clear(QSerialPort::Input);
        return;
    }
    m_port.readAll();
    m_port.clear(QSerialPort::Input);
}

int SerialPortLine::holdInput(qsizetype chars, int thenMs)
{
    if (!m_readNotifier || !m_port.isOpen() || m_baud <= 0) {
        return 0;
    }
    m_held = true;
    m_readNotifier->setEnabled(false);
    if (chars <= 0) {
        return 0;
    }
    // 7E1: ten bits a character.
    const int ms = int(std::ceil(double(chars) * 10 * 1000 / m_baud)) + qMax(0, thenMs);
    m_hold.start(ms);
    return ms;
}

void SerialPortLine::readHeld()
{
    if (m_held) {
        takeHeld();
    }
}

void SerialPortLine::releaseInput()
{
    m_hold.stop();
    if (!m_held) {
        return;
    }
    m_held = false;
    // What came meanwhile wakes the notifier at once.
    if (m_readNotifier) {
        m_readNotifier->setEnabled(true);
    }
}

void SerialPortLine::holdOver()
{
    if (m_held && !takeHeld() && m_held && !m_hold.isActive()) {
        releaseInput(); // nothing yet: it comes when it comes
    }
}

bool SerialPortLine::takeHeld()
{
    if (!m_port.isOpen()) {
        return false;
    }
    QByteArray bytes;
    if (!platform::ReadNow(m_port, bytes)) {
        // The port's notifier, awake again, finds the failure at the loop's next pass and tells
        // it in its own words.
        releaseInput();
        return false;
    }
    if (bytes.isEmpty()) {
        return false;
    }
    emit received(bytes);
    return true;
}

QString SerialPortLine::errorText() const
{
    return m_error;
}

void SerialPortLine::onReadyRead()
{
    const QByteArray bytes = m_port.readAll();
    if (!bytes.isEmpty()) {
        emit received(bytes);
    }
}

void SerialPortLine::onError(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError:              // no failure of the device
    case QSerialPort::UnsupportedOperationError: // modem lines on a pseudo-terminal
        return;
    default:
        break;
    }
    if (!m_port.isOpen()) {
        return; // failures of open() are reported by open()
    }
    m_error = m_port.errorString();
    // Closed at the first error: a device that went away fails every read from now on, and each
    // failure would be one more warning.
    qCWarning(lcLine).noquote() << "line failed:" << m_error << "- port" << m_port.portName()
                                << "closed";
    m_port.clearError();
    close();
    emit failed(m_error);
}
