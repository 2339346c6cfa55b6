#include "project/ProjectCommands.h"

#include "acquisition/Chart.h"
#include "acquisition/ChartRebuild.h"
#include "acquisition/RegisterGrid.h"
#include "bus/BusMaster.h"
#include "core/ProfileFile.h"
#include "project/FolderSync.h"
#include "project/GridFile.h"
#include "project/Log.h"
#include "project/ProjectSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <utility>

namespace {
constexpr int FirstControllerColumn = 3;

// Runs `undo` when the scope ends, also when an error the application shows ends it early: the
// window must not stay disabled or under the hourglass behind the error box.
template<typename Undo> class ScopeExit
{
public:
    explicit ScopeExit(Undo undo)
        : m_undo(std::move(undo))
    {}
    ~ScopeExit() { m_undo(); }
    ScopeExit(const ScopeExit &) = delete;
    ScopeExit &operator=(const ScopeExit &) = delete;

private:
    Undo m_undo;
};
} // namespace

QString FolderPart(const QString &path)
{
    const qsizetype cut = qMax(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.left(cut + 1);
}

QString WithDefaultExtension(const QString &name)
{
    if (name.isEmpty() || name.mid(FolderPart(name).size()).contains(u'.')) {
        return name;
    }
    return name + ProjectDefaultExtension;
}

ProjectCommands::ProjectCommands(Acquisition &acquisition, BusMaster &bus, ControllerTable &table,
                                 LinkState &link, RegisterGrid &grid, Chart &chart,
                                 ProjectHost &host, QObject *parent)
    : QObject(parent)
    , m_acq(acquisition)
    , m_bus(bus)
    , m_table(table)
    , m_link(link)
    , m_grid(grid)
    , m_chart(chart)
    , m_host(host)
{
    connect(&m_acq, &Acquisition::autoSaveDue, this, &ProjectCommands::TimerAutoSaveTimer);
}

ProjectCommands::~ProjectCommands() = default;

QString ProjectCommands::gridFileName() const
{
    return GridFileOf(m_fileName);
}

QString ProjectCommands::settingsFileName() const
{
    return ProjectSettingsFileOf(m_fileName);
}

QString ProjectCommands::workbookFileName() const
{
    return WithExtension(m_fileName, QStringLiteral(".xls"));
}

QString FreeDefaultProject(const QString &folder)
{
    // A save under the default name must not write over the rows of an earlier unnamed run.
    const QDir dir(folder);
    QString name = DefaultProjectName;
    for (int n = 2; QFileInfo::exists(dir.filePath(name)); ++n) {
        name = QStringLiteral("Proyecto Nuevo (%1).log").arg(n);
    }
    return QDir::toNativeSeparators(dir.filePath(name));
}

void ProjectCommands::SetDefaultProject(const QString &folder)
{
    // With its parent: a new user may have no documents folder yet. A failure shows at the
    // first Save.
    (void)MakeFolder(folder);
    m_fileName = FreeDefaultProject(folder);
    m_openFileName = m_fileName;
    emit projectBegun(m_fileName);
}

void ProjectCommands::showCaption()
{
    m_host.setMainCaption(MainCaption(m_fileName));
    m_host.setChartTitle(QString());
    m_host.setChartTitle(QFileInfo(m_fileName).fileName());
}

void ProjectCommands::stopAcquisition()
{
    if (m_acq.running()) {
        m_acq.stop();
    }
}

QString ProjectCommands::lockProject()
{
    const QString grid = gridFileName();
    if (m_lock && m_lockedGrid == grid) {
        return {};
    }
    m_lock.reset();
    m_lockedGrid.clear();
    const QFileInfo info(grid);
    auto lock = std::make_unique<QLockFile>(
        info.dir().filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".lock")));
    // Held as long as this copy saves there: never taken for stale by its age alone.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        m_lockedGrid = grid;
        return {};
    }
    if (lock->error() == QLockFile::LockFailedError) {
        return QStringLiteral("El proyecto ") + m_fileName +
               QStringLiteral(" está en uso por otro Kelvimon");
    }
    // A folder where no lock can be made will refuse the project too, with its own reason.
    return {};
}

void ProjectCommands::releaseProject()
{
    m_lock.reset();
    m_lockedGrid.clear();
}

void ProjectCommands::reportError(const QString &text)
{
    qCWarning(lcProject).noquote() << text;
    m_lastError = text;
    if (m_unattended) {
        return;
    }
    if (m_fromTimer) {
        // Not inside the timer's own handler: while a box waited there, its timer would not
        // fire again.
        QMetaObject::invokeMethod(
            this, [this, text] { m_host.showError(text); }, Qt::QueuedConnection);
    } else {
        m_host.showError(text);
    }
}

bool ProjectCommands::saveQuestion()
{
    if (m_acq.ProjectSaved) {
        return true;
    }
    switch (m_host.askYesNoCancel(QStringLiteral("Guarda Cambios en ") + m_fileName)) {
    case ProjectHost::Answer::Yes:
        // Nothing saved (the dialog cancelled, the replace declined, the write failed): the
        // command ends as after Cancel, with nothing cleared.
        return actSaveAsExecute();
    case ProjectHost::Answer::No:
        emit discarded();
        return true;
    case ProjectHost::Answer::Cancel:
        break;
    }
    return false;
}

