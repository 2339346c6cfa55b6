#pragma once

#include "acquisition/Acquisition.h"
#include "bus/BusClock.h"
#include "bus/SerialLine.h"
#include "core/ControllerTable.h"
#include "core/Settings.h"
#include "project/StationPaths.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <memory>
#include <utility>

class BusMaster;
class Chart;
class ExportCommands;
class Journal;
struct JournalSettings;
class OutputHost;
class ProjectCommands;
class ProjectHost;
class Prompt;
class RegisterGrid;

/// True for a Unix pseudo-terminal's device ("/dev/pts/N") or a link to one.
[[nodiscard]] bool IsPseudoTerminal(const QString &port);

/// What is fixed when a station is built.
struct StationOptions
{
    /// The program; where the settings file, the projects folder and the alarm sound live
    /// follows from it (StationPathsFor).
    QString programPath;
    /// The line to use; the port or the network line the port text names when none is given.
    std::unique_ptr<SerialLine> line;
    /// A port for this run in place of the saved one; the settings then keep it, unless it is a
    /// pseudo-terminal, which is another program's terminal by the next start.
    QString portOverride;
    BusTimings busTimings;
    AcquisitionOptions acquisition;
};

/// Who the station reports to and asks: the main window, or a stand-in when there is none.
struct StationHosts
{
    ProjectHost &project;
    OutputHost &output;
    Chart &chart;
    Prompt &prompt;
};

/// What starting and stopping a station need of the window it runs in; the main window is one.
class StationFace
{
public:
    virtual ~StationFace() = default;
    /// Takes the outer place and size the settings file keeps, as far as they are allowed.
    virtual void placeMainWindow(const SettingsValues &values) = 0;
    /// The settings dialog offers `ports` and the speeds, and shows `values`.
    virtual void showSettings(const QStringList &ports, const AcquisitionValues &values) = 0;
    /// Loads the alarm sound; why it cannot be played, or empty.
    [[nodiscard]] virtual QString loadAlarmSound(const QString &path) = 0;
    /// The main window's outer place and size, as the settings file keeps them.
    [[nodiscard]] virtual QRect mainOuterPlace() const = 0;
    /// Closes every modal box: nobody may be there to answer it.
    virtual void closeModalBoxes() = 0;
};

/// Everything below the windows: the controller table, the link state, the line and its bus,
/// the register grid, the acquisition, the project and export commands and the journal of the
/// stored rows. The windows implement the host interfaces and observe it; `--export` runs one
/// with no window at all, and its journal is never touched.
class Station : public QObject
{
    Q_OBJECT
public:
    explicit Station(StationOptions options, QObject *parent = nullptr);
    ~Station() override;

    /// Builds the acquisition and the commands over `hosts`, which must outlive them or be
    /// detached first. The project starts as the default one.
    void attach(const StationHosts &hosts);
    /// Stops the line and destroys what attach() built.
    void detach();
    [[nodiscard]] bool attached() const { return m_acquisition != nullptr; }

    [[nodiscard]] ControllerTable &table() { return m_table; }
    [[nodiscard]] const ControllerTable &table() const { return m_table; }
    [[nodiscard]] LinkState &link() { return m_link; }
    [[nodiscard]] const LinkState &link() const { return m_link; }
    /// Each address's counters beside the line's, reset with them.
    [[nodiscard]] const LinkHealth &linkHealth() const { return m_health; }
    [[nodiscard]] SerialLine &line() { return *m_line; }
    [[nodiscard]] const SerialLine &line() const { return *m_line; }
    [[nodiscard]] BusMaster &bus() { return *m_bus; }
    [[nodiscard]] RegisterGrid &grid() { return *m_grid; }
    [[nodiscard]] Acquisition &acquisition() { return *m_acquisition; }
    [[nodiscard]] const Acquisition &acquisition() const { return *m_acquisition; }
    [[nodiscard]] ProjectCommands &project() { return *m_project; }
    [[nodiscard]] ExportCommands &output() { return *m_output; }

    /// The bus addresses of the controller windows in poll order, each once; empty while no
    /// host is attached.
    [[nodiscard]] QList<int> controllerAddresses() const;

