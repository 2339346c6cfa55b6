// The journal of stored rows: what it gives back after a restart, what a save takes out of it,
// and what it does with a file it cannot use.
#include "JournalFixtures.h"
#include "ProjectFixtures.h"
#include "acquisition/RowStore.h"
#include "project/Journal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>

#include <sqlite3.h>

namespace {

// Members are destroyed in reverse order, so the journal closes before its folder is deleted, and
// the list its callback writes to outlives it.
struct Fixture
{
    QTemporaryDir dir;
    QStringList reports;
    std::unique_ptr<Journal> journal;

    Fixture() { restart(); }
    QString fileName() const { return dir.filePath("kelvimon.journal"); }
    QString project(const QString &name) const { return dir.filePath(name); }
    /// As a killed program would be started again: nothing of the old journal object survives.
    void restart()
    {
        // The old journal has to go first: the assignment below builds the new object before it
        // drops the old one, so two would share the file. The reports are kept across restarts, so
        // a test counts them over its whole run.
        journal.reset();
        journal =
            std::make_unique<Journal>(fileName(), [this](const QString &text) { reports << text; });
    }
    // Stores rows first to last, each with the same settings. With last below first it stores
    // nothing, which the save test relies on when it asks for no later rows.
    void append(int first, int last, const JournalSettings &settings = journalSettings())
    {
        for (int n = first; n <= last; ++n) {
            QVERIFY(journal->append(n, journalRow(n), settings));
        }
    }
};

QList<int> numbersOf(const JournalProject &p)
{
    QList<int> numbers;
    for (const JournalRow &r : p.rows) {
        numbers << r.number;
    }
    return numbers;
}

// A database of someone else's: a table of its own.
QByteArray foreignDatabase(const QString &path)
{
    // A valid database without the journal's tables. It is closed before its bytes are read, so
    // that the file is complete.
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return bytesOf(path);
}

QList<int> numbersOf(const QList<JournalUnpublished> &rows)
{
    QList<int> numbers;
    for (const JournalUnpublished &r : rows) {
        numbers << r.row.number;
    }
    return numbers;
}

// Looks into the file through a connection of its own, so it sees what is really stored and not
// what the journal reports. Gives -1 if the query cannot be run.
int storedRowsIn(const QString &fileName)
{
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(fileName).constData(), &db);
    sqlite3_stmt *s = nullptr;
    int rows = -1;
    // Adds the rows to the readings that have no row. One row with its two readings counts 1; if
    // the row went but its readings stayed, the count would be 2 and the caller's comparison would
    // fail.
    if (sqlite3_prepare_v2(db,
                           "SELECT (SELECT count(*) FROM stored_row) + (SELECT count(*) FROM "
                           "reading WHERE NOT EXISTS (SELECT 1 FROM stored_row r WHERE "
                           "r.project = reading.project AND r.number = reading.number))",
                           -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
        rows = sqlite3_column_int(s, 0); // with any reading left without its row
    }
    // The statement must be finalized before the close, which otherwise refuses with a busy error.
    // Finalizing a null statement does nothing.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}

} // namespace

// There is no shared setup: a test makes its own Fixture or folder, so no journal file passes from
// one to the next.
class tst_Journal : public QObject
{
    Q_OBJECT
private slots:
    void rowsComeBackAsStored();
    void aSaveTakesOutTheRowsItHolds_data();
    void aSaveTakesOutTheRowsItHolds();
    void theRowsOfAnEarlierProjectStay();
    void anotherProjectSavedOverItsFilesTakesThem();
    void aDamagedJournalIsKeptAside_data();
    void aDamagedJournalIsKeptAside();
    void anUnwritableJournalIsReportedOnce();
    void aJournalOfANewerVersionIsLeftToItsProgram();
    void aFailureGivesTheSystemsReason();
    void nothingIsWrittenBeforeTheFirstRow();
    void aPublishedRowLeavesOnceHeld_data();
    void aPublishedRowLeavesOnceHeld();
    void aJournalOfTheFirstFormIsReadOn();
    void rowsBeyondTheBoundAreGivenUpForTheBrokerOnly();
};

void tst_Journal::rowsComeBackAsStored()
{
    Fixture f;
    const QString name = f.project("Proyectos/Proyecto Nuevo.log");
    f.journal->beginProject(name);
    // A row stored on a clock three hours behind UTC: it must read as it was written.
    Row far = journalRow(3);
    // In UTC this is 02:59:58 on 21 December, so a row that lost its offset would come back with
    // another date.
    far.time = QDateTime(QDate(2026, 12, 20), QTime(23, 59, 58), Qt::OffsetFromUTC, -3 * 3600);
    far.reason = StoreReason::OutOfBand;
    f.append(1, 2);
    QVERIFY(f.journal->append(3, far, journalSettings("b")));
    // The current project is no one else's to recover.
    QVERIFY(f.journal->pending().isEmpty());

    // After a restart no project is current, so the rows just stored become the ones to recover.
    f.restart();
    const QList<JournalProject> pending = f.journal->pending();
    QCOMPARE(pending.size(), 1);
    const JournalProject &p = pending.first();
    QCOMPARE(p.path, name);
    QVERIFY(!p.saved);
    // The list is in parentheses because the macro would otherwise split it at its commas.
    QCOMPARE(numbersOf(p), (QList<int>{1, 2, 3}));
    for (int i = 0; i < 3; ++i) {
        const Row expected = i == 2 ? far : journalRow(i + 1);
        const Row &got = p.rows[i].row;
        QCOMPARE(got.time, expected.time);
        // Two QDateTime values are equal when they mean the same instant, whatever their offsets.
        // The texts of the grid show whether the local date and time survived as well.
        QCOMPARE(GridDateText(got.time), GridDateText(expected.time));
        QCOMPARE(GridTimeText(got.time), GridTimeText(expected.time));
        QCOMPARE(got.reason, expected.reason);
        QCOMPARE(got.readings, expected.readings);
    }
    // The settings as the last row found them.
    const JournalSettings want = journalSettings("b");
    const ProjectValues &v = p.settings.values;
    QCOMPARE(v.Port, want.values.Port);
    QCOMPARE(v.Baud, want.values.Baud);
    QCOMPARE(TsMs(v.Periods), TsMs(want.values.Periods));
    QCOMPARE(TaMs(v.Periods), TaMs(want.values.Periods));
    QCOMPARE(v.Alarm, true);
    QCOMPARE(v.Counters.TimeOut, want.values.Counters.TimeOut);
    QCOMPARE(p.settings.controllers.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const JournalController &c = p.settings.controllers[i];
        const JournalController &w = want.controllers[i];
        // Index and address are checked separately, as they are separate fields even though the
        // fixture gives both the same number.
        QCOMPARE(c.index, w.index);
        QCOMPARE(c.entry.Name, w.entry.Name);
        QCOMPARE(c.entry.Address, w.entry.Address);
        QCOMPARE(c.entry.ColorTemp, w.entry.ColorTemp);
        QCOMPARE(c.entry.ColorSP1, w.entry.ColorSP1);
        QCOMPARE(c.entry.GraphicTemp, w.entry.GraphicTemp);
        QCOMPARE(c.entry.GraphicSP1, w.entry.GraphicSP1);
        QCOMPARE(QPoint(c.entry.Left, c.entry.Top), QPoint(w.entry.Left, w.entry.Top));
    }
    QVERIFY(f.reports.isEmpty());
}

void tst_Journal::aSaveTakesOutTheRowsItHolds_data()
{
    QTest::addColumn<QString>("savedAs"); // empty: under its own name
    QTest::addColumn<int>("rowsAfter");
    QTest::newRow("save, then rows") << QString() << 2;
    QTest::newRow("save as, then rows") << "Horno.log" << 2;
    QTest::newRow("save of every row") << QString() << 0;
}

// Stores rows 1 to 3, saves them, stores rowsAfter more and restarts. Only rows stored after the
// save may be offered for recovery.
void tst_Journal::aSaveTakesOutTheRowsItHolds()
{
    QFETCH(QString, savedAs);
    QFETCH(int, rowsAfter);
    Fixture f;
    const QString name = f.project("Proyecto Nuevo.log");
    const QString target = savedAs.isEmpty() ? name : f.project(savedAs);
    f.journal->beginProject(name);
    f.append(1, 3);
    // The number is how many rows the saved files hold: rows 1 to 3 leave the journal, and row 4
    // is the first one a recovery would need.
    QVERIFY(f.journal->saved(target, 3, journalSettings("saved")));
    f.append(4, 3 + rowsAfter, journalSettings("later"));

    f.restart();
    const QList<JournalProject> pending = f.journal->pending();
    // With every row in the saved files there is nothing to recover, so the project is not listed
    // at all.
    if (rowsAfter == 0) {
        QVERIFY(pending.isEmpty());
        return;
    }
    QCOMPARE(pending.size(), 1);
    const JournalProject &p = pending.first();
    // After a save under another name, recovery has to point to the new files, since those hold
    // rows 1 to 3.
    QCOMPARE(p.path, target);
    QVERIFY(p.saved);
    QCOMPARE(p.savedRows, 3);
    QCOMPARE(numbersOf(p), (QList<int>{4, 5}));
    // The settings of the last stored row win over those given with the save.
    QCOMPARE(p.settings.controllers.first().entry.Name, QStringLiteral("Cámara 3 later"));
}

void tst_Journal::theRowsOfAnEarlierProjectStay()
{
    // New after declining the save question: the old rows stay until a start recovers them.
    Fixture f;
    f.journal->beginProject(f.project("Proyecto Nuevo.log"));
    f.append(1, 2);
    f.journal->beginProject(f.project("Proyecto Nuevo (2).log"));
    // Row numbers start at 1 again, so rows 1 and 2 exist twice and only their project tells them
    // apart.
    f.append(1, 3);
    f.restart();
    const QList<JournalProject> pending = f.journal->pending();
    QCOMPARE(pending.size(), 2);
    // Projects come back in the order in which they were begun.
    QCOMPARE(pending[0].path, f.project("Proyecto Nuevo.log"));
    QCOMPARE(numbersOf(pending[0]), (QList<int>{1, 2}));
    QCOMPARE(pending[1].path, f.project("Proyecto Nuevo (2).log"));
    QCOMPARE(numbersOf(pending[1]), (QList<int>{1, 2, 3}));
}

void tst_Journal::anotherProjectSavedOverItsFilesTakesThem()
{
    Fixture f;
    const QString horno = f.project("Horno.log");
    f.journal->beginProject(horno);
    f.append(1, 2);
    QVERIFY(f.journal->saved(horno, 2, journalSettings()));
    f.append(3, 3);
    // Another project saved under the same name replaced those files.
    f.journal->beginProject(f.project("Proyecto Nuevo.log"));
    f.append(1, 1);
    // From here the files under this name hold the second project's row, and that project has
    // nothing left to recover.
    QVERIFY(f.journal->saved(horno, 1, journalSettings()));

    f.restart();
    const QList<JournalProject> pending = f.journal->pending();
    QCOMPARE(pending.size(), 1);
    QCOMPARE(pending.first().path, horno);
    // Row 3 is still recoverable, but its project no longer counts as saved: rows 1 and 2, which
    // it would have to follow, are not in those files any more.
    QVERIFY(!pending.first().saved);
    QCOMPARE(numbersOf(pending.first()), (QList<int>{3}));
}

void tst_Journal::aDamagedJournalIsKeptAside_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("not a database") << QByteArray("Kelvimon rows, or what is left of them\n");