void ProjectCommands::actNewExecute()
{
    if (!saveQuestion()) {
        return;
    }
    stopAcquisition();
    m_acq.resetButtons(false);

    releaseProject();
    m_fileName = FreeDefaultProject(FolderPart(m_fileName));
    showCaption();
    m_bus.ResetLinkState();
    m_acq.ProjectSaved = true;
    m_host.RefreshStatus();

    m_grid.showAllColumns();
    m_grid.setColumnCount(0);
    m_grid.ResetGrid();
    m_bus.darkenLeds();
    m_host.closeControllerWindows();
    m_chart.removeAllSeries();
    m_acq.setScanEnabled(true);
    emit projectBegun(m_fileName);
}

void ProjectCommands::actOpenExecute()
{
    if (!saveQuestion()) {
        return;
    }
    const QString chosen = m_host.chooseFileToOpen(m_openFileName);
    if (chosen.isEmpty()) {
        m_host.RefreshStatus();
        return;
    }
    openProject(chosen);
}

void ProjectCommands::openProject(const QString &fileName)
{
    m_host.setHourglass(true);
    ScanProgress &progress = m_host.scanProgress();
    const ScopeExit restore([this, &progress] {
        m_host.setMainEnabled(true);
        m_host.setHourglass(false);
        progress.closeProgress();
        m_host.RefreshStatus();
    });
    stopAcquisition();
    m_acq.resetButtons(false);

    releaseProject();
    m_fileName = QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
    m_openFileName = m_fileName;
    m_host.setMainCaption(MainCaption(m_fileName));

    progress.showProgress();
    m_host.setMainEnabled(false);
    progress.setCaption(QStringLiteral("Abriendo..."));
    progress.setAction1(QStringLiteral("Abriendo archivo"));
    progress.setAction2(QStringLiteral("Espere..."));
    m_host.letLoopRun();
    progress.setPosition(0);
    progress.setStatusText(m_fileName);

    m_host.closeControllerWindows();
    m_chart.removeAllSeries();

    // A project that cannot be read leaves the program's own settings as they were.
    const AcquisitionValues before = m_acq.settings();
    const ProjectValues values = ReadProjectSettings(settingsFileName(), m_table);
    m_acq.setPeriods(values.Periods);
    m_acq.setAlarm(values.Alarm);
    // The counters go on from the project's; the port and its speed stay as they are.
    static_cast<LinkCounters &>(m_link) = values.Counters;

    m_grid.clearCells();
    m_grid.showAllColumns();
    QString error = values.readError.isEmpty()
                        ? LoadGridFile(m_grid, gridFileName(), [this] { m_host.letLoopRun(); })
                        : values.readError;
    emit projectBegun(m_fileName);
    if (error.isEmpty()) {
        for (int column = FirstControllerColumn; column < m_grid.columnCount(); ++column) {
            m_grid.setColumnHidden(column, true);
        }
    }
    m_grid.sizeColumnsToContents();

    // A file that cannot be read ends Open as a successful one ends, showing what was read.
    if (error.isEmpty()) {
        m_acq.CreateControllerWindows();
        error = RebuildChart(m_grid, m_chart, &progress, [this] { m_host.letLoopRun(); });
        m_host.makeWindowsViewOnly();
    }
    if (!error.isEmpty()) {
        m_acq.setSettings(before);
        m_host.setChartTitle(QFileInfo(m_fileName).fileName());
        reportError(error);
        return;
    }
    qCInfo(lcProject).noquote() << "opened" << m_fileName << "with" << m_grid.rowCount() << "rows";
}

bool ProjectCommands::actSaveExecute()
{
    m_host.setHourglass(true);
    const ScopeExit restore([this] { m_host.setHourglass(false); });
    const bool running = m_acq.holdPolling();
    m_openFileName = m_fileName;

    QString error = lockProject();
    if (error.isEmpty()) {
        error = SaveGridFile(m_grid, gridFileName());
    }
    if (error.isEmpty()) {
        ProjectValues values;
        static_cast<AcquisitionValues &>(values) = m_acq.settings();
        values.Counters = m_link;
        error = WriteProjectSettings(settingsFileName(), values, m_host.windowPlaces(), m_table);
    }
    if (error.isEmpty()) {
        qCInfo(lcProject).noquote()
            << "saved" << m_fileName << "with" << m_grid.rowCount() << "rows";
        m_acq.ProjectSaved = true;
        showCaption();
        emit saved(m_fileName);
    }

    // Also after a failure, and before its box: a full disk must not end or hold the logging.
    if (running) {
        m_acq.resume();
    }
    if (!error.isEmpty()) {
        reportError(error);
    }
    return error.isEmpty();
}

bool ProjectCommands::actSaveAsExecute()
{
    const QString chosen = m_host.chooseFileToSave(m_fileName);
    if (chosen.isEmpty()) {
        return false;
    }
    // Declined, the old name stays current: no later Save may write over what was declined.
    if (QFileInfo::exists(GridFileOf(chosen)) &&
        !m_host.askYesNo(chosen + QStringLiteral("\nYa existe. ¿Desea Reemplazarlo?"))) {
        return false;
    }
    m_fileName = QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath());
    m_openFileName = m_fileName;
    return actSaveExecute();
}

void ProjectCommands::TimerAutoSaveTimer()
{
    m_fromTimer = true;
    actSaveExecute();
    m_fromTimer = false;
}

bool ProjectCommands::FormCloseQuery()
{
    const bool running = m_acq.running();
    stopAcquisition();
    if (saveQuestion()) {
        return true;
    }
    // The program stays open: so does the logging it was doing.
    if (running) {
        m_acq.resume();
    }
    return false;
}

QString ProjectCommands::saveUnattended()
{
    if (m_acq.ProjectSaved) {
        return {};
    }
    m_unattended = true;
    m_lastError.clear();
    actSaveExecute();
    m_unattended = false;
    return m_lastError;
}
