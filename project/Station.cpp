#include "project/Station.h"

#include "acquisition/RegisterGrid.h"
#include "bus/BusMaster.h"
#include "bus/PortLine.h"
#include "bus/SerialLine.h"
#include "bus/SerialPorts.h"
#include "core/ProfileFile.h"
#include "core/Prompt.h"
#include "core/Reason.h"
#include "project/ExportCommands.h"
#include "project/FolderSync.h"
#include "project/GridFile.h"
#include "project/Journal.h"
#include "project/Log.h"
#include "project/ProjectCommands.h"
#include "project/Recovery.h"

#include <QDateTime>
#include <QFileInfo>

// The acquisition's prompt: what it tells goes through the station (Station::tell).
class Station::Teller : public Prompt
{
public:
    explicit Teller(Station &station)
        : m_station(station)
    {}
    void showError(const QString &text) override { m_station.tell(text, true); }
    void showMessage(const QString &text) override { m_station.tell(text, false); }

private:
    Station &m_station;
};

bool IsPseudoTerminal(const QString &port)
{
    // A link (a simulator's, socat's) counts as what it leads to.
    const QString device = QFileInfo(port).canonicalFilePath();
    return (device.isEmpty() ? port : device).startsWith(QLatin1String("/dev/pts/"));
}

Station::Station(StationOptions options, QObject *parent)
    : QObject(parent)
    , m_paths(StationPathsFor(options.programPath))
    , m_portOverride(options.portOverride)
    , m_acquisitionOptions(options.acquisition)
    , m_line(options.line ? std::move(options.line) : std::make_unique<PortLine>())
{
    m_teller = std::make_unique<Teller>(*this);
    m_bus = std::make_unique<BusMaster>(*m_line, m_table, m_link);
    m_bus->setTimings(options.busTimings);
    connect(m_bus.get(), &BusMaster::outcomeCounted, this,
            [this](int address, LinkOutcome outcome, int answerMs, bool apart) {
                m_health.count(address, outcome, answerMs, apart,
                               QDateTime::currentMSecsSinceEpoch());
            });
    connect(m_bus.get(), &BusMaster::linkStateReset, this, [this] { m_health.reset(); });
    m_grid = std::make_unique<RegisterGrid>();
    m_grid->ResetGrid();
    m_journal = std::make_unique<Journal>(journalFileName(),
                                          [this](const QString &text) { tellLater(text, true); });
}

Station::~Station()
{
    // Left to themselves the members would go in reverse order of declaration, the journal first.
    // Detaching here takes down the acquisition and the commands while the journal their signals
    // lead to still exists.
    detach();
}

void Station::attach(const StationHosts &hosts)
{
    detach();
    m_acquisition =
        std::make_unique<Acquisition>(*m_bus, m_table, m_link, m_health, *m_grid, hosts.chart,
                                      hosts.project, *m_teller, m_acquisitionOptions);
    ListenToRows(*m_acquisition, *m_grid, hosts.chart, m_table);
    // After the grid's listener, which has numbered the row by then.
    connect(m_acquisition.get(), &Acquisition::rowStored, this, &Station::journalRow);
    m_projectHost = &hosts.project;
    m_prompt = &hosts.prompt;
    m_project = std::make_unique<ProjectCommands>(*m_acquisition, *m_bus, m_table, m_link, *m_grid,
                                                  hosts.chart, hosts.project, m_paths.settingsFile);
    connect(m_project.get(), &ProjectCommands::notice, this,
            [this](const QString &text) { tellLater(text, false); });
    connect(m_project.get(), &ProjectCommands::projectBegun, this, &Station::journalProjectBegun);
    // An opened project's counters go on from its file; no controller's own were kept there.
    connect(m_project.get(), &ProjectCommands::projectBegun, this, [this] { m_health.reset(); });
    connect(m_project.get(), &ProjectCommands::saved, this, &Station::journalSaved);
    // Rows the operator chose not to save must not come back at the next start.
    connect(m_project.get(), &ProjectCommands::discarded, this,
            [this] { m_journal->discardCurrent(); });
    m_output = std::make_unique<ExportCommands>(*m_acquisition, *m_grid, *m_project, hosts.output);
    // As the program is created: "Run" off and disabled, "Scan Red" enabled, timers off.
    m_acquisition->resetButtons(true);
    m_project->SetDefaultProject(m_paths.projectsFolder);
}

