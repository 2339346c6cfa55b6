#pragma once

#include "modbustcp/ModbusMirror.h"
#include "modbustcp/ModbusTcpServer.h"

#include <QElapsedTimer>
#include <QObject>

#include <memory>

class Station;

/// The Modbus TCP face of a station: a mirror of its controllers, kept from what the bus reads
/// as it reads it, and the server over the mirror. Nothing it does asks anything of the line.
class StationModbus : public QObject
{
    Q_OBJECT
public:
    explicit StationModbus(Station &station, ModbusTcpLimits limits = {},
                           QObject *parent = nullptr);
    ~StationModbus() override;

    [[nodiscard]] ModbusTcpServer &server() { return *m_server; }
    [[nodiscard]] const ModbusTcpServer &server() const { return *m_server; }
    /// The mirror as a client is answered from it now.
    [[nodiscard]] const ModbusMirror &mirror();

private:
    Station &m_station;
    ModbusMirror m_mirror;
    QElapsedTimer m_clock;
    std::unique_ptr<ModbusTcpServer> m_server;
};
