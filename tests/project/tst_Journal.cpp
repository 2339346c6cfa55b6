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

#include <sqlite3.h>

namespace {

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
        journal.reset();
        journal =
            std::make_unique<Journal>(fileName(), [this](const QString &text) { reports << text; });
    }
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
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return bytesOf(path);
}

} // namespace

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
    void nothingIsWrittenBeforeTheFirstRow();
};

void tst_Journal::rowsComeBackAsStored()
{
    Fixture f;
    const QString name = f.project("Proyectos/Proyecto Nuevo.log");
    f.journal->beginProject(name);
    // A row stored on a clock three hours behind UTC: it must read as it was written.
    Row far = journalRow(3);
    far.time = QDateTime(QDate(2026, 12, 20), QTime(23, 59, 58), Qt::OffsetFromUTC, -3 * 3600);
    far.reason = StoreReason::OutOfBand;
    f.append(1, 2);
    QVERIFY(f.journal->append(3, far, journalSettings("b")));
    // The current project is no one else's to recover.
    QVERIFY(f.journal->pending().isEmpty());

    f.restart();
    const QList<JournalProject> pending = f.journal->pending();
    QCOMPARE(pending.size(), 1);
    const JournalProject &p = pending.first();
    QCOMPARE(p.path, name);
    QVERIFY(!p.saved);
    QCOMPARE(numbersOf(p), (QList<int>{1, 2, 3}));
    for (int i = 0; i < 3; ++i) {
        const Row expected = i == 2 ? far : journalRow(i + 1);
        const Row &got = p.rows[i].row;
        QCOMPARE(got.time, expected.time);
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

void tst_Journal::aSaveTakesOutTheRowsItHolds()
{
    QFETCH(QString, savedAs);
    QFETCH(int, rowsAfter);
    Fixture f;
    const QString name = f.project("Proyecto Nuevo.log");
    const QString target = savedAs.isEmpty() ? name : f.project(savedAs);
    f.journal->beginProject(name);
    f.append(1, 3);
    QVERIFY(f.journal->saved(target, 3, journalSettings("saved")));
    f.append(4, 3 + rowsAfter, journalSettings("later"));

    f.restart();
    const QList<JournalProject> pending = f.journal->pending();
    if (rowsAfter == 0) {
        QVERIFY(pending.isEmpty());
        return;
    }
    QCOMPARE(pending.size(), 1);
    const JournalProject &p = pending.first();
    QCOMPARE(p.path, target);
    QVERIFY(p.saved);
    QCOMPARE(p.savedRows, 3);
    QCOMPARE(numbersOf(p), (QList<int>{4, 5}));
    QCOMPARE(p.settings.controllers.first().entry.Name, QStringLiteral("Cámara 3 later"));
}

void tst_Journal::theRowsOfAnEarlierProjectStay()
{
    // New after declining the save question: the old rows stay until a start recovers them.
    Fixture f;
    f.journal->beginProject(f.project("Proyecto Nuevo.log"));
    f.append(1, 2);
    f.journal->beginProject(f.project("Proyecto Nuevo (2).log"));
    f.append(1, 3);
    f.restart();
    const QList<JournalProject> pending = f.journal->pending();
    QCOMPARE(pending.size(), 2);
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
    QVERIFY(f.journal->saved(horno, 1, journalSettings()));

    f.restart();
    const QList<JournalProject> pending = f.journal->pending();
    QCOMPARE(pending.size(), 1);
    QCOMPARE(pending.first().path, horno);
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
        Journal journal(scratch.filePath("kelvimon.journal"), [](const QString &) {});
        journal.beginProject(scratch.filePath("Horno.log"));
        for (int n = 1; n <= 200; ++n) {
            (void)journal.append(n, journalRow(n), journalSettings());
        }
    }
    whole = bytesOf(scratch.filePath("kelvimon.journal"));
    QTest::newRow("cut short") << whole.left(whole.size() / 2 + 100);
}

void tst_Journal::aDamagedJournalIsKeptAside()
{
    QFETCH(QByteArray, bytes);
    Fixture f;
    QVERIFY(putBytes(f.fileName(), bytes));
    QVERIFY(f.journal->pending().isEmpty());

    QCOMPARE(f.reports.size(), 1);
    const QString aside = f.fileName() + ".damaged";
    QVERIFY2(f.reports.first().contains(aside), qPrintable(f.reports.first()));
    QCOMPARE(bytesOf(aside), bytes);
    // A new journal in its place takes the rows from now on.
    f.journal->beginProject(f.project("Horno.log"));
    f.append(1, 1);
    f.restart();
    QCOMPARE(f.journal->pending().size(), 1);
    QCOMPARE(f.reports.size(), 1);
}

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
    QVERIFY(journal.append(4, journalRow(4), journalSettings()));
    QCOMPARE(reports.size(), 1);
}

void tst_Journal::nothingIsWrittenBeforeTheFirstRow()
{
    // An export opens a project and saves nothing: the journal must not even be created.
    Fixture f;
    f.journal->beginProject(f.project("Horno.log"), 12);
    QVERIFY(f.journal->saved(f.project("Horno.log"), 12, journalSettings()));
    f.journal->beginProject(f.project("Proyecto Nuevo.log"));
    QVERIFY(!QFileInfo::exists(f.fileName()));
    QVERIFY(f.journal->pending().isEmpty());
    QVERIFY(!QFileInfo::exists(f.fileName()));
}

QTEST_GUILESS_MAIN(tst_Journal)
#include "tst_Journal.moc"
