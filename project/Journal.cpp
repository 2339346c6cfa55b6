/*
 * Keeps the rows of a running project in an SQLite file, each committed as it is stored, so that
 * they can be recovered or sent to a broker later. append() writes the project, its windows and
 * the row in one transaction; saved() takes out what the project's own file now holds; pending()
 * lists what other projects left behind. The database is opened on first need by open(), which
 * also creates, upgrades or sets aside the file. m_current describes the project being written,
 * with id 0 until its first row is stored. With m_keepUnpublished set, saved rows wait, held,
 * until markPublished() or dropUnpublishedBefore() lets them go.
 */
#include "project/Journal.h"

#include "project/FolderSync.h"
#include "project/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <limits>

#include <sqlite3.h>

namespace {

// Stored in the file as user_version. A change to Schema needs a higher number here and a step in
// open() that brings the older files up to it: open() takes a lower number it does not list for
// damage, and leaves a file with a higher one alone.
constexpr int SchemaVersion = 2;

// One table per thing a project keeps. A row's number is its "Nro" in the grid, so a row stays
// the same row of its project however often the journal is opened. "published" is set once a
// broker acknowledged the row, "held" once a save (or a recovery) holds a row that waits for
// that acknowledgement: recovery leaves such a row alone.
const char *const Schema = R"(
CREATE TABLE project (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    path TEXT NOT NULL,
    saved INTEGER NOT NULL,
    saved_rows INTEGER NOT NULL,
    port TEXT NOT NULL,
    baud TEXT NOT NULL,
    hts INTEGER NOT NULL, mts INTEGER NOT NULL, sts INTEGER NOT NULL,
    hta INTEGER NOT NULL, mta INTEGER NOT NULL, sta INTEGER NOT NULL,
    alarm INTEGER NOT NULL,
    rx_ok INTEGER NOT NULL, err_lrc INTEGER NOT NULL,
    data_invalid INTEGER NOT NULL, time_out INTEGER NOT NULL
);
CREATE TABLE controller (
    project INTEGER NOT NULL,
    position INTEGER NOT NULL,
    entry INTEGER NOT NULL,
    enable INTEGER NOT NULL,
    connect INTEGER NOT NULL,
    address INTEGER NOT NULL,
    name TEXT NOT NULL,
    color_temp INTEGER NOT NULL,
    color_sp1 INTEGER NOT NULL,
    graphic_temp INTEGER NOT NULL,
    graphic_sp1 INTEGER NOT NULL,
    place_top INTEGER NOT NULL,
    place_left INTEGER NOT NULL,
    PRIMARY KEY (project, position)
) WITHOUT ROWID;
CREATE TABLE stored_row (
    project INTEGER NOT NULL,
    number INTEGER NOT NULL,
    time_ms INTEGER NOT NULL,
    utc_offset INTEGER NOT NULL,
    reason INTEGER NOT NULL,
    published INTEGER NOT NULL DEFAULT 0,
    held INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (project, number)
) WITHOUT ROWID;
CREATE TABLE reading (
    project INTEGER NOT NULL,
    number INTEGER NOT NULL,
    position INTEGER NOT NULL,
    address INTEGER NOT NULL,
    temperature INTEGER NOT NULL,
    set_point1 INTEGER NOT NULL,
    PRIMARY KEY (project, number, position)
) WITHOUT ROWID;
)";

// bindSettings() and settingsOf() go by position, not by name, so this order is theirs too: port
// and baud, six periods, the alarm, four counters, 13 columns in all. The UPDATE in
// writeSettings() spells the same order out by hand and has to follow a change here.
const char *const SettingsColumns = "port, baud, hts, mts, sts, hta, mta, sta, alarm, rx_ok, "
                                    "err_lrc, data_invalid, time_out";

// Compares every field the controller table stores. writeSettings() skips the table when nothing
// differs, so a field added to the table but not here would keep its old value on disk when it
// alone changes.
bool sameController(const JournalController &a, const JournalController &b)
{
    const sParm &x = a.entry;
    const sParm &y = b.entry;
    return a.index == b.index && x.Enable == y.Enable && x.Connect == y.Connect &&
           x.Address == y.Address && x.Name == y.Name && x.ColorTemp == y.ColorTemp &&
           x.ColorSP1 == y.ColorSP1 && x.GraphicTemp == y.GraphicTemp &&
           x.GraphicSP1 == y.GraphicSP1 && x.Top == y.Top && x.Left == y.Left;
}

// Order counts, since the position in the list is part of the table's key: the same controllers in
// another order are a different list.
bool sameControllers(const QList<JournalController> &a, const QList<JournalController> &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!sameController(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

// The user_version of the journal at `fileName`, read without writing anything to it (a
// connection that may write would fold its log into it on closing); -1 when none can be read.
int versionOnDisk(const QString &fileName)
{
    sqlite3 *db = nullptr;
    // An unreadable file keeps -1, which is not above SchemaVersion, so open() goes on to its own
    // checks and decides there whether the file is damaged.
    int version = -1;
    if (sqlite3_open_v2(QFile::encodeName(fileName).constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW) {
            version = sqlite3_column_int(s, 0);
        }
        sqlite3_finalize(s);
    }
    // SQLite may hand back a connection even when opening failed, so this runs in both cases;
    // closing a null connection does nothing.
    sqlite3_close(db);
    return version;
}

QString freeAsideName(const QString &fileName)
{
    // The first free name of the series: for "a.db" it tries "a.db.damaged", then
    // "a.db.damaged-2", "a.db.damaged-3" and so on, so an earlier damaged journal is not
    // overwritten.
    QString name = fileName + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(name); ++n) {
        name = fileName + QStringLiteral(".damaged-%1").arg(n);
    }
    return name;
}

} // namespace

// The connection and its statements, each prepared once.
class Journal::Db
{
public:
    // Filled in by open(), owned and closed by this object.
    sqlite3 *db = nullptr;

