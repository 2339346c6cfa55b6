/*
 * Tests how the settings file is read, written and defended against bad values, and how the two
 * periods are corrected. The cases that use a file put it in a temporary folder of their own, so
 * none depends on another. The usual path is raw bytes to disk, ReadSettings into a SettingsValues
 * and a ControllerTable, then WriteSettings back through a ProfileFile, with the result compared
 * as bytes or read again. WriteSettings reports success as an empty string. The period rules are
 * checked on plain values, without a file.
 */
#include "core/ProfileFile.h"
#include "core/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {

// The file is opened without text translation, so CRLF and the Latin-1 byte 0xED arrive exactly as
// given. It closes on return, before a test reads it. A failed QVERIFY here leaves only this
// helper, not the test that called it.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that can't be opened gives the same empty array as an empty file.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Qt Test runs each private slot as a test. A slot named with _data runs first and fills a table;
// the slot of the same name without it then runs once per row.
class tst_Settings : public QObject
{
    Q_OBJECT
private slots:
    void firstStartWithoutFile();
    void periodsAreClipped_data();
    void periodsAreClipped();
    void periodRules_data();
    void periodRules();
    void placesAndSizesInRange_data();
    void placesAndSizesInRange();
    void netDelayKeptWithThePort_data();
    void netDelayKeptWithThePort();
    void controllerSectionsOfWindowsOnly();
    void refusedWriteStopsTheRest();
    void fullDiskLeavesTheOldFileWhole();
};

void tst_Settings::firstStartWithoutFile()
{
    QTemporaryDir dir;
    const ProfileFile file(dir.filePath("kelvimon.INI"));
    ControllerTable table;
    // A leftover reading: it must be NoValue after ReadSettings, which shows that the table is
    // reset even when there is no file.
    table[3].Temp = 5;
    const SettingsValues v = ReadSettings(file, table);
    QCOMPARE(v.Left, 100);
    QCOMPARE(v.Top, 100);
    QCOMPARE(v.Width, 600);
    QCOMPARE(v.Height, 450);
    QCOMPARE(v.Port, QStringLiteral("COM1"));
    QCOMPARE(v.Baud, QStringLiteral("9600"));
    QVERIFY(!v.Alarm);
    const PeriodFields p = v.Periods;
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments.
    QCOMPARE((QList<int>{p.HTs, p.MTs, p.STs, p.HTa, p.MTa, p.STa}),
             (QList<int>{0, 1, 0, 0, 30, 0}));
    for (int i = 0; i < ControllerCount; ++i) {
        QVERIFY(!table[i].Enable);
        QVERIFY(!table[i].Connect);
        QCOMPARE(table[i].Address, NoValue);
        QCOMPARE(table[i].Name, QStringLiteral("Control: %1").arg(i));
        QCOMPARE(table[i].ColorTemp, 0);
        QVERIFY(!table[i].GraphicTemp);
        QCOMPARE(table[i].Top, 0);
        QVERIFY(!table[i].placeSaved); // its window goes to a free place
        QCOMPARE(int(table[i].Temp), NoValue);
    }
}

void tst_Settings::periodsAreClipped_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QList<int>>("fields"); // HTs MTs STs HTa MTa STa
    // Each field is clipped by itself and nothing is carried over: 75 minutes become 59, not 1
    // hour 15. Keys that are absent keep their defaults.
    QTest::newRow("75 minutes of Ts") << QByteArray("[Per\xEDodo Muestreo]\r\nMinutos Ts=75\r\n")
                                      << QList<int>{0, 59, 0, 0, 30, 0};
    QTest::newRow("hours of Ta over 23, negative seconds")
        << QByteArray("[Per\xEDodo Almacenamiento]\r\nHora Ta=30\r\nSegundos Ta=-4\r\n")
        << QList<int>{0, 1, 0, 23, 30, 0};
    // A zero in the file is a value, not a missing key: the minutes of Ts stay 0 instead of
    // returning to the default 1.
    QTest::newRow("0:00:10 and 0:05:00 exactly")
        << QByteArray(
               "[Per\xEDodo Muestreo]\r\nHora Ts=0\r\nMinutos Ts=0\r\nSegundos Ts=10\r\n"
               "[Per\xEDodo Almacenamiento]\r\nHora Ta=0\r\nMinutos Ta=5\r\nSegundos Ta=0\r\n")
        << QList<int>{0, 0, 10, 0, 5, 0};
}

