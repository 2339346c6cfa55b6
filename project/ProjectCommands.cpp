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
                                 ProjectHost &host, const QString &settingsFile, QObject *parent)
    : QObject(parent)
    , m_acq(acquisition)
    , m_bus(bus)
    , m_table(table)
    , m_link(link)
    , m_grid(grid)
    , m_chart(chart)
    , m_host(host)
    , m_me(LockHolder::thisCopy(settingsFile))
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

void ProjectCommands::SetDefaultProject(const QString &folder)
{
    // With its parent: a new user may have no documents folder yet. A failure shows at the
    // first Save.
    (void)MakeFolder(folder);
    makeDefaultCurrent(folder);
    m_openFileName = m_fileName;
    emit projectBegun(m_fileName);
}

void ProjectCommands::holdNoNames()
{
    m_holdNames = false;
    m_hold.reset();
    m_heldFile.clear();
}

ProjectCommands::NameHold ProjectCommands::holdName(const QString &fileName) const
{
    NameHold hold;
    if (!m_holdNames || (m_hold && m_heldFile == fileName)) {
        return hold;
    }
    const QFileInfo grid(GridFileOf(fileName));
    hold.lock = std::make_unique<CopyLock>(
        grid.dir().filePath(QStringLiteral(".") + grid.fileName() + QStringLiteral(".lock")));
    hold.state = hold.lock->tryLock(m_me);
    if (hold.state == CopyLock::State::HeldByOther) {
        hold.other = hold.lock->holder();
    }
    if (hold.state != CopyLock::State::Held) {
        // A folder where no lock can be made refuses the project's files too, with its reason.
        hold.lock.reset();
    }
    return hold;
}

void ProjectCommands::makeCurrent(const QString &fileName, NameHold hold)
{
    if (hold.lock || hold.state != CopyLock::State::Held) {
        m_hold = std::move(hold.lock);
        m_heldFile = m_hold ? fileName : QString();
    }
    m_fileName = fileName;
    // What is there now is what this copy agreed to write over.
    m_knownGrid = stampOf(GridFileOf(fileName));
    m_knownSettings = stampOf(ProjectSettingsFileOf(fileName));
}

void ProjectCommands::makeDefaultCurrent(const QString &folder)
{
    // A save under the default name must not write over the rows of an earlier unnamed run,
    // nor over those of another copy logging into the same folder.
    const QDir dir(folder);
    QString name = DefaultProjectName;
    for (int n = 2;; ++n) {
        const QString path = QDir::toNativeSeparators(dir.filePath(name));
        if (!QFileInfo::exists(path)) {
            NameHold hold = holdName(path);
            if (hold.state != CopyLock::State::HeldByOther) {
                makeCurrent(path, std::move(hold));
                return;
            }
        }
        name = QStringLiteral("Proyecto Nuevo (%1).log").arg(n);
    }
}

void ProjectCommands::makeFreeNameCurrent()
{
    const QString stem = WithExtension(m_fileName, QString());
    for (int n = 2;; ++n) {
        const QString path = stem + QStringLiteral(" (%1).log").arg(n);
        if (QFileInfo::exists(GridFileOf(path)) || QFileInfo::exists(ProjectSettingsFileOf(path))) {
            continue;
        }
        NameHold hold = holdName(path);
        if (hold.state != CopyLock::State::HeldByOther) {
            makeCurrent(path, std::move(hold));
            return;
        }
    }
}

QString ProjectCommands::inUseText(const QString &fileName, const LockHolder &other) const
{
    return QStringLiteral("El proyecto ") + fileName +
           QStringLiteral(" está en uso por otro Kelvimon: ") + other.describe();
}

ProjectCommands::FileStamp ProjectCommands::stampOf(const QString &file)
{
    const QFileInfo info(file);
    if (!info.exists()) {
        return {};
    }
    return {true, info.size(), info.lastModified().toMSecsSinceEpoch()};
}

QString ProjectCommands::whySaveElsewhere()
{
    NameHold hold = holdName(m_fileName);
    if (hold.state == CopyLock::State::HeldByOther) {
        return QStringLiteral("está en uso por otro Kelvimon: ") + hold.other.describe();
    }
    if (hold.lock) {
        // Free again (its holder ended): this copy's now, as its current project's.
        m_hold = std::move(hold.lock);
        m_heldFile = m_fileName;
    }
    if (stampOf(GridFileOf(m_fileName)) != m_knownGrid ||
        stampOf(ProjectSettingsFileOf(m_fileName)) != m_knownSettings) {
        return QStringLiteral("cambió en el disco desde que este Kelvimon lo leyó o guardó");
    }
    return {};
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

    makeDefaultCurrent(FolderPart(m_fileName));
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
    const QString chosen = QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
    NameHold hold = holdName(chosen);
    if (hold.state == CopyLock::State::HeldByOther) {
        reportError(inUseText(chosen, hold.other));
        m_host.RefreshStatus();
        return;
    }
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

    // Taken before it is read: a change made meanwhile is one this copy has not read.
    makeCurrent(chosen, std::move(hold));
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

    // Never over another copy's rows, nor over a file this copy has not read: the rows go
    // beside it, and the operator hears where.
    QString diverted;
    if (const QString why = whySaveElsewhere(); !why.isEmpty()) {
        const QString before = m_fileName;
        makeFreeNameCurrent();
        m_knownGrid = m_knownSettings = FileStamp{};
        diverted =
            QStringLiteral("El proyecto %1 %2; se guardó como %3").arg(before, why, m_fileName);
    }
    m_openFileName = m_fileName;

    // Only what this copy wrote becomes known: a refused write leaves the file as someone else
    // may have left it.
    QString error = SaveGridFile(m_grid, gridFileName());
    if (error.isEmpty()) {
        m_knownGrid = stampOf(gridFileName());
        ProjectValues values;
        static_cast<AcquisitionValues &>(values) = m_acq.settings();
        values.Counters = m_link;
        error = WriteProjectSettings(settingsFileName(), values, m_host.windowPlaces(), m_table);
    }
    if (error.isEmpty()) {
        m_knownSettings = stampOf(settingsFileName());
        qCInfo(lcProject).noquote()
            << "saved" << m_fileName << "with" << m_grid.rowCount() << "rows";
        m_acq.ProjectSaved = true;
        showCaption();
        emit saved(m_fileName);
        if (!diverted.isEmpty()) {
            qCWarning(lcProject).noquote() << diverted;
            if (!m_unattended) {
                emit notice(diverted);
            }
        }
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
    const QString path = QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath());
    NameHold hold = holdName(path);
    if (hold.state == CopyLock::State::HeldByOther) {
        reportError(inUseText(path, hold.other));
        return false;
    }
    // Declined, the old name stays current: no later Save may write over what was declined.
    if (QFileInfo::exists(GridFileOf(chosen)) &&
        !m_host.askYesNo(chosen + QStringLiteral("\nYa existe. ¿Desea Reemplazarlo?"))) {
        return false;
    }
    makeCurrent(path, std::move(hold));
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