    ~Db()
    {
        // The statements go first: sqlite3_close refuses a connection that still has unfinalized
        // ones and would leave it open.
        for (sqlite3_stmt *s : std::as_const(m_statements)) {
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
    }

    /// The statement of `sql`, reset and unbound; null (see error()) when it cannot be made.
    sqlite3_stmt *statement(const char *sql)
    {
        // A reference into the hash: a first use creates a null entry, which the prepare below
        // fills in place. If that fails the entry is removed again, so the next call tries anew
        // instead of finding a null statement.
        sqlite3_stmt *&s = m_statements[sql];
        if (!s &&
            sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
            s = nullptr;
            m_statements.remove(sql);
            return nullptr;
        }
        // A cached statement may still stand on a row of its last use and holds that use's values.
        // Clearing both means a parameter the caller does not bind is NULL, not a leftover. It
        // also means that asking for the same SQL while stepping through it starts it over.
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        return s;
    }

    /// Runs `sql` (several statements, no results); false on an error.
    bool exec(const char *sql)
    {
        // Cleared first, so that an error number from some earlier, unrelated call is not taken
        // for the reason of this failure.
        errno = 0;
        return noted(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK);
    }

    /// Steps a bound statement that returns no row.
    bool run(sqlite3_stmt *s)
    {
        errno = 0;
        // A null statement counts as a failure, so callers can pass the result of statement()
        // straight in.
        return noted(s && sqlite3_step(s) == SQLITE_DONE);
    }

    [[nodiscard]] QString error() const
    {
        // "disk I/O error" says nothing the operator can act on; the system's reason does.
        // SQLite does not always keep the system's error number, which the failed call left.
        const int system = sqlite3_system_errno(db) != 0 ? sqlite3_system_errno(db) : m_errno;
        // Only for these three codes does the system's reason replace SQLite's text; a constraint
        // error, for example, keeps SQLite's own message.
        if (system != 0 &&
            (code() == SQLITE_IOERR || code() == SQLITE_FULL || code() == SQLITE_CANTOPEN)) {
            return qt_error_string(system);
        }
        return QString::fromUtf8(sqlite3_errmsg(db));
    }
    // Compared with the plain codes such as SQLITE_IOERR, which works because open() switches the
    // extended codes off.
    [[nodiscard]] int code() const { return sqlite3_errcode(db); }

    /// The single text a pragma answers, or empty.
    QString pragma(const char *sql)
    {
        // Serves plain one-value SELECTs as well. Only the first column of the first row is read,
        // and an empty answer can also mean that the query failed; code() then says why. The
        // statement is not cached but finalized at once, so it keeps no read open.
        sqlite3_stmt *s = nullptr;
        QString answer;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW) {
            answer = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
        }
        sqlite3_finalize(s);
        return answer;
    }

private:
    bool noted(bool succeeded)
    {
        // The argument has been evaluated by now, so errno is what the SQLite call left. A success
        // clears the number, which keeps error() from quoting an old one.
        m_errno = succeeded ? 0 : errno;
        return succeeded;
    }

    // Keyed by the address of the SQL text, not by its contents. The text must therefore live as
    // long as the connection: a string literal or a static, not a temporary whose address may
    // later hold other SQL.
    QHash<const char *, sqlite3_stmt *> m_statements;
    // The system's error number from the last exec() or run(), 0 after a success; error() falls
    // back on it.
    int m_errno = 0;
};

namespace {

void bindText(sqlite3_stmt *s, int i, const QString &text)
{
    // The UTF-8 copy ends with this function, so SQLITE_TRANSIENT is needed to make SQLite take
    // its own. Parameters count from 1, while the columns read by columnText() count from 0.
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(s, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt *s, int i)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, i)),
                             sqlite3_column_bytes(s, i));
}

// Binds the settings columns, in SettingsColumns' order, from `first` on.
void bindSettings(sqlite3_stmt *s, int first, const ProjectValues &v)
{
    bindText(s, first, v.Port);
    bindText(s, first + 1, v.Baud);
    const PeriodFields &p = v.Periods;
    // With `first` 4, as both statements in writeSettings() use it, port is 4, baud 5, the periods
    // 6 to 11, the alarm 12 and the counters 13 to 16. That leaves 17 free for the id in the
    // UPDATE.
    int i = first + 2;
    for (int value : {p.HTs, p.MTs, p.STs, p.HTa, p.MTa, p.STa, int(v.Alarm), v.Counters.RxOk,
                      v.Counters.ErrLRC, v.Counters.DataInvalid, v.Counters.TimeOut}) {
        sqlite3_bind_int(s, i++, value);
    }
}

ProjectValues settingsOf(sqlite3_stmt *s, int first)
{
    // The mirror of bindSettings(): fields are filled in the order of the columns, so the two
    // lists of pointers below must keep the order of the values bound there.
    ProjectValues v;
    v.Port = columnText(s, first);
    v.Baud = columnText(s, first + 1);
    int i = first + 2;
    for (int *field : {&v.Periods.HTs, &v.Periods.MTs, &v.Periods.STs, &v.Periods.HTa,
                       &v.Periods.MTa, &v.Periods.STa}) {
        *field = sqlite3_column_int(s, i++);
    }
    v.Alarm = sqlite3_column_int(s, i++) != 0;
    for (qint32 *field :
         {&v.Counters.RxOk, &v.Counters.ErrLRC, &v.Counters.DataInvalid, &v.Counters.TimeOut}) {
        *field = sqlite3_column_int(s, i++);
    }
    return v;
}

} // namespace

// Touches no file; the journal is opened or created by the first call that needs it.
Journal::Journal(QString fileName, Report report)
    : m_fileName(std::move(fileName))
    , m_report(std::move(report))
{}

// Defaulted here because destroying the connection needs the full Db class, which only this file
// has.
Journal::~Journal() = default;