void tst_Settings::periodsAreClipped()
{
    QFETCH(QByteArray, section);
    QFETCH(QList<int>, fields);
    QTemporaryDir dir;
    const QString path = dir.filePath("k.INI");
    writeBytes(path, section);
    const PeriodFields p = ReadPeriods(ProfileFile(path));
    QCOMPARE((QList<int>{p.HTs, p.MTs, p.STs, p.HTa, p.MTa, p.STa}), fields);
}

void tst_Settings::netDelayKeptWithThePort_data()
{
    QTest::addColumn<QByteArray>("section"); // [Puerto Serie] as the file has it
    QTest::addColumn<int>("read");
    QTest::addColumn<QByteArray>("written"); // the section after a write of what was read
    const QByteArray head = "[Puerto Serie]\r\nPuerto=tcp://10.0.0.5:4001\r\nBaudrate=9600\r\n";
    QTest::newRow("none: the port's default, and none written") << head << -1 << head;
    QTest::newRow("120") << head + "Retardo Red=120\r\n" << 120 << head + "Retardo Red=120\r\n";
    QTest::newRow("0 on a network line") << head + "Retardo Red=0\r\n"
                                         << 0 << head + "Retardo Red=0\r\n";
    QTest::newRow("above 2000") << head + "Retardo Red=5000\r\n"
                                << 2000 << head + "Retardo Red=2000\r\n";
    // Reading turns -3 into -1, and writing -1 leaves the key alone, so the file still says -3.
    // Compare 5000, which reads as 2000 and is written back so.
    QTest::newRow("negative: the port's default") << head + "Retardo Red=-3\r\n"
                                                  << -1 << head + "Retardo Red=-3\r\n";
    QTest::newRow("before the port, kept in its place")
        << QByteArray("[Puerto Serie]\r\nRetardo Red=75\r\nPuerto=COM2\r\nBaudrate=9600\r\n") << 75
        << QByteArray("[Puerto Serie]\r\nRetardo Red=75\r\nPuerto=COM2\r\nBaudrate=9600\r\n");
}

void tst_Settings::netDelayKeptWithThePort()
{
    QFETCH(QByteArray, section);
    QFETCH(int, read);
    QFETCH(QByteArray, written);
    QTemporaryDir dir;
    const QString path = dir.filePath("k.INI");
    writeBytes(path, section);
    ControllerTable table;
    ResetControllerTable(table);
    SettingsValues values = ReadSettings(ProfileFile(path), table);
    QCOMPARE(values.NetDelayMs, read);
    ProfileFile file(path);
    QCOMPARE(WriteSettings(file, values, {}, table), QString());
    const QByteArray after = readBytes(path);
    // Cuts the section out, up to the next header or the end of the file. The expected text ends
    // in a line break, which the cut keeps only if an empty line stands before the next header:
    // the search then stops at the break of that empty line.
    const qsizetype from = after.indexOf("[Puerto Serie]");
    const qsizetype to = after.indexOf("\r\n[", from);
    QCOMPARE(after.mid(from, to < 0 ? -1 : to - from), written);
}

void tst_Settings::placesAndSizesInRange_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<int>>("values"); // Left Top Width Height, Ctrl_4 Left and Top
    QTest::newRow("as saved")
        << QByteArray("[General]\r\nLeft=-20\r\nTop=31999\r\nWidth=800\r\nHeight=32000\r\n")
        << QList<int>{-20, 31999, 800, 32000, 0, 0};
    // Places and sizes share one range, -32000 to 32000, so even a height may be negative. The
    // 32-bit extremes must be clipped without overflowing on the way.
    QTest::newRow("extremes")
        << QByteArray("[General]\r\nLeft=2147483647\r\nTop=-2147483648\r\nWidth=100000\r\n"
                      "Height=-2147483648\r\n[Ctrl_4]\r\nLeft =-2147483648\r\nTop =40000\r\n")
        << QList<int>{32000, -32000, 32000, -32000, -32000, 32000};
    // Hexadecimal is read as a signed 32-bit number: 0x80000000 is the lowest negative value and
    // ends at -32000, not at 32000.
    QTest::newRow("hexadecimal beyond range")
        << QByteArray("[General]\r\nWidth=0x7FFFFFFF\r\n[Ctrl_4]\r\nLeft =0x80000000\r\n")
        << QList<int>{100, 100, 32000, 450, -32000, 0};
}