    QTemporaryDir scratch;
    QTest::newRow("someone else's database") << foreignDatabase(scratch.filePath("other.db"));

    // A journal with rows, cut in the middle of its pages.
    QByteArray whole;
    {
        // The inner scope closes this journal before its bytes are read below.
        Journal journal(scratch.filePath("kelvimon.journal"), [](const QString &) {});
        journal.beginProject(scratch.filePath("Horno.log"));
        for (int n = 1; n <= 200; ++n) {
            (void)journal.append(n, journalRow(n), journalSettings());
        }
    }
    whole = bytesOf(scratch.filePath("kelvimon.journal"));
    // A database file is a whole number of pages, so half of it plus 100 bytes always ends inside
    // a page.
    QTest::newRow("cut short") << whole.left(whole.size() / 2 + 100);
}

void tst_Journal::aDamagedJournalIsKeptAside()
{
    QFETCH(QByteArray, bytes);
    Fixture f;
    // The bytes go in after the journal object exists but before its first use, as the journal
    // touches its file only when asked for something.
    QVERIFY(putBytes(f.fileName(), bytes));
    QVERIFY(f.journal->pending().isEmpty());

    QCOMPARE(f.reports.size(), 1);
    const QString aside = f.fileName() + ".damaged";
    QVERIFY2(f.reports.first().contains(aside), qPrintable(f.reports.first()));
    // The file set aside must be the original, byte for byte, so that nothing in it is lost.
    QCOMPARE(bytesOf(aside), bytes);
    // A new journal in its place takes the rows from now on.
    f.journal->beginProject(f.project("Horno.log"));
    f.append(1, 1);
    f.restart();
    QCOMPARE(f.journal->pending().size(), 1);
    // Still the one report from before: the new journal opened after the restart without
    // complaint.
    QCOMPARE(f.reports.size(), 1);
}

