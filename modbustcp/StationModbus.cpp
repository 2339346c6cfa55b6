#include "modbustcp/StationModbus.h"

#include "bus/BusMaster.h"
#include "project/ProjectCommands.h"
#include "project/Station.h"

StationModbus::StationModbus(Station &station, ModbusTcpLimits limits, QObject *parent)
    : QObject(parent)
    , m_station(station)
{
    m_clock.start();
    m_server =
        std::make_unique<ModbusTcpServer>([this]() -> const ModbusMirror & { return mirror(); },
                                          [this] { return m_clock.elapsed(); }, limits);
    if (!m_station.attached()) {
        return;
    }
    BusMaster &bus = m_station.bus();
    // Every transaction ends here, a poll's, a scan's or the Set button's: the table then holds
    // what the controller answered, or NoValue where it failed, which the mirror passes over.
    connect(&bus, &BusMaster::refreshStatus, this,
            [this] { m_mirror.takeReadings(m_station.table()); });
    connect(&bus, &BusMaster::outcomeCounted, this,
            [this](int address, LinkOutcome outcome, int, bool) {
                if (outcome == LinkOutcome::Ok) {
                    m_mirror.answered(address, m_clock.elapsed());
                }
            });
    connect(&m_station.project(), &ProjectCommands::projectBegun, this,
            [this] { m_mirror.clearReadings(); });
}

StationModbus::~StationModbus() = default;

const ModbusMirror &StationModbus::mirror()
{
    // Which controllers the station lists, and whether each answers, are the station's state as
    // it stands: taken at each answer, never copied ahead.
    m_mirror.setListed(m_station.controllerAddresses(), m_station.table());
    return m_mirror;
}
