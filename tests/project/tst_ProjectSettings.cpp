/*
 * Checks how a project's settings are written to and read from its INI file, down to the bytes.
 * Saves are compared with fixture files or with an older file they rewrite, and reads are checked
 * for what a missing, partial or malformed file gives. Values travel in two parts: the controller
 * table is passed in and filled or updated in place, while periods, alarm and counters go through
 * ProjectValues. Each run works in a folder of its own, and one test limits the file size to make
 * a save fail half-way.
 */
#include "ProjectFixtures.h"
#include "core/ProfileFile.h"
#include "project/ProjectSettings.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {

// KELVIMON_TEST_DATA has to be defined by the build as a string literal, since it is joined to the
// next one. The closing slash lets file names be appended directly.
const QString DataDir = QStringLiteral(KELVIMON_TEST_DATA "/project/");

// Writes with the file size limited to `limit` bytes: a disk that fills up, even for root.
QString writeLimited(qsizetype limit, const QString &path, const ProjectValues &values,
                     const QList<WindowPlace> &windows, ControllerTable &table)
{
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it leaves
    // the write to fail with EFBIG, and that is the error the caller wants to see.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays as it was, so the process may raise the
    // soft limit again afterwards without privileges.
    small.rlim_cur = rlim_t(limit);
    setrlimit(RLIMIT_FSIZE, &small);
    const QString error = WriteProjectSettings(path, values, windows, table);
    // The limit holds for the whole process, so it is lifted before the test writes anything else.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    return error;
}

} // namespace

class tst_ProjectSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void writesFixtures_data();
    void writesFixtures();
    void readsFixture();
    void missingFileGivesDefaults();
    void readDefaultsKeyByKey_data();
    void readDefaultsKeyByKey();
    void rewriteKeepsOtherSectionsAndKeys();
    void refusedWriteChangesNothing();
    void namesDerivedFromTheProjectName_data();
    void namesDerivedFromTheProjectName();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before each test function and each of its data rows. Assigning the new folder
// deletes the one before, so no file passes from one run to the next.
void tst_ProjectSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_ProjectSettings::writesFixtures_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("two stored rows, one window") << "TwoRows.INI";
    QTest::newRow("new project, no window") << "NewProject.INI";
}

void tst_ProjectSettings::writesFixtures()
{
    QFETCH(QString, fixture);
    const QByteArray expected = bytesOf(DataDir + fixture);
    QVERIFY2(!expected.isEmpty(), qPrintable(DataDir + fixture));
    // Equal counts mean that each line of the fixture ends in CR LF. A checkout that changed the
    // line ends would fail here, with a clearer cause than the byte comparison below.
    QCOMPARE(expected.count("\r\n"), expected.count('\n'));

    ControllerTable table;
    ProjectValues values;
    QList<WindowPlace> windows;
    if (fixture == "TwoRows.INI") {
        twoRowTable(table);
        values = twoRowValues();
        // A second window whose address matches no entry writes nothing.
        windows = {{1, QPoint(20, 10)}, {9, QPoint(5, 5)}};
    } else {
        ResetControllerTable(table);
    }
    const QString name = path(fixture);
    // An empty string means success; otherwise the text is the error.
    QCOMPARE(WriteProjectSettings(name, values, windows, table), QString());
    QCOMPARE(bytesOf(name), expected);
    // Writing also puts the window's place into the table entry with its address: Top becomes the
    // 10 of QPoint(20, 10). Without windows it stays 0.
    QCOMPARE(table[1].Top, fixture == "TwoRows.INI" ? 10 : 0);
    // The same save again changes no byte.
    QCOMPARE(WriteProjectSettings(name, values, windows, table), QString());
    QCOMPARE(bytesOf(name), expected);
}

