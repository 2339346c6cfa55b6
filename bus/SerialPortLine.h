#pragma once

#include "bus/SerialLine.h"

#include <QPointer>
#include <QSerialPort>
#include <QTimer>

class QSocketNotifier;

/// The real line: a QSerialPort at 7 data bits, even parity, 1 stop bit, no flow control.
class SerialPortLine : public SerialLine
{
    Q_OBJECT
public:
    explicit SerialPortLine(QObject *parent = nullptr);
    ~SerialPortLine() override;

    [[nodiscard]] bool open(const QString &portText, qint32 baud) override;
    void close() override;
    [[nodiscard]] bool isOpen() const override;
    [[nodiscard]] bool send(const QByteArray &bytes) override;
    void clearInput() override;
    int holdInput(qsizetype chars, int thenMs = 0) override;
    void readHeld() override;
    void releaseInput() override;
    [[nodiscard]] bool inputHeld() const override { return m_held; }
    [[nodiscard]] QString errorText() const override;
    [[nodiscard]] bool portMissing() const override { return m_missing; }

private:
    void onReadyRead();
    void holdOver();
    /// Reads the device past the port and hands over what it got; false when nothing came.
    bool takeHeld();
    void onError(QSerialPort::SerialPortError error);

    QSerialPort m_port;
    QPointer<QSocketNotifier> m_readNotifier; // the port's own, when it has one
    QTimer m_hold;
    bool m_held = false;
    qint32 m_baud = 0;
    QString m_error;
    bool m_missing = false;
};
