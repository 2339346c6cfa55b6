#pragma once

#include "acquisition/Row.h"
#include "core/ControllerTable.h"
#include "project/ProjectSettings.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

/// A controller window as its project keeps it: the table entry (its readings are not kept), the
/// entry's index in the table, the window's place in Top and Left.
struct JournalController
{
    int index = 0;
    sParm entry;
};

/// What a project's settings file would hold: its acquisition settings, its link counters and
/// its controller windows in list order.
struct JournalSettings
{
    ProjectValues values;
    QList<JournalController> controllers;
};

/// A stored row and its number in the grid ("Nro"), which stays its own within its project.
struct JournalRow
{
    int number = 0;
    Row row;
};

/// A stored row no broker has acknowledged yet, and the project it belongs to.
struct JournalUnpublished
{
    qint64 project = 0;
    JournalRow row;
};

/// What the messages of a project's rows name: its file name and its windows as last written.
struct JournalProjectInfo
{
    QString path;
    QList<JournalController> controllers;
};

/// A project as the journal holds it.
struct JournalProject
{
    qint64 id = 0;
    /// The project file name, as the project commands hold it.
    QString path;
    /// True when the files at `path` were last written by this project; they then hold its
    /// first `savedRows` rows.
    bool saved = false;
    int savedRows = 0;
    JournalSettings settings;
    /// The rows no save of it holds, in the order stored.
    QList<JournalRow> rows;
};

/// The journal beside the settings file: every stored row committed to disk as it is stored,
/// with what rebuilding its project needs, until a save of that project holds it. An SQLite
/// database in WAL mode with synchronous=FULL, one transaction per row. Nothing is read or
/// written before the first row, save or look at pending projects. While rows are published
/// (keepUnpublished), a row also waits for its acknowledgement: one that a save holds first is
/// kept marked as held, which no recovery adds again.
class Journal
{
public:
    /// Tells the operator something about the journal (a failure, a journal set aside).
    using Report = std::function<void(const QString &text)>;

    Journal(QString fileName, Report report);
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    [[nodiscard]] QString fileName() const { return m_fileName; }

    /// `path` becomes the current project. With `savedRows` not negative its files hold that
    /// many rows (an opened project); otherwise it has none yet. The project that was current
    /// keeps its rows until a recovery holds them; without rows it leaves.
    void beginProject(const QString &path, int savedRows = -1);
    /// Commits `row`, numbered `number`, to the current project with `settings`, durably, before
    /// it returns. A failure is reported once until a row is committed again; false then.
    bool append(int number, const Row &row, const JournalSettings &settings);
    /// Both files of the current project, now named `path`, are written and hold its first
    /// `savedRows` rows: those rows leave, and a project of another run that had saved to `path`
    /// no longer owns its files. False (reported) when the journal could not be written.
    bool saved(const QString &path, int savedRows, const JournalSettings &settings);

    /// The operator chose not to save the current project: its rows leave, and nothing of it is
    /// recovered. Rows stored after this belong to it again.
    void discardCurrent();

    /// Every project other than the current one that holds rows, oldest first. A journal that
    /// cannot be read as one is set aside under another name and reported.
    [[nodiscard]] QList<JournalProject> pending();
    /// Project `id` is recovered: it leaves the journal. False (reported) on a failure.
    bool forget(qint64 id);

    /// With `on`, rows are published: whatever takes rows out (a save, a recovery, a discard)
    /// leaves the unpublished ones, held. Off, as from the start, they leave at once.
    void keepUnpublished(bool on) { m_keepUnpublished = on; }
    /// The current project's id in the journal, 0 before its first row; its file name; its
    /// settings as the last row wrote them.
    [[nodiscard]] qint64 currentProjectId() const { return m_current.id; }
    [[nodiscard]] const QString &currentPath() const { return m_current.path; }
    [[nodiscard]] const JournalSettings &currentSettings() const { return m_current.settings; }
    /// Up to `limit` unpublished rows stored after row `afterNumber` of project `afterProject`,
    /// in the order stored. Empty without a journal.
    [[nodiscard]] QList<JournalUnpublished> unpublished(qint64 afterProject, int afterNumber,
                                                        int limit);
    /// The file name and windows of project `id`.
    [[nodiscard]] JournalProjectInfo projectInfo(qint64 id);
    /// How many rows wait to be published.
    [[nodiscard]] qint64 unpublishedCount();
    /// The rows (project, number) were acknowledged: held ones leave, the others are marked.
    /// Not synced: a mark lost with the power only publishes its row once more.
    bool markPublished(const QList<std::pair<qint64, int>> &rows);
    /// Gives up publishing the rows stored before `oldest`, as if acknowledged; how many.
    qint64 dropUnpublishedBefore(const QDateTime &oldest);

private:
    class Db;

    bool open();
    void fail(const QString &what);
    void succeeded();
    bool writeSettings(const JournalSettings &settings);
    // Takes rows of `project` numbered up to `upTo` out as a save or recovery does.
    bool takeOut(qint64 project, int upTo);
    bool dropEmptyProjects();

    QString m_fileName;
    Report m_report;
    std::unique_ptr<Db> m_db;
    bool m_failing = false;
    bool m_keepUnpublished = false;

    struct Current
    {
        qint64 id = 0; // 0 until its first row
        QString path;
        bool saved = false;
        int savedRows = 0;
        int rows = 0; // rows it holds in the journal that no save holds
        bool settingsWritten = false;
        JournalSettings settings; // as last written
    } m_current;
};