void Station::detach()
{
    // The acquisition stands for the whole attached set, so a second detach, or the one that opens
    // a first attach(), ends here.
    if (!m_acquisition) {
        return;
    }
    // The line stops before the objects that work through the bus are destroyed; they then go in
    // reverse order of building, since the commands refer to the acquisition and the export to
    // both.
    m_bus->stopLine();
    m_output.reset();
    m_project.reset();
    m_acquisition.reset();
    // From here controllerAddresses() returns an empty list, and texts still queued by tellLater()
    // are dropped.
    m_projectHost = nullptr;
    m_prompt = nullptr;
    // A station attached again speaks on the line again.
    m_bus->resumeLine();
}

void Station::start(StationFace &face)
{
    // Before the project is named: a recovered project may have carried the default name.
    recoverJournal();
    emit journalRecovered();
    m_projectHost->setMainCaption(MainCaption(m_project->projectFileName()));
    const SettingsValues values = loadSettings();
    face.placeMainWindow(values);
    // What the start tells waits for the loop, so that it comes over the window shown; a
    // failure that a command told meanwhile (the scan of --scan opening the port again) is
    // told once.
    m_holding = true;
    QStringList ports;
    ListSerialPorts(*m_line, ports, *m_teller);
    face.showSettings(ports, m_acquisition->settings());
    (void)m_acquisition->OpenSerialPort();
    m_bus->ResetLinkState();
    m_grid->ResetGrid();
    m_bus->darkenLeds();
    const QString sound = m_paths.soundFile;
    const QString why = face.loadAlarmSound(sound);
    if (!why.isEmpty()) {
        m_teller->showError(WithReason(QStringLiteral("Cannot open file ") + sound, why));
    }
    m_holding = false;
    if (!m_held.isEmpty()) {
        QMetaObject::invokeMethod(this, &Station::tellHeld, Qt::QueuedConnection);
    }
    if (why.isEmpty()) {
        m_projectHost->RefreshStatus();
    }
}

void Station::tell(const QString &text, bool error)
{
    if (m_holding) {
        m_held.append({text, error});
        return;
    }
    if (!m_prompt) {
        return;
    }
    if (error) {
        if (!m_held.isEmpty()) {
            m_toldMeanwhile << text;
        }
        m_prompt->showError(text);
    } else {
        m_prompt->showMessage(text);
    }
}

void Station::tellHeld()
{
    const QList<std::pair<QString, bool>> held = std::exchange(m_held, {});
    const QStringList told = std::exchange(m_toldMeanwhile, {});
    for (const auto &[text, error] : held) {
        if (m_prompt && !(error && told.contains(text))) {
            error ? m_prompt->showError(text) : m_prompt->showMessage(text);
        }
    }
}

QStringList Station::shutdown(StationFace &face)
{
    QStringList errors;
    m_acquisition->endScan();
    if (m_acquisition->running()) {
        m_acquisition->stop();
    }
    m_bus->stopLine();
    face.closeModalBoxes();
    // What the acquisition stored must survive the system ending the program.
    if (const QString error = m_project->saveUnattended(); !error.isEmpty()) {
        errors << error;
    }
    if (const QString error = saveSettings(face.mainOuterPlace(), m_projectHost->windowPlaces());
        !error.isEmpty()) {
        errors << error;
    }
    return errors;
}

SettingsValues Station::loadSettings()
{
    const ProfileFile file(m_paths.settingsFile);
    SettingsValues values = ReadSettings(file, m_table);
    m_filePort = values.Port;
    if (!file.readError().isEmpty()) {
        // Running on the defaults where the file said otherwise must not go unseen; the file
        // stays as it is.
        qCWarning(lcProject).noquote() << file.readError();
        tellLater(file.readError(), true);
    }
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
    if (values.Port == m_portOverride && IsPseudoTerminal(m_portOverride)) {
        values.Port = m_filePort;
    }
    values.Top = outer.top();
    values.Left = outer.left();
    values.Width = outer.width();
    values.Height = outer.height();
    ProfileFile file(m_paths.settingsFile);
    const QString error = WriteSettings(file, values, windows, m_table);
    // Written at exit: unsynced, a power cut soon after brings the old file back.
    if (error.isEmpty() && !platform::SyncFolder(QFileInfo(m_paths.settingsFile).absolutePath())) {
        qCWarning(lcProject).noquote()
            << "cannot make the folder of" << m_paths.settingsFile << "durable";
    }
    return error;
}