void tst_Settings::placesAndSizesInRange()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, values);
    QTemporaryDir dir;
    const QString path = dir.filePath("k.INI");
    writeBytes(path, file);
    ControllerTable table;
    const SettingsValues v = ReadSettings(ProfileFile(path), table);
    QCOMPARE((QList<int>{v.Left, v.Top, v.Width, v.Height, table[4].Left, table[4].Top}), values);
}

void tst_Settings::controllerSectionsOfWindowsOnly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("k.INI");
    const QByteArray old = "[Ctrl_7]\r\nName =Old seven\r\nEnable =1\r\n";
    writeBytes(path, old);

    ControllerTable table;
    ResetControllerTable(table);
    // Only these two entries get an address; entry 9 stays as reset, and though its window is
    // listed below, no [Ctrl_9] may appear.
    for (int a : {2, 5}) {
        table[a].Enable = table[a].Connect = true;
        table[a].Address = a;
        table[a].Name = QStringLiteral("Horno %1").arg(a);
        table[a].ColorTemp = 0x0000FF;
        table[a].GraphicSP1 = true;
    }
    ProfileFile file(path);
    SettingsValues v;
    v.Port = "/dev/pts/4";
    v.Periods.STs = 10;
    // The windows are listed out of numeric order on purpose for the check at the end: sections
    // follow this list, 5 before 2.
    const QString error =
        WriteSettings(file, v, {{5, QPoint(30, 40)}, {2, QPoint(1, 2)}, {9, QPoint()}}, table);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    QVERIFY(readBytes(path).startsWith(old)); // a section without a window is left as it was
    QCOMPARE(file.readString("Ctrl_7", "Name ", ""), QStringLiteral("Old seven"));
    QVERIFY(!readBytes(path).contains("[Ctrl_9]"));
    ControllerTable back;
    const SettingsValues r = ReadSettings(file, back);
    QCOMPARE(r.Port, QStringLiteral("/dev/pts/4"));
    QCOMPARE(r.Periods.STs, 10);
    for (int a : {2, 5}) {
        QVERIFY(back[a].Enable);
        QCOMPARE(back[a].Address, a);
        QCOMPARE(back[a].Name, QStringLiteral("Horno %1").arg(a));
        QCOMPARE(back[a].ColorTemp, 0x0000FF);
        QVERIFY(back[a].GraphicSP1);
        QVERIFY(!back[a].GraphicTemp);
    }
    QCOMPARE(QPoint(back[5].Left, back[5].Top), QPoint(30, 40));
    QCOMPARE(QPoint(back[2].Left, back[2].Top), QPoint(1, 2));
    // Section 7 exists but holds no Left or Top, so a section alone doesn't count as a saved
    // place.
    QVERIFY(back[2].placeSaved && back[5].placeSaved && !back[7].placeSaved);
    // The order of the writes: General first, then the port, the periods, the alarm, controllers.
    const QByteArray bytes = readBytes(path);
    QVERIFY(bytes.indexOf("[General]") < bytes.indexOf("[Puerto Serie]"));
    QVERIFY(bytes.indexOf("[Alarma]") < bytes.indexOf("[Ctrl_5]"));
    QVERIFY(bytes.indexOf("[Ctrl_5]") < bytes.indexOf("[Ctrl_2]"));
    QVERIFY(bytes.contains("[Per\xEDodo Muestreo]"));
}

// The folder is never created, so the write fails with ENOENT. The error must name the path and
// the system's reason, and no file may appear.
void tst_Settings::refusedWriteStopsTheRest()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("missing-folder/k.INI");
    ProfileFile file(path);
    ControllerTable table;
    ResetControllerTable(table);
    table[2].Address = 2;
    const QString error = WriteSettings(file, SettingsValues{}, {{2, QPoint()}}, table);
    QCOMPARE(error, "Unable to write to " + path + ": " + strerror(ENOENT));
    QVERIFY(!QFile::exists(path));
}

