#pragma once

#include "acquisition/Acquisition.h"
#include "core/Settings.h"
#include "project/CopyLock.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class BusMaster;
class Chart;
class RegisterGrid;

/// The filter of both project file dialogs, Qt's form of "Archivos LOG (*.log)|*.log|Todos los
/// Archivos (*.*)|*.*"; the first entry is the one selected when a dialog opens.
inline const QString ProjectFileFilter =
    QStringLiteral("Archivos LOG (*.log);;Todos los Archivos (*.*)");
/// The save dialog's default extension, added to a chosen name that has none.
inline const QString ProjectDefaultExtension = QStringLiteral(".log");
/// The name of a project that was never named.
inline const QString DefaultProjectName = QStringLiteral("Proyecto Nuevo.log");

/// The folder part of `path`, up to and including its last "/" or "\"; empty when it has none.
[[nodiscard]] QString FolderPart(const QString &path);
/// `name` as the save dialog returns it: with the default extension when its file name has none.
[[nodiscard]] QString WithDefaultExtension(const QString &name);

/// What the project commands need of the main window besides what the acquisition needs;
/// TfmMain implements it.
class ProjectHost : public AcquisitionHost
{
public:
    enum class Answer { Yes, No, Cancel };

    /// The controller windows in list order, each with its address and current place.
    [[nodiscard]] virtual QList<WindowPlace> windowPlaces() const = 0;
    /// Closes every controller window as New and Open do: each releases its table entry and is
    /// gone from the list at once.
    virtual void closeControllerWindows() = 0;
    /// The controller windows become view only: bSet, pColorTemp and pColorSP1 disabled.
    virtual void makeWindowsViewOnly() = 0;
    /// The chart's one-line title.
    virtual void setChartTitle(const QString &title) = 0;
    /// The hourglass cursor on or off (the window stays enabled).
    virtual void setHourglass(bool on) = 0;
    /// The main window's own contents enabled or not (its other windows stay lit).
    virtual void setMainEnabled(bool enabled) = 0;
    /// Lets the message loop run once, so that the windows repaint.
    virtual void letLoopRun() = 0;

    /// A confirmation box with the question icon and Yes, No, Cancel; closing it is Cancel.
    [[nodiscard]] virtual Answer askYesNoCancel(const QString &text) = 0;
    /// An information box with Yes and No.
    [[nodiscard]] virtual bool askYesNo(const QString &text) = 0;
    /// The open dialog, starting at `fileName`; empty when cancelled.
    [[nodiscard]] virtual QString chooseFileToOpen(const QString &fileName) = 0;
    /// The save dialog, starting at `fileName`; empty when cancelled. It asks nothing itself.
    [[nodiscard]] virtual QString chooseFileToSave(const QString &fileName) = 0;
    /// A plain error box.
    virtual void showError(const QString &text) = 0;
};

/// The project commands: New, Open, Save, Save As, the autosave and the close question, over
/// the current project file name that every project file name is derived from.
class ProjectCommands : public QObject
{
    Q_OBJECT
public:
    /// `settingsFile` names this copy to other copies that share its projects folder.
    ProjectCommands(Acquisition &acquisition, BusMaster &bus, ControllerTable &table,
                    LinkState &link, RegisterGrid &grid, Chart &chart, ProjectHost &host,
                    const QString &settingsFile = QString(), QObject *parent = nullptr);
    ~ProjectCommands() override;

    /// The current project file name, a full path; may carry any extension or none.
    [[nodiscard]] QString projectFileName() const { return m_fileName; }
    /// The file name the open dialog starts with.
    [[nodiscard]] QString openDialogFileName() const { return m_openFileName; }
    /// The ".log", ".INI" and ".xls" names of the current project.
    [[nodiscard]] QString gridFileName() const;
    [[nodiscard]] QString settingsFileName() const;
    [[nodiscard]] QString workbookFileName() const;

    /// "Proyecto Nuevo.log" in the projects folder `folder` (made when missing), or the first
    /// of "Proyecto Nuevo (2).log", ... that no file and no other running copy holds.
    void SetDefaultProject(const QString &folder);
    /// From now on this copy holds no project name: it only reads (an export).
    void holdNoNames();

    void actNewExecute();
    void actOpenExecute();
    /// Open without the save question and the dialog, as if `fileName` had been chosen.
    void openProject(const QString &fileName);
    /// True when both files were written.
    bool actSaveExecute();
    /// True when both files were written under the chosen name.
    bool actSaveAsExecute();
    void TimerAutoSaveTimer();
    /// Whether the main window may close; stops a running acquisition first, and starts it
    /// again when the closing is refused.
    [[nodiscard]] bool FormCloseQuery();
    /// The system is ending the program: unsaved data is saved with no question and no box
    /// (a failure is logged). The acquisition must be stopped already. The error, or empty.
    [[nodiscard]] QString saveUnattended();

signals:
    /// Another project is current (the default one, New, Open): `fileName`, as projectFileName().
    void projectBegun(const QString &fileName);
    /// Both files of `fileName` are written and hold every row stored so far.
    void saved(const QString &fileName);
    /// The operator chose not to save the rows stored since the last save.
    void discarded();
    /// Something the operator is told once the event loop runs: a save that went to another
    /// name than the project's.
    void notice(const QString &text);

private:
    /// False when the operator cancelled.
    bool saveQuestion();
    void showCaption();
    void stopAcquisition();
    void reportError(const QString &text);
    /// The lock of a project name, taken for this copy but not yet its current one's.
    struct NameHold
    {
        CopyLock::State state = CopyLock::State::Held;
        std::unique_ptr<CopyLock> lock; // none when it is the name held already, or none is
        LockHolder other;               // who holds it, when another copy does
    };
    /// A name another running copy holds is never this copy's current project: the copy
    /// whose current project it is may save over it at any time.
    [[nodiscard]] NameHold holdName(const QString &fileName) const;
    /// `fileName` becomes the current project name, under `hold` (taken for that name).
    void makeCurrent(const QString &fileName, NameHold hold);
    /// The first default name in `folder` that no file and no other copy holds, made current.
    void makeDefaultCurrent(const QString &folder);
    /// "<name> (2).log", ... beside the current project that no file and no other copy holds,
    /// made current.
    void makeFreeNameCurrent();
    [[nodiscard]] QString inUseText(const QString &fileName, const LockHolder &other) const;

    /// The size and modification time of a file, as this copy last read or wrote it.
    struct FileStamp
    {
        bool exists = false;
        qint64 size = 0;
        qint64 modifiedMs = 0;
        bool operator==(const FileStamp &) const = default;
    };
    [[nodiscard]] static FileStamp stampOf(const QString &file);
    /// Why saving would replace what this copy never read, or empty: another copy holds the
    /// name, or its files changed on disk since this copy last read or wrote them.
    [[nodiscard]] QString whySaveElsewhere();

    Acquisition &m_acq;
    BusMaster &m_bus;
    ControllerTable &m_table;
    LinkState &m_link;
    RegisterGrid &m_grid;
    Chart &m_chart;
    ProjectHost &m_host;
    QString m_fileName;
    QString m_openFileName;
    bool m_unattended = false;
    bool m_fromTimer = false;
    QString m_lastError;
    LockHolder m_me;
    bool m_holdNames = true;
    std::unique_ptr<CopyLock> m_hold; // of the current project name
    QString m_heldFile;               // the current project name it was taken for
    FileStamp m_knownGrid;
    FileStamp m_knownSettings;
};