// Appending must go on answering false while the file cannot be written, yet tell the user only
// the first time, since rows arrive one after another.
void tst_Journal::anUnwritableJournalIsReportedOnce()
{
    QTemporaryDir dir;
    QStringList reports;
    // A file where its folder should be: nothing can be created there.
    QVERIFY(putBytes(dir.filePath("program"), "a file"));
    Journal journal(dir.filePath("program/kelvimon.journal"),
                    [&reports](const QString &text) { reports << text; });
    journal.beginProject(dir.filePath("Horno.log"));
    for (int n = 1; n <= 3; ++n) {
        QVERIFY(!journal.append(n, journalRow(n), journalSettings()));
    }
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports.first().startsWith("No se puede escribir el diario " +
                                        dir.filePath("program/kelvimon.journal")),
             qPrintable(reports.first()));

    // Once it can be written, the rows go in again, and a later failure would be told again.
    QVERIFY(QFile::remove(dir.filePath("program")));
    QVERIFY(QDir(dir.path()).mkdir("program"));
    // The same object succeeds as soon as the folder exists, so a failed append must not make the
    // journal give up for good.
    QVERIFY(journal.append(4, journalRow(4), journalSettings()));
    QCOMPARE(reports.size(), 1);
}

void tst_Journal::aJournalOfANewerVersionIsLeftToItsProgram()
{
    Fixture f;
    f.journal->beginProject(f.project("Horno.log"));
    f.append(1, 3);
    // The journal is closed before another connection changes its file.
    f.journal.reset();
    {
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(f.fileName()).constData(), &db);
        // Any number above the form this program writes will do; the ".v2" in the name checked
        // below shows that form.
        QCOMPARE(sqlite3_exec(db, "PRAGMA user_version=3", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const QByteArray later = bytesOf(f.fileName());
    f.restart();
    QVERIFY(f.journal->pending().isEmpty()); // its rows are the later program's to recover
    const QString beside = f.fileName() + ".v2";
    QCOMPARE(f.reports.size(), 1);
    QVERIFY2(f.reports.first().contains("versión más nueva") && f.reports.first().contains(beside),
             qPrintable(f.reports.first()));
    QVERIFY(!QFileInfo::exists(f.fileName() + ".damaged"));

    // This program's rows go beside it, and come back from there.
    f.journal->beginProject(f.project("Horno.log"));
    f.append(1, 2);
    f.restart();
    const QList<JournalProject> pending = f.journal->pending();
    QCOMPARE(pending.size(), 1);
    // Two rows, not three: they come from the file beside, not from the newer journal.
    QCOMPARE(numbersOf(pending.first()), (QList<int>{1, 2}));
    // Neither reading nor appending may have changed a byte of the newer program's file.
    QCOMPARE(bytesOf(f.fileName()), later);
}

void tst_Journal::aFailureGivesTheSystemsReason()
{
    Fixture f;
    f.journal->beginProject(f.project("Horno.log"));
    // Over the file-size limit a write fails with EFBIG rather than killing the process.
    const auto signalBefore = ::signal(SIGXFSZ, SIG_IGN);
    rlimit before = {};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &before) == 0);
    // A soft limit of 256 KiB; the hard limit is kept so that the old value can be restored
    // afterwards.
    const rlimit small{256 * 1024, before.rlim_max};
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    bool failed = false;
    // Stops at the first failed append. The upper bound only keeps the loop finite if the limit
    // never bites.
    for (int n = 1; n <= 5000 && !failed; ++n) {
        failed = !f.journal->append(n, journalRow(n), journalSettings());
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, signalBefore);
    // Checked only after limit and signal are restored, because a failing check returns from the
    // test at once.
    QVERIFY(failed);
    QCOMPARE(f.reports.size(), 1);
    QVERIFY2(f.reports.first().endsWith(": " + qt_error_string(EFBIG)),
             qPrintable(f.reports.first()));
}

