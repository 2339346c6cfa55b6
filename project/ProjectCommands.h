#pragma once

#include "acquisition/Acquisition.h"
#include "core/Settings.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QLockFile;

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

/// "Proyecto Nuevo.log" in `folder` when no such file is there, else the first free
/// "Proyecto Nuevo (2).log", "Proyecto Nuevo (3).log", ...
[[nodiscard]] QString FreeDefaultProject(const QString &folder);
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
    ProjectCommands(Acquisition &acquisition, BusMaster &bus, ControllerTable &table,
                    LinkState &link, RegisterGrid &grid, Chart &chart, ProjectHost &host,
                    QObject *parent = nullptr);
    ~ProjectCommands() override;

    /// The current project file name, a full path; may carry any extension or none.
    [[nodiscard]] QString projectFileName() const { return m_fileName; }
    /// The file name the open dialog starts with.
    [[nodiscard]] QString openDialogFileName() const { return m_openFileName; }
    /// The ".log", ".INI" and ".xls" names of the current project.
    [[nodiscard]] QString gridFileName() const;
    [[nodiscard]] QString settingsFileName() const;
    [[nodiscard]] QString workbookFileName() const;

    /// The first free default name (FreeDefaultProject) in the projects folder `folder` (made
    /// when missing).
    void SetDefaultProject(const QString &folder);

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

private:
    /// False when the operator cancelled.
    bool saveQuestion();
    void showCaption();
    void stopAcquisition();
    void reportError(const QString &text);
    /// Takes the lock of the project saved into, so that no other copy saves over it; the
    /// reason it is refused, or empty.
    QString lockProject();
    void releaseProject();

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
    std::unique_ptr<QLockFile> m_lock;
    QString m_lockedGrid;
};
