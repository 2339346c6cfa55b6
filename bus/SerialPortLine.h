#pragma once

#include "bus/SerialLine.h"

#include <QSerialPort>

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
    [[nodiscard]] QString errorText() const override;
    [[nodiscard]] bool portMissing() const override { return m_missing; }

private:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);

    QSerialPort m_port;
    QString m_error;
    bool m_missing = false;
};