void tst_Journal::nothingIsWrittenBeforeTheFirstRow()
{
    // An export opens a project and saves nothing: the journal must not even be created.
    Fixture f;
    // The project starts with 12 rows already in its files, the same number the save below
    // reports.
    f.journal->beginProject(f.project("Horno.log"), 12);
    // A save with nothing in the journal succeeds without creating the file.
    QVERIFY(f.journal->saved(f.project("Horno.log"), 12, journalSettings()));
    f.journal->beginProject(f.project("Proyecto Nuevo.log"));
    QVERIFY(!QFileInfo::exists(f.fileName()));
    // Asking for rows to recover must not create the file either.
    QVERIFY(f.journal->pending().isEmpty());
    QVERIFY(!QFileInfo::exists(f.fileName()));
}

void tst_Journal::aPublishedRowLeavesOnceHeld_data()
{
    QTest::addColumn<bool>("publishing");
    QTest::addColumn<QList<int>>("acknowledged"); // of rows 1..4, before the step
    QTest::addColumn<QString>("step");            // of the project: save of 1..3, discard, recover
    QTest::addColumn<QList<int>>("recoverable");
    QTest::addColumn<QList<int>>("unpublished");
    // Rows left in the file once everything waiting has been acknowledged: 1 after a save, for row
    // 4, which no save holds, and 0 after a discard or a recovery.
    QTest::addColumn<int>("leftOncePublished");

    using L = QList<int>;
    QTest::newRow("not publishing: a save takes out every row it holds")
        << false << L{} << "save" << L{4} << L{4} << 1;
    QTest::newRow("not publishing: a discard takes out every row")
        << false << L{} << "discard" << L{} << L{} << 0;
    QTest::newRow("a save keeps the unpublished rows it holds, held")
        << true << L{} << "save" << L{4} << L{1, 2, 3, 4} << 1;
    // Rows 1 and 2 are both saved and published, so they go. Row 3 is saved and waits only to be
    // published; row 4 waits for both.
    QTest::newRow("rows published and saved leave")
        << true << L{1, 2} << "save" << L{4} << L{3, 4} << 1;
    QTest::newRow("a recovery keeps the unpublished rows, held")
        << true << L{1} << "recover" << L{} << L{2, 3, 4} << 0;
    QTest::newRow("a discard keeps the unpublished rows, held")
        << true << L{2} << "discard" << L{} << L{1, 3, 4} << 0;
}

