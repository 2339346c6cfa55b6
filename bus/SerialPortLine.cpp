#include "bus/SerialPortLine.h"

#include "bus/PortHold.h"
#include "bus/PortText.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLine, "kelvimon.bus.line", QtWarningMsg)

namespace {
constexpr qint64 BufferSize = 4096;
}

SerialPortLine::SerialPortLine(QObject *parent)
    : SerialLine(parent)
{
    connect(&m_port, &QSerialPort::readyRead, this, &SerialPortLine::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialPortLine::onError);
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
    qCInfo(lcLine) << "opened" << device << "at" << baud;
    return true;
}

void SerialPortLine::close()
{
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
    if (!m_port.isOpen() || m_port.write(bytes) != bytes.size()) {
        return false; // a failure of the device is the port's to report, with its own text
    }
    // Handed to the device now, without blocking, rather than at the event loop's next pass:
    // the reply's time-out is already running.
    (void)m_port.flush();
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