void Journal::fail(const QString &what)
{
    // Without an open connection, as inside open(), the caller's text is the reason; with one,
    // callers pass an empty text and SQLite's error is used. It is read before the ROLLBACK below,
    // which would replace it with its own result.
    const QString reason = m_db ? m_db->error() : what;
    qCWarning(lcProject).noquote() << "journal" << m_fileName << "not written:" << reason;
    if (m_db && m_db->db) {
        // Ends whatever transaction the failed call left open, so that the next BEGIN can succeed.
        // Outside a transaction, as after a failed read, it merely returns an error that nobody
        // looks at.
        m_db->exec("ROLLBACK");
    }
    // A full disk fails every row: the operator hears of it once, and again only after the
    // journal has been written meanwhile.
    if (!m_failing) {
        m_failing = true;
        m_report(QStringLiteral("No se puede escribir el diario %1: %2").arg(m_fileName, reason));
    }
}

void Journal::succeeded()
{
    // Called after a commit. Clearing the flag lets the next failure reach the operator again,
    // while the recovery itself goes only to the log.
    if (m_failing) {
        m_failing = false;
        qCInfo(lcProject).noquote() << "journal" << m_fileName << "written again";
    }
}

bool Journal::open()
{
    // Cheap to call again, so methods that need the database start with it.
    if (m_db) {
        return true;
    }
    // A file of zero bytes counts as new: there is nothing in it to check or to keep.
    const bool existed = QFileInfo(m_fileName).size() > 0;
    // A later program's journal stays where that program looks for it, as it is: its rows are
    // its own to recover. This one keeps its rows beside it.
    if (existed && versionOnDisk(m_fileName) > SchemaVersion) {
        // With SchemaVersion 2, "a.db" becomes "a.db.v2". The name is changed for the rest of this
        // object's life, so the checks for an existing file in the other methods look at the new
        // one too.
        const QString beside = m_fileName + QStringLiteral(".v%1").arg(SchemaVersion);
        qCWarning(lcProject).noquote()
            << "journal" << m_fileName << "is of a newer version: left as it is, using" << beside;
        m_report(QStringLiteral("El diario %1 es de una versión más nueva de Kelvimon: se deja "
                                "como está y se usa %2")
                     .arg(m_fileName, beside));
        m_fileName = beside;
        // Starts over under the new name, since the file beside may itself be missing, older or
        // damaged.
        return open();
    }
    // Stays local until everything has succeeded. m_db is set only for a journal that can be
    // written, and the other methods rely on that.
    auto db = std::make_unique<Db>();
    const int opened =
        sqlite3_open_v2(QFile::encodeName(m_fileName).constData(), &db->db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (opened != SQLITE_OK) {
        // The reason has to be taken before the connection is closed. A null handle means SQLite
        // could not even allocate one, so there is nothing to ask.
        const QString reason =
            db->db ? db->error() : QStringLiteral("no se puede abrir la base de datos");
        db.reset();
        fail(reason);
        return false;
    }
    // Error codes come back in their plain form, so code() can be compared with SQLITE_IOERR
    // itself rather than with each of its variants.
    sqlite3_extended_result_codes(db->db, 0);

    // Anything that is not a journal of ours is kept aside as it is: it may hold rows nobody
    // else has. Only reads until that is known.
    bool damaged = false;
    bool ready = false;
    // quick_check answers "ok" alone for a sound file and otherwise a description of the first
    // problem. A new file has nothing to check.
    const QString check = existed ? db->pragma("PRAGMA quick_check") : QStringLiteral("ok");
    if (check != QLatin1String("ok")) {
        // A text other than "ok" is damage. An empty one means the check did not run: that is
        // damage only if SQLite calls the file no database or corrupt. A locked file or a read
        // error is not, and the journal then stays where it is.
        damaged = !check.isEmpty() || db->code() == SQLITE_NOTADB || db->code() == SQLITE_CORRUPT;
    } else {
        const int version = db->pragma("PRAGMA user_version").toInt();
        // Version 0 is what SQLite gives a fresh file. It is accepted only without tables; with
        // tables, the file is some other program's database and is kept aside.
        const bool empty = db->pragma("SELECT count(*) FROM sqlite_master").toInt() == 0;
        // The first journals had no "held": none of their rows is.
        damaged = !(version == SchemaVersion || version == 1 || (version == 0 && empty));
        ready = !damaged &&
                db->pragma("PRAGMA journal_mode=WAL")
                        .compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0 &&
                db->exec("PRAGMA synchronous=FULL");
        if (ready && version == 0) {
            // user_version is part of the transaction, so the tables and their number appear
            // together. If the program stops halfway, the file is still empty with version 0 and
            // the next start creates it again.
            const QByteArray create = QByteArray("BEGIN;") + Schema +
                                      "PRAGMA user_version=" + QByteArray::number(SchemaVersion) +
                                      ";COMMIT;";
            ready = db->exec(create.constData());
        } else if (ready && version == 1) {
            // The column gets its default 0 in all existing rows. As above, the column and the new
            // version are committed together, so a file that says 2 has it.
            ready = db->exec("BEGIN;ALTER TABLE stored_row ADD COLUMN held INTEGER NOT NULL "
                             "DEFAULT 0;PRAGMA user_version=2;COMMIT;");
        }
    }
    if (ready) {
        m_db = std::move(db);
        return true;
    }
    if (!damaged) {
        // Not damaged but not usable either, for example because the disk is full. Closing the
        // connection undoes a transaction left open, and since m_db stays null the next call tries
        // the whole opening again.
        const QString reason = db->error();
        db.reset();
        fail(reason);
        return false;
    }
    // Closed before the renaming, as Windows may refuse to rename a file that is still open.
    db.reset();
    const QString aside = freeAsideName(m_fileName);
    // The log can hold committed rows that are not in the main file yet. SQLite finds it by name,
    // so it has to move along: "a.db-wal" goes to "a.db.damaged-wal", beside "a.db.damaged".
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QString from = m_fileName + QLatin1String(suffix);
        if (QFileInfo::exists(from) && !QFile::rename(from, aside + QLatin1String(suffix))) {
            fail(QStringLiteral("dañado, y no se puede renombrar a %1").arg(aside));
            return false;
        }
    }
    qCWarning(lcProject).noquote() << "journal" << m_fileName << "damaged, kept as" << aside;
    m_report(
        QStringLiteral("El diario %1 estaba dañado; se guardó como %2").arg(m_fileName, aside));
    // The name is free now, so this second pass creates a new journal.
    return open();
}