// A row may leave the journal only when nobody needs it: it is in a saved file, discarded or
// recovered, and, while publishing, acknowledged too. The test applies one step, restarts, checks
// both lists, then acknowledges the rest and counts what remains.
void tst_Journal::aPublishedRowLeavesOnceHeld()
{
    QFETCH(bool, publishing);
    QFETCH(QList<int>, acknowledged);
    QFETCH(QString, step);
    QFETCH(QList<int>, recoverable);
    QFETCH(QList<int>, unpublished);
    QFETCH(int, leftOncePublished);
    Fixture f;
    f.journal->keepUnpublished(publishing);
    const QString name = f.project("Horno.log");
    f.journal->beginProject(name);
    f.append(1, 4);
    // A mark needs the project's id beside the row number, because numbers repeat between
    // projects.
    QList<std::pair<qint64, int>> marks;
    for (int n : acknowledged) {
        marks.append({f.journal->currentProjectId(), n});
    }
    QVERIFY(f.journal->markPublished(marks));
    if (step == "save") {
        QVERIFY(f.journal->saved(name, 3, journalSettings()));
    } else if (step == "discard") {
        f.journal->discardCurrent();
    } else {
        f.restart();
        f.journal->keepUnpublished(publishing);
        const QList<JournalProject> pending = f.journal->pending();
        QCOMPARE(pending.size(), 1);
        // Forgetting the project is how a recovery ends: its rows must not be offered again,
        // though unpublished ones stay.
        QVERIFY(f.journal->forget(pending.first().id));
    }

    f.restart();
    f.journal->keepUnpublished(publishing);
    const QList<JournalProject> pending = f.journal->pending();
    QCOMPARE(pending.isEmpty() ? QList<int>{} : numbersOf(pending.first()), recoverable);
    const QList<JournalUnpublished> waiting = f.journal->unpublished(0, 0, 100);
    QCOMPARE(numbersOf(waiting), unpublished);
    QCOMPARE(f.journal->unpublishedCount(), qint64(unpublished.size()));
    for (const JournalUnpublished &u : waiting) {
        // A held row must keep its readings, or there would be nothing to publish; row 3, for
        // example, has 253 for controller 3.
        QCOMPARE(u.row.row.readings, journalRow(u.row.number).readings);
        // The path must still be found for a project that was discarded or recovered.
        QCOMPARE(f.journal->projectInfo(u.project).path, name);
    }

    marks.clear();
    for (const JournalUnpublished &u : waiting) {
        marks.append({u.project, u.row.number});
    }
    QVERIFY(f.journal->markPublished(marks));
    // Closes and reopens the journal, so the count below is taken from what reached the file.
    f.restart();
    QCOMPARE(storedRowsIn(f.fileName()), leftOncePublished);
    QCOMPARE(f.journal->pending().isEmpty(), leftOncePublished == 0);
    QVERIFY(f.reports.isEmpty());
}