    [[nodiscard]] QString settingsFileName() const { return m_paths.settingsFile; }
    [[nodiscard]] QString projectsFolder() const { return m_paths.projectsFolder; }
    [[nodiscard]] QString soundFileName() const { return m_paths.soundFile; }

    /// The program's start, once attached, in its order: the rows a killed run left in the
    /// journal are saved (journalRecovered()), the main window named after the current project,
    /// the settings file read into the table and the acquisition and the window placed from it,
    /// the ports listed into the settings dialog with the saved values, the port opened (the
    /// start goes on when it cannot be), the link state and the register grid reset, both link
    /// LEDs dark, the alarm sound loaded and the status refreshed; when the sound cannot be
    /// loaded the status is first shown by the next refresh. What failed is told in that order
    /// once the event loop runs, over the window shown; a failure that a command has told
    /// meanwhile in the same words (a scan opening the port again) is not told twice.
    void start(StationFace &face);
    /// The program's end as a system shutdown asks for it, with no question: a scan ends, the
    /// acquisition and the line stop (a transaction under way ends unanswered), the modal boxes
    /// close, an unsaved project is saved and the settings file written. The errors, in order;
    /// empty when everything was written.
    [[nodiscard]] QStringList shutdown(StationFace &face);

    /// Reads the program's settings file: the controller entries into the table, the
    /// acquisition settings (with the port given for this run, if any) into the acquisition.
    /// Returns what was read; the main window takes its place and size from it.
    SettingsValues loadSettings();
    /// Writes the acquisition's settings, the main window's outer place and size and the
    /// controller windows' places; the error, or empty.
    [[nodiscard]] QString saveSettings(const QRect &outer, const QList<WindowPlace> &windows);

    /// "kelvimon.journal" beside the settings file: every stored row until a save holds it.
    [[nodiscard]] QString journalFileName() const;
    [[nodiscard]] Journal &journal() { return *m_journal; }
    /// Saves every project a killed run left rows of in the journal only (see RecoverProject),
    /// then makes a new default project current when any was saved. The operator hears of each
    /// once the event loop runs (standard error at once): the start goes on meanwhile. Returns
    /// the texts told.
    QStringList recoverJournal();

signals:
    /// The start has saved what the journal held; nothing of the start has asked the operator
    /// anything yet.
    void journalRecovered();
    /// `row`, numbered `number` in its project, is on the disk in the journal.
    void rowJournaled(int number, const Row &row);

private:
    void journalRow(const Row &row);
    void journalSaved(const QString &fileName);
    void journalProjectBegun(const QString &fileName);
    [[nodiscard]] JournalSettings journalSettings() const;
    /// Shows `text` once the event loop runs: never inside a poll cycle or before the start.
    void tellLater(const QString &text, bool error);
    /// What the acquisition tells the operator: at once, or held while the start runs.
    void tell(const QString &text, bool error);
    /// The start's boxes, once the loop runs, except an error told meanwhile by a command.
    void tellHeld();
    class Teller;
    std::unique_ptr<Teller> m_teller; // the acquisition's prompt: tell()
    bool m_holding = false;
    QList<std::pair<QString, bool>> m_held; // text, error
    QStringList m_toldMeanwhile;            // errors told at once while m_held waited
    StationPaths m_paths;
    QString m_portOverride;
    /// The port the settings file had, kept there in place of a pseudo-terminal given for the
    /// run.
    QString m_filePort;
    AcquisitionOptions m_acquisitionOptions;
    ControllerTable m_table;
    LinkState m_link;
    LinkHealth m_health;
    std::unique_ptr<SerialLine> m_line;
    std::unique_ptr<BusMaster> m_bus;
    std::unique_ptr<RegisterGrid> m_grid;
    std::unique_ptr<Acquisition> m_acquisition;
    std::unique_ptr<ProjectCommands> m_project;
    std::unique_ptr<ExportCommands> m_output;
    std::unique_ptr<Journal> m_journal;
    ProjectHost *m_projectHost = nullptr;
    Prompt *m_prompt = nullptr;
};