void tst_ProjectSettings::readsFixture()
{
    ControllerTable table;
    // Old values are put in first to show that reading clears them: the temperature of entry 1 and
    // the enabled flag of entry 4, which the file does not enable.
    table[1].Temp = 250;
    table[4].Enable = true;
    const ProjectValues v = ReadProjectSettings(DataDir + "TwoRows.INI", table);

    const sParm &e = table[1];
    QVERIFY(e.Enable && e.Connect);
    QCOMPARE(e.Address, 1);
    QCOMPARE(e.Name, QStringLiteral("Cámara frío"));
    QCOMPARE(e.ColorTemp, 255);
    QCOMPARE(e.ColorSP1, 65280);
    QVERIFY(e.GraphicTemp);
    QVERIFY(!e.GraphicSP1);
    QCOMPARE(QPoint(e.Left, e.Top), QPoint(20, 10));
    QCOMPARE(e.Temp, qint16(NoValue));
    QVERIFY(!table[4].Enable);
    QCOMPARE(table[4].Name, QStringLiteral("Control: 4"));

    const PeriodFields &p = v.Periods;
    QCOMPARE((QList<int>{p.HTs, p.MTs, p.STs, p.HTa, p.MTa, p.STa}),
             (QList<int>{0, 0, 5, 0, 1, 0}));
    QVERIFY(v.Alarm);
    QCOMPARE((QList<int>{v.Counters.RxOk, v.Counters.ErrLRC, v.Counters.DataInvalid,
                         v.Counters.TimeOut}),
             (QList<int>{120, 2, 1, 3}));
    // Opening a project leaves the port alone: the file's "COM3" is not taken.
    QCOMPARE(v.Port, AcquisitionValues{}.Port);
    QCOMPARE(v.Baud, AcquisitionValues{}.Baud);
}

void tst_ProjectSettings::missingFileGivesDefaults()
{
    ControllerTable table;
    table[2].Enable = true;
    table[2].SP1 = 30;
    const ProjectValues v = ReadProjectSettings(path("none.INI"), table);
    for (int j = 0; j < ControllerCount; ++j) {
        QVERIFY(!table[j].Enable);
        QVERIFY(!table[j].Connect);
        QCOMPARE(table[j].Address, NoValue);
        QCOMPARE(table[j].Name, QStringLiteral("Control: %1").arg(j));
        QCOMPARE(table[j].SP1, qint16(NoValue));
    }
    const PeriodFields &p = v.Periods;
    // One minute for Ts and thirty for Ta are the defaults when the file gives no periods.
    QCOMPARE((QList<int>{p.HTs, p.MTs, p.STs, p.HTa, p.MTa, p.STa}),
             (QList<int>{0, 1, 0, 0, 30, 0}));
    QVERIFY(!v.Alarm);
    QCOMPARE(v.Counters.RxOk + v.Counters.ErrLRC + v.Counters.DataInvalid + v.Counters.TimeOut, 0);
}

void tst_ProjectSettings::readDefaultsKeyByKey_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<int>>("periods"); // HTs MTs STs HTa MTa STa
    QTest::addColumn<int>("rxOk");
    QTest::addColumn<bool>("enable1");

    // The section name is in a single-byte encoding, where \xED is the í. The escape ends there
    // because the next letter, o, is not a hexadecimal digit. Keys that are absent keep their
    // defaults, here the 30 minutes of Ta.
    QTest::newRow("only Minutos Ts = 2") << QByteArray("[Per\xEDodo Muestreo]\r\nMinutos Ts=2\r\n")
                                         << QList<int>{0, 2, 0, 0, 30, 0} << 0 << false;
    // Each field is clipped on its own, with nothing carried over: 30 hours become 23, 75 minutes
    // become 59 and -4 seconds become 0.
    QTest::newRow("out of range periods clipped")
        << QByteArray("[Per\xEDodo Muestreo]\r\nHora Ts=30\r\nMinutos Ts=75\r\nSegundos Ts=-4\r\n")
        << QList<int>{23, 59, 0, 0, 30, 0} << 0 << false;
    QTest::newRow("names without case, key without its blank, hex value")
        << QByteArray("[CTRL_1]\r\nenable=1\r\n[respuestas]\r\nrxok=0x10\r\n")
        << QList<int>{0, 1, 0, 0, 30, 0} << 16 << true;
    // A value that is a number only in part is not read as far as it goes: 12a gives 0, not 12.
    QTest::newRow("malformed values take their defaults")
        << QByteArray("[Respuestas]\r\nRxOk=12a\r\n[Ctrl_1]\r\nEnable =yes\r\n")
        << QList<int>{0, 1, 0, 0, 30, 0} << 0 << false;
}

