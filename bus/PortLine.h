#pragma once

#include "bus/NetworkLine.h"
#include "bus/SerialPortLine.h"

/// The program's line: the local serial port or the serial device server that the port text
/// names, chosen at every open(). The bus and the station keep this one object whichever it is.
class PortLine : public SerialLine
{
    Q_OBJECT
public:
    explicit PortLine(QObject *parent = nullptr);

    [[nodiscard]] bool open(const QString &portText, qint32 baud) override;
    void close() override;
    [[nodiscard]] bool isOpen() const override { return m_current->isOpen(); }
    [[nodiscard]] bool opening() const override { return m_current->opening(); }
    [[nodiscard]] bool send(const QByteArray &bytes) override { return m_current->send(bytes); }
    [[nodiscard]] QString errorText() const override { return m_current->errorText(); }
    [[nodiscard]] bool portMissing() const override { return m_current->portMissing(); }
    [[nodiscard]] QString refusal() const override { return m_current->refusal(); }
    [[nodiscard]] bool listPorts(QStringList &names) const override
    {
        return m_serial.listPorts(names);
    }

    [[nodiscard]] NetworkLine &network() { return m_network; }

private:
    SerialPortLine m_serial;
    NetworkLine m_network;
    SerialLine *m_current = &m_serial;
};
