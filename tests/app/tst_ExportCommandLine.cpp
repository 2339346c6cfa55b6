/*
 * Runs the kelvimon executable as a child process with --export and checks its exit status, its
 * printed text and the files it leaves. Each test builds its own Program, which copies the
 * executable and a settings file into a temporary folder. Where a project is needed,
 * writeProject() saves one there; run() then starts the program, and the test reads the process's
 * output afterwards. The folder goes away with its Program, so the tests share no files. The tests
 * expect status 0 for success, 1 for an export that failed and 2 for arguments that are refused.
 */
#include "TestPort.h"
#include "WorkbookCheck.h"

#include "acquisition/RegisterGrid.h"
#include "project/GridFile.h"
#include "project/Journal.h"
#include "project/ProjectSettings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// The program in a folder of its own, so that its settings file and projects land there, run
// as a script would run it: no display. Its settings name a port of its own, should a run get as
// far as opening one.
struct Program
{
    // Declared before the process, so destroyed after it: a child still running is killed before
    // its folder is removed.
    QTemporaryDir dir;
    QProcess process;
    // The exact bytes first written to the settings file, kept for comparison with settingsNow()
    // after a run.
    QByteArray settings;

    Program()
    {
        QFile::copy(QStringLiteral(KELVIMON_PATH), dir.filePath("kelvimon"));
        QFile(dir.filePath("kelvimon"))
            .setPermissions(QFileDevice::ExeOwner | QFileDevice::ReadOwner);
        // A display or platform plugin inherited from the session would hide an export that needs
        // one.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(QString::fromLatin1(name));
        }
        process.setProcessEnvironment(env);
        settings = "[Puerto Serie]\r\nPuerto=" + dir.filePath("no-such-port").toUtf8() + "\r\n";
        // Were it not written, run() would refuse the program's default, COM1.
        QFile f(dir.filePath("kelvimon.INI"));
        if (f.open(QIODevice::WriteOnly)) {
            f.write(settings);
        }
    }
    // Gives empty bytes when the file cannot be read; settings is never empty, so a settings file
    // that has gone missing fails the comparison too.
    QByteArray settingsNow() const
    {
        QFile f(dir.filePath("kelvimon.INI"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Runs to its end; the exit status, or -1 when it did not end by itself or was refused a
    // serial device of the machine.
    int run(const QStringList &arguments)
    {
        // Checked before anything is started. qFail() records the failure but does not leave the
        // test function, so the -1 is still needed to stop here.
        const QString refused = NotATestPort(PortOfRun(arguments, dir.filePath("kelvimon.INI")));
        if (!refused.isEmpty()) {
            QTest::qFail(qPrintable(refused), __FILE__, __LINE__);
            return -1;
        }
        process.start(dir.filePath("kelvimon"), arguments);
        // A failed start, a crash and a run of over 60 seconds all give -1, which no test expects
        // as a status.
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
            return -1;
        }
        return process.exitCode();
    }
};

// The project "horno" in "datos": controllers 1 and 2, only the temperature of 1 plotted.
QString writeProject(const QString &folder)
{
    QDir().mkpath(folder);
    const QString project = QDir(folder).filePath(QStringLiteral("horno.log"));
    RegisterGrid grid;
    grid.ResetGrid();
    const int r = 1;
    grid.setCell(1, r, QStringLiteral("20/12/2026"));
    grid.setCell(2, r, QStringLiteral("05:43:09"));
    grid.setCell(grid.FindColumn(1, Reading::Temperature), r, QStringLiteral("23"));
    grid.setCell(grid.FindColumn(1, Reading::SetPoint1), r, QStringLiteral("30"));
    grid.setCell(grid.FindColumn(2, Reading::Temperature), r, QStringLiteral("41"));
    grid.setCell(grid.FindColumn(2, Reading::SetPoint1), r, QStringLiteral("50"));
    // Row 1 holds the readings. The row added here stays blank but for its number, 2, so the
    // workbook is expected to have three rows: the headings, 1 and 2.
    grid.appendRow();
    grid.numberRows();
    // Both save calls return an error text that is empty on success; the caller gets an empty path
    // if either fails.
    if (!SaveGridFile(grid, project).isEmpty()) {
        return {};
    }
    ControllerTable table;
    for (int a : {1, 2}) {
        table[a].Enable = true;
        table[a].Address = a;
        table[a].Name = QStringLiteral("Control: %1").arg(a);
    }
    // Decides what is exported: the grid also holds set-points and controller 2's temperature, yet
    // Temp_1 is the one reading column expected in the workbook.
    table[1].GraphicTemp = true;
    if (!WriteProjectSettings(ProjectSettingsFileOf(project), ProjectValues(),
                              {{1, QPoint(0, 0)}, {2, QPoint(10, 10)}}, table)
             .isEmpty()) {
        return {};
    }
    return project;
}

QByteArray bytesOfFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class tst_ExportCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void writesTheWorkbookBesideTheProject()
    {
        Program p;
        const QString project = writeProject(p.dir.filePath("datos"));
        QVERIFY(!project.isEmpty());
        QCOMPARE(p.run({QStringLiteral("--export"), project}), 0);
        const QString workbook = p.dir.filePath("datos/horno.xls");
        // Standard output carries just the workbook's path; trimming drops the line end.
        QCOMPARE(QString::fromLocal8Bit(p.process.readAllStandardOutput()).trimmed(),
                 QDir::toNativeSeparators(workbook));

        const ReadWorkbook book = ReadWithFreexl(workbook);
        QCOMPARE(book.error, QString());
        QCOMPARE(book.sheets.size(), 1);
        const ReadWorkbook::Sheet &sheet = book.sheets.first();
        QCOMPARE(sheet.rows, 3);
        QStringList headings;
        for (const ReadWorkbook::Cell &c : sheet.cells.at(0)) {
            headings << c.text;
        }
        QCOMPARE(headings, (QStringList{"Nro", "Fecha", "Hora", "Temp_1"}));
        // The grid's text 20/12/2026 comes out with the year first, and its text "23" as the
        // number 23.
        QCOMPARE(sheet.cells.at(1).at(1).text, QStringLiteral("2026-12-20"));
        QCOMPARE(sheet.cells.at(1).at(3).number, 23.0);
        QCOMPARE(sheet.cells.at(2).at(0).number, 2.0);
        // Nothing of an interactive run: the settings file beside the program is not written.
        QCOMPARE(p.settingsNow(), p.settings);
    }

    void aProjectThatCannotBeReadFails()
    {
        Program p;
        // Neither this file nor its folder is ever made.
        const QString project = p.dir.filePath("datos/falta.log");
        QCOMPARE(p.run({QStringLiteral("--export"), project}), 1);
        const QString errors = QString::fromLocal8Bit(p.process.readAllStandardError());
        QVERIFY2(errors.contains(QStringLiteral("Cannot open file ") +
                                 QDir::toNativeSeparators(project)),
                 qPrintable(errors));
        QVERIFY(!QFile::exists(p.dir.filePath("datos/falta.xls")));
    }

    void aProjectWhoseSettingsFileIsAFifoFails()
    {
#ifndef Q_OS_UNIX
        QSKIP("no FIFO here");
#else
        Program p;
        const QString project = writeProject(p.dir.filePath("datos"));
        QVERIFY(!project.isEmpty());
        const QString settings = ProjectSettingsFileOf(project);
        // The FIFO needs the name free. The grid file stays readable, so the failure can come from
        // the settings file alone.
        QVERIFY(QFile::remove(settings));
        QCOMPARE(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);
        // A reader that opened it would wait for a writer: the run would not end by itself.
        QCOMPARE(p.run({QStringLiteral("--export"), project}), 1);
        const QString errors = QString::fromLocal8Bit(p.process.readAllStandardError());
        QVERIFY2(errors.contains(QStringLiteral("Cannot open file ") +
                                 QDir::toNativeSeparators(settings)),
                 qPrintable(errors));
        QVERIFY(!QFile::exists(p.dir.filePath("datos/horno.xls")));
#endif
    }

    void aWorkbookThatCannotBeWrittenFails()
    {
        Program p;
        const QString project = writeProject(p.dir.filePath("datos"));
        // Both project files are good here, so the run gets as far as writing before it fails.
        QVERIFY(QDir().mkpath(p.dir.filePath("datos/horno.xls"))); // a folder in its way
        QCOMPARE(p.run({QStringLiteral("--export"), project}), 1);
        const QString errors = QString::fromLocal8Bit(p.process.readAllStandardError());
        QVERIFY2(errors.contains(QStringLiteral("No se pudo exportar a ") +
                                 QDir::toNativeSeparators(p.dir.filePath("datos/horno.xls"))),
                 qPrintable(errors));
    }

    void anExportLeavesTheJournalAlone()
    {
        // Rows a killed run left in the journal are the next interactive start's to recover.
        Program p;
        const QString journalFile = p.dir.filePath("kelvimon.journal");
        {
            // The inner block destroys the Journal before the bytes are taken and the program is
            // started.
            Journal journal(journalFile, [](const QString &) {});
            journal.beginProject(p.dir.filePath("Proyectos/Proyecto Nuevo.log"));
            Row row{QDateTime::currentDateTime(), StoreReason::Start, {{3, 25, 30}}};
            QVERIFY(journal.append(1, row, {}));
        }
        const QByteArray before = bytesOfFile(journalFile);
        const QString project = writeProject(p.dir.filePath("datos"));
        QCOMPARE(p.run({QStringLiteral("--export"), project}), 0);
        QCOMPARE(bytesOfFile(journalFile), before);
        // A recovery would have saved the journal's row under this path.
        QVERIFY(!QFile::exists(p.dir.filePath("Proyectos/Proyecto Nuevo.log")));
    }

    void exportGoesWithNothingElse()
    {
        Program p;
        // a.log does not exist, which would give 1 had the program tried to read it; 2 shows that
        // the arguments were refused first.
        QCOMPARE(
            p.run({QStringLiteral("--export"), QStringLiteral("a.log"), QStringLiteral("--scan")}),
            2);
        QCOMPARE(
            p.run({QStringLiteral("--export"), QStringLiteral("a.log"), QStringLiteral("b.log")}),
            2);
        QCOMPARE(p.run({QStringLiteral("--help")}), 0);
        QVERIFY(p.process.readAllStandardOutput().contains("--export"));
    }
};

// Uses a QCoreApplication, so the test itself runs without a display as well.
QTEST_GUILESS_MAIN(tst_ExportCommandLine)
#include "tst_ExportCommandLine.moc"