void tst_ProjectSettings::readDefaultsKeyByKey()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, periods);
    QFETCH(int, rxOk);
    QFETCH(bool, enable1);
    const QString name = path("p.INI");
    QVERIFY(putBytes(name, file));
    ControllerTable table;
    const ProjectValues v = ReadProjectSettings(name, table);
    const PeriodFields &p = v.Periods;
    QCOMPARE((QList<int>{p.HTs, p.MTs, p.STs, p.HTa, p.MTa, p.STa}), periods);
    QCOMPARE(v.Counters.RxOk, rxOk);
    QCOMPARE(table[1].Enable, enable1);
}

void tst_ProjectSettings::rewriteKeepsOtherSectionsAndKeys()
{
    // An older project of the same name: a controller that has no window now, a hand-written
    // comment, a key of its own, other spellings of names.
    const QByteArray old = "; horno\r\n[Ctrl_7]\r\nEnable =1\r\nAddress =7\r\n\r\n"
                           "[respuestas]\r\nrxok=5\r\nNota=x\r\n";
    const QString name = path("old.INI");
    QVERIFY(putBytes(name, old));
    ControllerTable table;
    twoRowTable(table);
    QCOMPARE(WriteProjectSettings(name, twoRowValues(), {{1, QPoint(20, 10)}}, table), QString());

    const QByteArray bytes = bytesOf(name);
    // The counter is replaced where it stands, under its old spelling, and the missing ErrLRC goes
    // in at the end of the same section, after Nota. Only the beginning is compared, as new
    // sections follow it.
    QVERIFY(bytes.startsWith("; horno\r\n[Ctrl_7]\r\nEnable =1\r\nAddress =7\r\n\r\n"
                             "[respuestas]\r\nrxok=120\r\nNota=x\r\nErrLRC=2\r\n"));
    ControllerTable back;
    const ProjectValues v = ReadProjectSettings(name, back);
    QVERIFY(back[7].Enable); // so Open creates its window too
    QCOMPARE(back[1].Name, QStringLiteral("Cámara frío"));
    QCOMPARE(v.Counters.TimeOut, 3);
    QCOMPARE(ProfileFile(name).readString("Respuestas", "Nota", {}), QStringLiteral("x"));
}

void tst_ProjectSettings::refusedWriteChangesNothing()
{
    // All keys of a save go in one rewrite: a refusal half-way leaves no key changed.
    const QByteArray old = "[Respuestas]\r\nRxOk=5\r\n";
    const QString name = path("full.INI");
    QVERIFY(putBytes(name, old));
    ControllerTable table;
    twoRowTable(table);
    // The old file is 22 bytes long and the new one needs more than 200, so the write starts and
    // then fails.
    QCOMPARE(writeLimited(200, name, twoRowValues(), {{1, QPoint()}}, table),
             "Unable to write to " + name + ": " + strerror(EFBIG));
    QCOMPARE(bytesOf(name), old);
    // Hidden files are listed too, so a temporary file left by the failed save would be found.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"full.INI"});
}

void tst_ProjectSettings::namesDerivedFromTheProjectName_data()
{
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("ini");
    QTest::newRow("log") << "/d/horno.log"
                         << "/d/horno.INI";
    QTest::newRow("no extension") << "/d/horno"
                                  << "/d/horno.INI";
    QTest::newRow("dot in folder") << "/d.x/horno"
                                   << "/d.x/horno.INI";
    QTest::newRow("two dots") << "/d/a.b.log"
                              << "/d/a.b.INI";
}

// Only an extension in the last part of the path is replaced: a dot in a folder name does not
// count, and of two dots in the file name the last one does.
void tst_ProjectSettings::namesDerivedFromTheProjectName()
{
    QFETCH(QString, project);
    QFETCH(QString, ini);
    QCOMPARE(ProjectSettingsFileOf(project), ini);
}

QTEST_GUILESS_MAIN(tst_ProjectSettings)
#include "tst_ProjectSettings.moc"