void tst_Journal::aJournalOfTheFirstFormIsReadOn()
{
    // Journals written before rows were published have no "held" column.
    Fixture f;
    f.journal->beginProject(f.project("Horno.log"));
    f.append(1, 2);
    f.journal.reset();
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(f.fileName()).constData(), &db);
    // Turns a current journal into one of the first form: the column goes and the version number
    // is set back to 1.
    QCOMPARE(sqlite3_exec(db, "ALTER TABLE stored_row DROP COLUMN held; PRAGMA user_version=1;",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);

    f.restart();
    const QList<JournalProject> pending = f.journal->pending();
    QCOMPARE(pending.size(), 1);
    QCOMPARE(numbersOf(pending.first()), (QList<int>{1, 2}));
    QVERIFY(f.reports.isEmpty());
    QVERIFY(!QFileInfo::exists(f.fileName() + ".damaged"));
    f.journal->keepUnpublished(true);
    // Forgetting while publishing marks the rows as held, so this works only if opening the old
    // file brought the column back.
    QVERIFY(f.journal->forget(pending.first().id));
    QCOMPARE(numbersOf(f.journal->unpublished(0, 0, 10)), (QList<int>{1, 2}));
}

void tst_Journal::rowsBeyondTheBoundAreGivenUpForTheBrokerOnly()
{
    Fixture f;
    f.journal->keepUnpublished(true);
    const QString name = f.project("Horno.log");
    const QDateTime now = QDateTime::currentDateTime();
    f.journal->beginProject(name);
    for (int n = 1; n <= 5; ++n) {
        // Rows 1 to 3 are nine days old and rows 4 and 5 one day, on either side of the seven-day
        // bound used below.
        QVERIFY(
            f.journal->append(n, journalRow(n, now.addDays(n <= 3 ? -9 : -1)), journalSettings()));
    }
    QVERIFY(f.journal->saved(name, 2, journalSettings())); // 1 and 2 held
    // The count covers every unpublished row older than the bound, held or not: 1, 2 and 3.
    QCOMPARE(f.journal->dropUnpublishedBefore(now.addDays(-7)), qint64(3));
    // Row 3 is still in the file but no longer waits to be published, so a second call does not
    // count it again.
    QCOMPARE(f.journal->dropUnpublishedBefore(now.addDays(-7)), qint64(0));
    QCOMPARE(numbersOf(f.journal->unpublished(0, 0, 10)), (QList<int>{4, 5}));
    QCOMPARE(f.journal->unpublishedCount(), qint64(2));
    // The held ones are gone; row 3, which no save holds, is still there for a recovery.
    f.restart();
    QCOMPARE(numbersOf(f.journal->pending().first()), (QList<int>{3, 4, 5}));
    // Rows 3, 4 and 5 remain, and no reading of rows 1 and 2 was left behind.
    QCOMPARE(storedRowsIn(f.fileName()), 3);
}

QTEST_GUILESS_MAIN(tst_Journal)
#include "tst_Journal.moc"