QList<int> Station::controllerAddresses() const
{
    QList<int> addresses;
    if (!m_projectHost) {
        return addresses;
    }
    for (const ControllerRef &window : m_projectHost->controllerWindows()) {
        const int a = window.alive() ? AddressOfCaption(window.view()->gbNameCaption()) : NoValue;
        // The first window with an address decides its position: windows with addresses 3, 1 and 3
        // give 3, 1.
        if (IsBusAddress(a) && !addresses.contains(a)) {
            addresses.append(a);
        }
    }
    return addresses;
}

QString Station::journalFileName() const
{
    return WithExtension(m_paths.settingsFile, QStringLiteral(".journal"));
}

JournalSettings Station::journalSettings() const
{
    // Needs an attached station, as both the acquisition and the project host are used untested.
    // The callers, journalRow() and journalSaved(), run from signals connected in attach().
    JournalSettings settings;
    static_cast<AcquisitionValues &>(settings.values) = m_acquisition->settings();
    settings.values.Counters = m_link;
    // What a save would write: the entry of each window, placed where the window is.
    for (const WindowPlace &w : m_projectHost->windowPlaces()) {
        const int i = EntryOfAddress(m_table, w.address);
        // A window whose address has no entry in the table is left out.
        if (i < 0) {
            continue;
        }
        JournalController &c = settings.controllers.emplace_back(JournalController{i, m_table[i]});
        c.entry.Top = w.topLeft.y();
        c.entry.Left = w.topLeft.x();
    }
    return settings;
}

void Station::journalRow(const Row &row)
{
    // Only its instant waits in the grid's pending row, for the next to overwrite.
    if (row.isEmpty()) {
        return;
    }
    // The heading row and the pending row are not counted: with 5 grid rows, the row just stored
    // is number 3.
    const int number = m_grid->rowCount() - 2;
    // The signal promises a row on the disk, so it goes out only when the journal reports success.
    if (m_journal->append(number, row, journalSettings())) {
        emit rowJournaled(number, row);
    }
}

void Station::journalSaved(const QString &fileName)
{
    m_journal->saved(fileName, m_grid->rowCount() - 2, journalSettings());
}

void Station::journalProjectBegun(const QString &fileName)
{
    // A count of 0 and -1 differ: 0 is a grid file on the disk without rows yet, -1 a project with
    // no grid file at all.
    const bool onDisk = QFileInfo::exists(GridFileOf(fileName));
    m_journal->beginProject(fileName, onDisk ? m_grid->rowCount() - 2 : -1);
}

void Station::tellLater(const QString &text, bool error)
{
    // The prompt is looked up when the call runs, not when it is queued, so the text goes to
    // whoever is attached by then. With `this` as context, Qt discards the call if the station is
    // destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, text, error] {
            if (!m_prompt) {
                return;
            }
            if (error) {
                m_prompt->showError(text);
            } else {
                m_prompt->showMessage(text);
            }
        },
        Qt::QueuedConnection);
}

QStringList Station::recoverJournal()
{
    QStringList told;
    bool saved = false;
    for (const JournalProject &project : m_journal->pending()) {
        const Recovered r = RecoverProject(project, m_grid->textMeasure());
        if (!r.error.isEmpty()) {
            // Its rows stay in the journal for the next start.
            qCWarning(lcProject).noquote()
                << "cannot recover the rows of" << project.path << "from the journal:" << r.error;
            const QString text = QStringLiteral("No se pudieron recuperar las filas de %1: %2")
                                     .arg(project.path, r.error);
            tellLater(text, true);
            told << text;
            continue;
        }
        // Forgotten only after the recovery succeeded; a run that ends between the two still finds
        // the rows in the journal.
        m_journal->forget(project.id);
        saved = true;
        qCWarning(lcProject).noquote()
            << "recovered" << r.rows << "rows of" << r.path << "from the journal";
        const QString text =
            QStringLiteral("Se recuperaron %1 filas de %2").arg(r.rows).arg(r.path);
        tellLater(text, false);
        told << text;
    }
    // The recovered project may carry the default name that was current.
    if (saved && m_project) {
        m_project->SetDefaultProject(m_paths.projectsFolder);
    }
    return told;
}