void Journal::beginProject(const QString &path, int savedRows)
{
    // `rows` counts the rows a recovery would need. At 0 the project's own records can go, unless
    // rows that wait for the broker are still stored under it, which both statements check for
    // themselves.
    if (m_db && m_current.id != 0 && m_current.rows == 0) {
        // Nothing of it to recover.
        // Rows held for the broker still need its name and windows.
        sqlite3_stmt *s = m_db->statement("DELETE FROM project WHERE id = ?1 AND NOT EXISTS "
                                          "(SELECT 1 FROM stored_row WHERE project = ?1)");
        if (s) {
            sqlite3_bind_int64(s, 1, m_current.id);
        }
        sqlite3_stmt *c = m_db->statement("DELETE FROM controller WHERE project = ?1 AND NOT "
                                          "EXISTS (SELECT 1 FROM stored_row WHERE project = ?1)");
        if (c) {
            sqlite3_bind_int64(c, 1, m_current.id);
        }
        // Each statement commits on its own. A failure is only logged, not reported to the
        // operator: a project without rows is not listed by pending() and does no harm by staying.
        if (!m_db->run(c) || !m_db->run(s)) {
            qCWarning(lcProject).noquote()
                << "journal" << m_fileName << "keeps an empty project:" << m_db->error();
        }
    }
    // Only memory changes here. The id is 0 again, and the first append() will insert the project.
    m_current = Current{};
    m_current.path = path;
    // A negative count means the project was never saved: -1 gives saved = false and savedRows =
    // 0, while 12 gives true and 12.
    m_current.saved = savedRows >= 0;
    m_current.savedRows = qMax(0, savedRows);
}

void Journal::discardCurrent()
{
    if (m_current.id != 0 && !forget(m_current.id)) {
        return; // reported; the rows stay and are recovered rather than lost
    }
    // Everything but the identity of the project is reset. With id 0 and settingsWritten cleared,
    // the next append() inserts a new project record and writes all controllers again.
    Current kept;
    kept.path = m_current.path;
    kept.saved = m_current.saved;
    kept.savedRows = m_current.savedRows;
    m_current = kept;
}

