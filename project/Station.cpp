#include "project/Station.h"

#include "acquisition/RegisterGrid.h"
#include "bus/BusMaster.h"
#include "bus/SerialLine.h"
#include "bus/SerialPortLine.h"
#include "bus/SerialPorts.h"
#include "core/ProfileFile.h"
#include "project/ExportCommands.h"
#include "project/ProjectCommands.h"

Station::Station(StationOptions options, QObject *parent)
    : QObject(parent)
    , m_paths(StationPathsFor(options.programPath))
    , m_portOverride(options.portOverride)
    , m_acquisitionOptions(options.acquisition)
    , m_line(options.line ? std::move(options.line) : std::make_unique<SerialPortLine>())
{
    m_bus = std::make_unique<BusMaster>(*m_line, m_table, m_link);
    m_bus->setTimings(options.busTimings);
    m_grid = std::make_unique<RegisterGrid>();
    m_grid->ResetGrid();
}

Station::~Station()
{
    detach();
}

void Station::attach(const StationHosts &hosts)
{
    detach();
    m_acquisition =
        std::make_unique<Acquisition>(*m_bus, m_table, m_link, *m_grid, hosts.chart, hosts.project,
                                      hosts.prompt, m_acquisitionOptions);
    ListenToRows(*m_acquisition, *m_grid, hosts.chart, m_table);
    m_project = std::make_unique<ProjectCommands>(*m_acquisition, *m_bus, m_table, m_link, *m_grid,
                                                  hosts.chart, hosts.project);
    m_output = std::make_unique<ExportCommands>(*m_acquisition, *m_grid, *m_project, hosts.output);
    // As the program is created: "Run" off and disabled, "Scan Red" enabled, timers off.
    m_acquisition->resetButtons(true);
    m_project->SetDefaultProject(m_paths.projectsFolder);
}

void Station::detach()
{
    if (!m_acquisition) {
        return;
    }
    m_bus->stopLine();
    m_output.reset();
    m_project.reset();
    m_acquisition.reset();
    // A station attached again speaks on the line again.
    m_bus->resumeLine();
}

SettingsValues Station::loadSettings()
{
    const ProfileFile file(m_paths.settingsFile);
    SettingsValues values = ReadSettings(file, m_table);
    if (!m_portOverride.isEmpty()) {
        values.Port = m_portOverride;
    }
    // A speed the list does not offer is no choice at all: the line opens at its default.
    if (!SpeedList().contains(values.Baud)) {
        values.Baud.clear();
    }
    if (m_acquisition) {
        m_acquisition->setSettings(values);
    }
    return values;
}

QString Station::saveSettings(const QRect &outer, const QList<WindowPlace> &windows)
{
    SettingsValues values;
    if (m_acquisition) {
        static_cast<AcquisitionValues &>(values) = m_acquisition->settings();
    }
    values.Top = outer.top();
    values.Left = outer.left();
    values.Width = outer.width();
    values.Height = outer.height();
    ProfileFile file(m_paths.settingsFile);
    return WriteSettings(file, values, windows, m_table);
}