void tst_Settings::fullDiskLeavesTheOldFileWhole()
{
    // The disk fills up while the file is being replaced: the write must be reported, not
    // taken for a success with the file cut short, and not one key may have changed.
    QTemporaryDir dir;
    const QString path = dir.filePath("k.INI");
    const QByteArray old = "[General]\r\nTop=7\r\n";
    writeBytes(path, old);
    ControllerTable table;
    ResetControllerTable(table);
    table[2].Address = 2;
    ProfileFile file(path);

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write passes the size limit. Ignored, it lets
    // the write fail with EFBIG instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so the process may raise it again. The old file's 18 bytes
    // fit in 100; the new contents don't.
    small.rlim_cur = 100;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString error = WriteSettings(file, SettingsValues{}, {{2, QPoint()}}, table);
    // Restored before the comparisons, because a failed QCOMPARE returns at once and would leave
    // the limit on the rest of the run.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    // A short write sets no error on the file: the reason is the system's own.
    QCOMPARE(error, "Unable to write to " + path + ": " + strerror(EFBIG));
    QCOMPARE(readBytes(path), old);
    // Hidden files are listed too, so a temporary file left behind by the failed replacement would
    // show.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"k.INI"});
    // The same object must still read the 7 on disk, not the default 100 it failed to write.
    QCOMPARE(file.readInteger("General", "Top", -1), 7);
}

void tst_Settings::periodRules_data()
{
    QTest::addColumn<QList<int>>("given"); // Ts h m s, then Ta h m s
    QTest::addColumn<QList<int>>("checked");
    QTest::addColumn<bool>("taRaised");
    QTest::addColumn<QString>("texts");
    QTest::newRow("design values stand")
        << QList<int>{0, 1, 0, 0, 30, 0} << QList<int>{0, 1, 0, 0, 30, 0} << false
        << "Ts =00:01:00 Ta =00:30:00";
    // Raising a zero period to one second isn't reported: the flag tells only that Ta was lifted
    // to Ts.
    QTest::newRow("both zero become one second")
        << QList<int>{0, 0, 0, 0, 0, 0} << QList<int>{0, 0, 1, 0, 0, 1} << false
        << "Ts =00:00:01 Ta =00:00:01";
    // The periods are compared as whole times, not field by field: 3599 s is below 3900 s,
    // although Ta has the larger minutes and seconds.
    QTest::newRow("Ta below Ts becomes Ts")
        << QList<int>{1, 5, 0, 0, 59, 59} << QList<int>{1, 5, 0, 1, 5, 0} << true
        << "Ts =01:05:00 Ta =01:05:00";
    QTest::newRow("Ta zero below Ts becomes Ts")
        << QList<int>{0, 0, 5, 0, 0, 0} << QList<int>{0, 0, 5, 0, 0, 5} << true
        << "Ts =00:00:05 Ta =00:00:05";
    QTest::newRow("Ta equal to Ts is kept")
        << QList<int>{23, 59, 59, 23, 59, 59} << QList<int>{23, 59, 59, 23, 59, 59} << false
        << "Ts =23:59:59 Ta =23:59:59";
}

void tst_Settings::periodRules()
{
    QFETCH(QList<int>, given);
    QFETCH(QList<int>, checked);
    QFETCH(bool, taRaised);
    QFETCH(QString, texts);
    const auto fields = [](const QList<int> &v) {
        return PeriodFields{v[0], v[1], v[2], v[3], v[4], v[5]};
    };
    // Starts as the opposite of the expected answer, so the test fails if CheckedPeriods leaves
    // the flag unset.
    bool raised = !taRaised;
    const PeriodFields p = CheckedPeriods(fields(given), &raised);
    QCOMPARE((QList<int>{p.HTs, p.MTs, p.STs, p.HTa, p.MTa, p.STa}), checked);
    QCOMPARE(raised, taRaised);
    QCOMPARE(TsText(p) + u' ' + TaText(p), texts);
    // For 1:05:00 this is (1 * 60 + 5) * 60 + 0 = 3900 s, or 3900000 ms. The longest period,
    // 23:59:59, gives 86399000, well within an int.
    QCOMPARE(TsMs(p), ((checked[0] * 60 + checked[1]) * 60 + checked[2]) * 1000);
    QVERIFY(TaMs(p) >= TsMs(p));
}

// Runs without a GUI application, so no display is needed. The .moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_Settings)
#include "tst_Settings.moc"