// Must run inside the caller's transaction: it starts none and reports nothing, but returns false
// so that the caller rolls back. The settings count as written only once the caller has committed
// and copied them to m_current.
bool Journal::writeSettings(const JournalSettings &settings)
{
    if (m_current.id == 0) {
        // Static because statement() remembers the address of the text; a local array would give
        // it a new or a reused address on each call.
        static const QByteArray insert =
            QByteArray("INSERT INTO project (path, saved, saved_rows, ") + SettingsColumns +
            ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
            "?11, ?12, ?13, ?14, ?15, ?16)";
        sqlite3_stmt *s = m_db->statement(insert.constData());
        if (!s) {
            return false;
        }
        bindText(s, 1, m_current.path);
        sqlite3_bind_int(s, 2, int(m_current.saved));
        sqlite3_bind_int(s, 3, m_current.savedRows);
        bindSettings(s, 4, settings.values);
        if (!m_db->run(s)) {
            return false;
        }
        // Ids start at 1, so 0 can stand for "not stored yet". AUTOINCREMENT does not give out a
        // deleted project's id again, so a row number still on its way to the broker cannot come
        // to mean another project.
        m_current.id = sqlite3_last_insert_rowid(m_db->db);
    } else {
        sqlite3_stmt *s = m_db->statement(
            "UPDATE project SET path = ?1, saved = ?2, saved_rows = ?3, port = ?4, baud = ?5, "
            "hts = ?6, mts = ?7, sts = ?8, hta = ?9, mta = ?10, sta = ?11, alarm = ?12, "
            "rx_ok = ?13, err_lrc = ?14, data_invalid = ?15, time_out = ?16 WHERE id = ?17");
        if (!s) {
            return false;
        }
        bindText(s, 1, m_current.path);
        sqlite3_bind_int(s, 2, int(m_current.saved));
        sqlite3_bind_int(s, 3, m_current.savedRows);
        bindSettings(s, 4, settings.values);
        sqlite3_bind_int64(s, 17, m_current.id);
        if (!m_db->run(s)) {
            return false;
        }
    }
    // The windows change seldom; the counters change with every row.
    if (m_current.settingsWritten &&
        sameControllers(m_current.settings.controllers, settings.controllers)) {
        // Compared with the last committed list, not the last one tried: after a rollback
        // m_current still holds the old settings, so the controllers are written again.
        return true;
    }
    // The whole list is replaced rather than updated in place, since positions shift and a shorter
    // list would leave old entries at its end.
    sqlite3_stmt *clear = m_db->statement("DELETE FROM controller WHERE project = ?1");
    if (!clear) {
        return false;
    }
    sqlite3_bind_int64(clear, 1, m_current.id);
    if (!m_db->run(clear)) {
        return false;
    }
    for (qsizetype position = 0; position < settings.controllers.size(); ++position) {
        const JournalController &c = settings.controllers[position];
        sqlite3_stmt *s = m_db->statement(
            "INSERT INTO controller (project, position, entry, enable, connect, address, name, "
            "color_temp, color_sp1, graphic_temp, graphic_sp1, place_top, place_left) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
        if (!s) {
            return false;
        }
        const sParm &e = c.entry;
        sqlite3_bind_int64(s, 1, m_current.id);
        sqlite3_bind_int(s, 2, int(position));
        sqlite3_bind_int(s, 3, c.index);
        sqlite3_bind_int(s, 4, int(e.Enable));
        sqlite3_bind_int(s, 5, int(e.Connect));
        sqlite3_bind_int(s, 6, e.Address);
        bindText(s, 7, e.Name);
        sqlite3_bind_int(s, 8, e.ColorTemp);
        sqlite3_bind_int(s, 9, e.ColorSP1);
        sqlite3_bind_int(s, 10, int(e.GraphicTemp));
        sqlite3_bind_int(s, 11, int(e.GraphicSP1));
        sqlite3_bind_int(s, 12, e.Top);
        sqlite3_bind_int(s, 13, e.Left);
        if (!m_db->run(s)) {
            return false;
        }
    }
    return true;
}

bool Journal::append(int number, const Row &row, const JournalSettings &settings)
{
    // On failure nothing of the row is stored; open() has already reported why.
    if (!open()) {
        return false;
    }
    const qint64 id = m_current.id; // a project first written here is not there after a failure
    const auto written = [&] {
        // IMMEDIATE takes the write lock at the start, so a journal locked by another connection
        // fails here, before anything was changed. A project's first row also inserts the project
        // itself, in the same transaction.
        if (!m_db->run(m_db->statement("BEGIN IMMEDIATE")) || !writeSettings(settings)) {
            return false;
        }
        sqlite3_stmt *s = m_db->statement("INSERT INTO stored_row (project, number, time_ms, "
                                          "utc_offset, reason) VALUES (?1, ?2, ?3, ?4, ?5)");
        if (!s) {
            return false;
        }
        sqlite3_bind_int64(s, 1, m_current.id);
        sqlite3_bind_int(s, 2, number);
        // The moment in UTC and the offset in seconds are kept apart, so the row reads back with
        // the clock time it was stored with, whatever zone the machine is set to later. An offset
        // of 7200 is two hours ahead of UTC.
        sqlite3_bind_int64(s, 3, row.time.toMSecsSinceEpoch());
        sqlite3_bind_int(s, 4, row.time.offsetFromUtc());
        sqlite3_bind_int(s, 5, int(row.reason));
        // The number must be new within its project. A repeated one breaks the primary key, and
        // the whole row is then rolled back.
        if (!m_db->run(s)) {
            return false;
        }
        for (qsizetype position = 0; position < row.readings.size(); ++position) {
            const RowReading &r = row.readings[position];
            sqlite3_stmt *insert =
                m_db->statement("INSERT INTO reading (project, number, position, address, "
                                "temperature, set_point1) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
            if (!insert) {
                return false;
            }
            sqlite3_bind_int64(insert, 1, m_current.id);
            sqlite3_bind_int(insert, 2, number);
            // Keeps the readings in the order of the row; the queries that read them back sort by
            // it.
            sqlite3_bind_int(insert, 3, int(position));
            sqlite3_bind_int(insert, 4, r.address);
            sqlite3_bind_int(insert, 5, r.temperature);
            sqlite3_bind_int(insert, 6, r.setPoint1);
            if (!m_db->run(insert)) {
                return false;
            }
        }
        // With synchronous=FULL the commit returns once the log is on the disk.
        return m_db->run(m_db->statement("COMMIT"));
    };
    if (!written()) {
        fail({});
        // The rollback removed a project inserted in this transaction. With the old id, 0 in that
        // case, the next append() inserts it again instead of updating a record that is not there.
        m_current.id = id;
        return false;
    }
    // Only after the commit, so m_current describes what is on the disk.
    m_current.settings = settings;
    m_current.settingsWritten = true;
    ++m_current.rows;
    succeeded();
    return true;
}

bool Journal::saved(const QString &path, int savedRows, const JournalSettings &settings)
{
    if (!m_db && !QFileInfo::exists(m_fileName) && m_current.id == 0) {
        // No journal yet: nothing to take out of it.
        m_current.path = path;
        // Remembered in memory only; the first append() writes it with the project, should rows
        // follow this save.
        m_current.saved = true;
        m_current.savedRows = savedRows;
        return true;
    }
    if (!open()) {
        return false;
    }
    // The renames of the save must be on the disk before the rows they hold leave the journal;
    // unsure of them, it keeps every row for the next start to rebuild the files from.
    const bool durable = platform::SyncFolder(QFileInfo(path).absolutePath());
    if (!durable) {
        qCWarning(lcProject).noquote() << "cannot make the folder of" << path << "durable";
    }
    // writeSettings() takes path and counts from m_current, so they change before the transaction,
    // and the old values are kept for the case that it fails.
    const QString pathBefore = m_current.path;
    const bool savedBefore = m_current.saved;
    const int savedRowsBefore = m_current.savedRows;
    m_current.path = path;
    m_current.saved = true;
    m_current.savedRows = savedRows;
    int left = m_current.rows;
    const auto written = [&] {
        if (!m_db->run(m_db->statement("BEGIN IMMEDIATE"))) {
            return false;
        }
        // The file at `path` now holds this project's rows, so an older project in the journal
        // that was saved under the same path can no longer claim it. With id 0 this applies to
        // every project of that path.
        sqlite3_stmt *others =
            m_db->statement("UPDATE project SET saved = 0 WHERE path = ?1 AND id <> ?2");
        if (!others) {
            return false;
        }
        bindText(others, 1, path);
        sqlite3_bind_int64(others, 2, m_current.id);
        if (!m_db->run(others)) {
            return false;
        }
        if (m_current.id != 0) {
            // An upper limit of 0 takes nothing out. With rows 1 to 10 and 8 of them saved, a
            // durable save lets go of 1 to 8; otherwise all ten stay to be recovered.
            if (!takeOut(m_current.id, durable ? savedRows : 0)) {
                return false;
            }
            sqlite3_stmt *count =
                m_db->statement("SELECT count(*) FROM stored_row WHERE project = ?1 AND held = 0");
            if (!count) {
                return false;
            }
            sqlite3_bind_int64(count, 1, m_current.id);
            if (sqlite3_step(count) != SQLITE_ROW) {
                return false;
            }
            // Counted rather than calculated, and without the held rows: in the example above this
            // is 2, or 10 when the save is not durable.
            left = sqlite3_column_int(count, 0);
            // The statement still stands on its one row. Left there, it would keep a read open
            // beyond the commit.
            sqlite3_reset(count);
            if (!writeSettings(settings)) {
                return false;
            }
        }
        return m_db->run(m_db->statement("COMMIT"));
    };
    if (!written()) {
        fail({});
        m_current.path = pathBefore;
        m_current.saved = savedBefore;
        m_current.savedRows = savedRowsBefore;
        return false;
    }
    if (m_current.id != 0) {
        m_current.settings = settings;
        m_current.settingsWritten = true;
    }
    // `rows` is what beginProject() later goes by when it decides whether the project can be
    // removed.
    m_current.rows = qMax(0, left);
    succeeded();
    return true;
}

QList<JournalProject> Journal::pending()
{
    QList<JournalProject> projects;
    // Asking for leftovers does not create a journal: with no file there is nothing pending.
    if (!m_db && !QFileInfo::exists(m_fileName)) {
        return projects;
    }
    if (!open()) {
        return projects;
    }
    static const QByteArray select = QByteArray("SELECT id, path, saved, saved_rows, ") +
                                     SettingsColumns +
                                     " FROM project WHERE id <> ?1 AND EXISTS (SELECT 1 FROM "
                                     "stored_row WHERE project = project.id AND held = 0) "
                                     "ORDER BY id";
    sqlite3_stmt *s = m_db->statement(select.constData());
    if (!s) {
        fail({});
        return projects;
    }
    // The current project is left out, as its rows are still in use. With id 0, which no stored
    // project has, all are listed.
    sqlite3_bind_int64(s, 1, m_current.id);
    while (sqlite3_step(s) == SQLITE_ROW) {
        JournalProject p;
        p.id = sqlite3_column_int64(s, 0);
        p.path = columnText(s, 1);
        p.saved = sqlite3_column_int(s, 2) != 0;
        p.savedRows = sqlite3_column_int(s, 3);
        p.settings.values = settingsOf(s, 4);
        projects.append(p);
    }
    // The projects were read to the end first, so the two queries below run for one project at a
    // time. If either cannot be prepared, an empty list is returned rather than projects with
    // parts missing.
    for (JournalProject &p : projects) {
        sqlite3_stmt *c = m_db->statement(
            "SELECT entry, enable, connect, address, name, color_temp, color_sp1, graphic_temp, "
            "graphic_sp1, place_top, place_left FROM controller WHERE project = ?1 "
            "ORDER BY position");
        if (!c) {
            fail({});
            return {};
        }
        sqlite3_bind_int64(c, 1, p.id);
        while (sqlite3_step(c) == SQLITE_ROW) {
            JournalController controller;
            controller.index = sqlite3_column_int(c, 0);
            sParm &e = controller.entry;
            e.Enable = sqlite3_column_int(c, 1) != 0;
            e.Connect = sqlite3_column_int(c, 2) != 0;
            e.Address = sqlite3_column_int(c, 3);
            e.Name = columnText(c, 4);
            e.ColorTemp = sqlite3_column_int(c, 5);
            e.ColorSP1 = sqlite3_column_int(c, 6);
            e.GraphicTemp = sqlite3_column_int(c, 7) != 0;
            e.GraphicSP1 = sqlite3_column_int(c, 8) != 0;
            e.Top = sqlite3_column_int(c, 9);
            e.Left = sqlite3_column_int(c, 10);
            p.settings.controllers.append(controller);
        }
        // Rows and their readings in one pass, both in their own order.
        sqlite3_stmt *r = m_db->statement(
            "SELECT r.number, r.time_ms, r.utc_offset, r.reason, g.address, g.temperature, "
            "g.set_point1 FROM stored_row r LEFT JOIN reading g ON g.project = r.project AND "
            "g.number = r.number WHERE r.project = ?1 AND r.held = 0 ORDER BY r.number, "
            "g.position");
        if (!r) {
            fail({});
            return {};
        }
        sqlite3_bind_int64(r, 1, p.id);
        while (sqlite3_step(r) == SQLITE_ROW) {
            const int number = sqlite3_column_int(r, 0);
            // The join gives one line per reading, so a row with three readings comes three times
            // with the same number. Only a change of number starts a new row, which works because
            // the lines are sorted by number.
            if (p.rows.isEmpty() || p.rows.last().number != number) {
                JournalRow row;
                row.number = number;
                row.row.time = QDateTime::fromMSecsSinceEpoch(
                    sqlite3_column_int64(r, 1), Qt::OffsetFromUTC, sqlite3_column_int(r, 2));
                // Stored as the number of the enumerator, so renumbering StoreReason would change
                // the meaning of rows already on disk.
                row.row.reason = StoreReason(sqlite3_column_int(r, 3));
                p.rows.append(row);
            }
            // A row without readings still comes once, through the LEFT JOIN, with NULL in the
            // reading's columns. It is kept as a row with an empty list.
            if (sqlite3_column_type(r, 4) != SQLITE_NULL) {
                p.rows.last().row.readings.append({sqlite3_column_int(r, 4),
                                                   qint16(sqlite3_column_int(r, 5)),
                                                   qint16(sqlite3_column_int(r, 6))});
            }
        }
    }
    return projects;
}

// For a project whose rows are no longer needed for recovery, either recovered or discarded. It
// does not touch m_current; discardCurrent() does that for the current project.
bool Journal::forget(qint64 id)
{
    if (!open()) {
        return false;
    }
    const auto written = [&] {
        if (!m_db->run(m_db->statement("BEGIN IMMEDIATE"))) {
            return false;
        }
        // Rows the broker has not acknowledged must outlive the project here. The highest int as
        // limit covers all rows: published ones are deleted, the others become held, and the
        // project's record goes only if no row is left.
        if (m_keepUnpublished) {
            if (!takeOut(id, std::numeric_limits<int>::max()) || !dropEmptyProjects()) {
                return false;
            }
            return m_db->run(m_db->statement("COMMIT"));
        }
        for (const char *sql :
             {"DELETE FROM reading WHERE project = ?1", "DELETE FROM stored_row WHERE project = ?1",
              "DELETE FROM controller WHERE project = ?1", "DELETE FROM project WHERE id = ?1"}) {
            sqlite3_stmt *s = m_db->statement(sql);
            if (!s) {
                return false;
            }
            sqlite3_bind_int64(s, 1, id);
            if (!m_db->run(s)) {
                return false;
            }
        }
        return m_db->run(m_db->statement("COMMIT"));
    };
    if (!written()) {
        fail({});
        return false;
    }
    succeeded();
    return true;
}

// Part of the caller's transaction, like writeSettings(): it neither begins, commits nor reports.
bool Journal::takeOut(qint64 project, int upTo)
{
    // Published rows (every row, when nothing is published) leave; the others stay, held.
    static const char *const all[] = {
        "DELETE FROM reading WHERE project = ?1 AND number <= ?2",
        "DELETE FROM stored_row WHERE project = ?1 AND number <= ?2",
    };
    // The order matters: the readings are found through their rows, so they go before them, and
    // whatever is left up to the limit is then unpublished and gets held. With rows 1 to 5, a
    // limit of 4 and 1 to 3 published, rows 1 to 3 go, 4 is held and 5 stays as it was.
    static const char *const published[] = {
        "DELETE FROM reading WHERE project = ?1 AND number <= ?2 AND number IN (SELECT number "
        "FROM stored_row WHERE project = ?1 AND number <= ?2 AND published = 1)",
        "DELETE FROM stored_row WHERE project = ?1 AND number <= ?2 AND published = 1",
        "UPDATE stored_row SET held = 1 WHERE project = ?1 AND number <= ?2",
    };
    const auto run = [&](const char *sql) {
        sqlite3_stmt *s = m_db->statement(sql);
        if (!s) {
            return false;
        }
        sqlite3_bind_int64(s, 1, project);
        sqlite3_bind_int(s, 2, upTo);
        return m_db->run(s);
    };
    if (!m_keepUnpublished) {
        return run(all[0]) && run(all[1]);
    }
    return run(published[0]) && run(published[1]) && run(published[2]);
}

bool Journal::dropEmptyProjects()
{
    // Both statements look at stored_row alone, so held rows keep their project and its
    // controllers, whose path and names projectInfo() still has to find.
    for (const char *sql : {"DELETE FROM controller WHERE project <> ?1 AND NOT EXISTS "
                            "(SELECT 1 FROM stored_row WHERE stored_row.project = "
                            "controller.project)",
                            "DELETE FROM project WHERE id <> ?1 AND NOT EXISTS (SELECT 1 FROM "
                            "stored_row WHERE stored_row.project = project.id)"}) {
        sqlite3_stmt *s = m_db->statement(sql);
        if (!s) {
            return false;
        }
        // The current project is spared even without rows. Its id is still in m_current, so
        // writeSettings() would update a record that is gone and skip the controllers as
        // unchanged.
        sqlite3_bind_int64(s, 1, m_current.id);
        if (!m_db->run(s)) {
            return false;
        }
    }
    return true;
}

// Reads the backlog in portions: the caller passes the project and number of the last row it got.
// After (3, 10) come (3, 11) and (4, 1), but not (2, 50). Ids start at 1, so project 0 begins at
// the start. Held rows and those of the current project are included.
QList<JournalUnpublished> Journal::unpublished(qint64 afterProject, int afterNumber, int limit)
{
    QList<JournalUnpublished> rows;
    // As in pending(), a journal that does not exist is not created just to be found empty.
    if ((!m_db && !QFileInfo::exists(m_fileName)) || !open()) {
        return rows;
    }
    // The rows first, then their readings: a LIMIT on the join would cut a row's readings.
    sqlite3_stmt *s = m_db->statement(
        "SELECT project, number, time_ms, utc_offset, reason FROM stored_row WHERE published = 0 "
        "AND (project, number) > (?1, ?2) ORDER BY project, number LIMIT ?3");
    if (!s) {
        fail({});
        return rows;
    }
    sqlite3_bind_int64(s, 1, afterProject);
    sqlite3_bind_int(s, 2, afterNumber);
    sqlite3_bind_int(s, 3, limit);
    while (sqlite3_step(s) == SQLITE_ROW) {
        JournalUnpublished u;
        u.project = sqlite3_column_int64(s, 0);
        u.row.number = sqlite3_column_int(s, 1);
        u.row.row.time = QDateTime::fromMSecsSinceEpoch(
            sqlite3_column_int64(s, 2), Qt::OffsetFromUTC, sqlite3_column_int(s, 3));
        u.row.row.reason = StoreReason(sqlite3_column_int(s, 4));
        rows.append(u);
    }
    // LIMIT may end the loop or SQLite may have more to say; either way the reset ends the read
    // before the readings are fetched.
    sqlite3_reset(s);
    for (JournalUnpublished &u : rows) {
        sqlite3_stmt *r = m_db->statement("SELECT address, temperature, set_point1 FROM reading "
                                          "WHERE project = ?1 AND number = ?2 ORDER BY position");
        if (!r) {
            fail({});
            return {};
        }
        sqlite3_bind_int64(r, 1, u.project);
        sqlite3_bind_int(r, 2, u.row.number);
        while (sqlite3_step(r) == SQLITE_ROW) {
            u.row.row.readings.append({sqlite3_column_int(r, 0), qint16(sqlite3_column_int(r, 1)),
                                       qint16(sqlite3_column_int(r, 2))});
        }
        sqlite3_reset(r);
    }
    return rows;
}

// An unknown id gives an empty path and no controllers. Only the entry index, the address and the
// name are filled in; the other fields of each controller keep their defaults, so this is not
// enough to restore windows from.
JournalProjectInfo Journal::projectInfo(qint64 id)
{
    JournalProjectInfo info;
    if (!open()) {
        return info;
    }
    sqlite3_stmt *p = m_db->statement("SELECT path FROM project WHERE id = ?1");
    if (!p) {
        return info;
    }
    sqlite3_bind_int64(p, 1, id);
    if (sqlite3_step(p) == SQLITE_ROW) {
        info.path = columnText(p, 0);
    }
    sqlite3_reset(p);
    sqlite3_stmt *c = m_db->statement("SELECT entry, address, name FROM controller WHERE "
                                      "project = ?1 ORDER BY position");
    if (!c) {
        return info;
    }
    sqlite3_bind_int64(c, 1, id);
    while (sqlite3_step(c) == SQLITE_ROW) {
        JournalController controller;
        controller.index = sqlite3_column_int(c, 0);
        controller.entry.Address = sqlite3_column_int(c, 1);
        controller.entry.Name = columnText(c, 2);
        info.controllers.append(controller);
    }
    sqlite3_reset(c);
    return info;
}

qint64 Journal::unpublishedCount()
{
    if ((!m_db && !QFileInfo::exists(m_fileName)) || !open()) {
        return 0;
    }
    const QString count = m_db->pragma("SELECT count(*) FROM stored_row WHERE published = 0");
    // A failed query gives an empty text, which converts to 0, so 0 can also mean that the count
    // could not be read.
    return count.toLongLong();
}

// Takes pairs of project id and row number as unpublished() gives them out. All are marked in one
// transaction, so after a failure none is, and they can be passed again. A row that has gone
// meanwhile matches nothing and is no error.
bool Journal::markPublished(const QList<std::pair<qint64, int>> &rows)
{
    if (rows.isEmpty()) {
        return true;
    }
    if (!open()) {
        return false;
    }
    // An acknowledgement need not survive the power: the row would only go out again. So these
    // commits skip the sync that every stored row waits for.
    m_db->exec("PRAGMA synchronous=NORMAL");
    const auto written = [&] {
        if (!m_db->run(m_db->statement("BEGIN IMMEDIATE"))) {
            return false;
        }
        // A held row was only waiting for this and is deleted, its readings first because they are
        // found through it. The UPDATE then matches only a row that is not held: it stays for
        // recovery, and a later save takes it out as published.
        for (const auto &[project, number] : rows) {
            for (const char *sql :
                 {"DELETE FROM reading WHERE project = ?1 AND number = ?2 AND EXISTS (SELECT 1 "
                  "FROM stored_row WHERE project = ?1 AND number = ?2 AND held = 1)",
                  "DELETE FROM stored_row WHERE project = ?1 AND number = ?2 AND held = 1",
                  "UPDATE stored_row SET published = 1 WHERE project = ?1 AND number = ?2"}) {
                sqlite3_stmt *s = m_db->statement(sql);
                if (!s) {
                    return false;
                }
                sqlite3_bind_int64(s, 1, project);
                sqlite3_bind_int(s, 2, number);
                if (!m_db->run(s)) {
                    return false;
                }
            }
        }
        // Deleting the last held row of an old project leaves its record without a purpose, so
        // such projects go in the same commit.
        return dropEmptyProjects() && m_db->run(m_db->statement("COMMIT"));
    };
    const bool ok = written();
    if (!ok) {
        fail({});
    }
    // Must come after the COMMIT, or after the ROLLBACK in fail(): SQLite does not change this
    // setting inside a transaction. Without it the rows stored from now on would no longer wait
    // for the disk.
    m_db->exec("PRAGMA synchronous=FULL");
    if (ok) {
        succeeded();
    }
    return ok;
}

// Bounds the backlog for the broker by age. Returns how many rows will no longer be sent, whether
// deleted or only marked; 0 also stands for a failure, which is rolled back and reported.
qint64 Journal::dropUnpublishedBefore(const QDateTime &oldest)
{
    if ((!m_db && !QFileInfo::exists(m_fileName)) || !open()) {
        return 0;
    }
    qint64 dropped = 0;
    const auto written = [&] {
        if (!m_db->run(m_db->statement("BEGIN IMMEDIATE"))) {
            return false;
        }
        // Rows are stored in time order: the old ones come first, and the walk stops at the
        // first that is not, so a backlog within its bound costs one row read.
        sqlite3_stmt *walk = m_db->statement("SELECT project, number, time_ms, held FROM "
                                             "stored_row WHERE published = 0 ORDER BY project, "
                                             "number");
        if (!walk) {
            return false;
        }
        // The rows are collected first and changed afterwards, so the walk does not run over a
        // table that is being altered.
        struct Old
        {
            qint64 project;
            int number;
            bool held;
        };
        QList<Old> old;
        while (sqlite3_step(walk) == SQLITE_ROW &&
               sqlite3_column_int64(walk, 2) < oldest.toMSecsSinceEpoch()) {
            // Strictly older rows only: with times 10, 20, 30 and a limit of 20, the row at 10 is
            // taken and the one at 20 ends the walk.
            old.append({sqlite3_column_int64(walk, 0), sqlite3_column_int(walk, 1),
                        sqlite3_column_int(walk, 3) != 0});
        }
        // The walk usually stops on a row it does not take, so it has to be ended by hand before
        // the changes and the commit.
        sqlite3_reset(walk);
        for (const Old &o : old) {
            // A row no save holds yet stays for its recovery, only no longer for the broker.
            const QList<const char *> steps =
                o.held ? QList<const char *>{"DELETE FROM reading WHERE project = ?1 AND number "
                                             "= ?2",
                                             "DELETE FROM stored_row WHERE project = ?1 AND "
                                             "number = ?2"}
                       : QList<const char *>{"UPDATE stored_row SET published = 1 WHERE project "
                                             "= ?1 AND number = ?2"};
            // The texts are literals, so statement() finds each of them again by its address,
            // although the list around them is built anew for every row.
            for (const char *sql : steps) {
                sqlite3_stmt *s = m_db->statement(sql);
                if (!s) {
                    return false;
                }
                sqlite3_bind_int64(s, 1, o.project);
                sqlite3_bind_int(s, 2, o.number);
                if (!m_db->run(s)) {
                    return false;
                }
            }
        }
        dropped = old.size();
        // The transaction has to end even when nothing was old, so the COMMIT runs either way;
        // only the search for empty projects is spared.
        return (old.isEmpty() || dropEmptyProjects()) && m_db->run(m_db->statement("COMMIT"));
    };
    if (!written()) {
        fail({});
        return 0;
    }
    succeeded();
    return dropped;
}
