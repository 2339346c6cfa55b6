/*
 * Starts the main window on a prepared folder and checks what the user then meets: its place and
 * size, the timer periods, the serial port and its messages, and the alarm sound. Most tests build
 * a fixture with the window still unshown, write kelvimon.INI or set up the fake line, and only
 * then call show(), which is where the settings take effect. Message boxes are collected in
 * `dialogs` and appear only once the event loop runs, hence the short waits before they are
 * compared. The closing tests go the other way: they call close() and read the file back, or check
 * that the window stays open. Each test builds its own program, so nothing passes from one to the
 * next.
 */
#include "MainFixture.h"
#include "Sync.h"
#include "ui/AlarmPlayer.h"
#include "ui/StatusPanels.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

// Call it before show(): the window reads the file then. The QFile closes as it goes out of scope,
// so the bytes are on disk when this returns. A QVERIFY that fails here marks the test failed but
// returns from this helper only.
void writeSettings(const MainFixture &f, const QByteArray &bytes)
{
    QFile file(f.dir.filePath("kelvimon.INI"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Both arguments must have the form "h:m:s", as the three parts are indexed without a check.
// Values go through as text, so a row can hold 75 minutes. \xED is a single byte, not UTF-8; the
// escape ends there because the "o" after it is no hex digit.
QByteArray periods(const char *ts, const char *ta)
{
    const QList<QByteArray> s = QByteArray(ts).split(':');
    const QList<QByteArray> a = QByteArray(ta).split(':');
    return "[Per\xEDodo Muestreo]\r\nHora Ts=" + s[0] + "\r\nMinutos Ts=" + s[1] +
           "\r\nSegundos Ts=" + s[2] + "\r\n[Per\xEDodo Almacenamiento]\r\nHora Ta=" + a[0] +
           "\r\nMinutos Ta=" + a[1] + "\r\nSegundos Ta=" + a[2] + "\r\n";
}

// Lowest byte first, as RIFF files store numbers: le(16000, 4) is 0x3E80 and gives 80 3E 00 00.
QByteArray le(quint32 value, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i) {
        out += char((value >> (8 * i)) & 0xFF);
    }
    return out;
}

// The size field counts the four letters of `kind` and the chunks, but not "RIFF" or itself. A
// 24-byte format chunk with 16 bytes of samples gives 4 + 40 = 44, in a file of 52 bytes.
QByteArray riff(const char *kind, const QByteArray &chunks)
{
    return "RIFF" + le(quint32(4 + chunks.size()), 4) + kind + chunks;
}

} // namespace

// A slot with a _data twin runs once for each row the twin adds, and fetches the columns by name,
// so the names in QFETCH and addColumn must agree.
class tst_StartUp : public QObject
{
    Q_OBJECT
private slots:
    void placeAndSize_data();
    void placeAndSize();
    void firstStartSizeIsSavedAndKept();
    void hugeSizesAreCut_data();
    void hugeSizesAreCut();
    void periodsRestored_data();
    void periodsRestored();
    void savedSpeedNotInTheList();
    void portList_data();
    void portList();
    void aPortThatCannotOpenIsToldOnce_data();
    void aPortThatCannotOpenIsToldOnce();
    void alarmSound_data();
    void alarmSound();
    void closeWritesWhatTheWindowsHold();
    void refusedSettingsWriteKeepsTheWindowOpen();
    void closingDuringAScanIsRefused();
};

void tst_StartUp::placeAndSize_data()
{
    QTest::addColumn<QByteArray>("general");
    QTest::addColumn<QRect>("outer");
    // Too small a width drops the saved height with it: 700 is not used and both sides fall back.
    // In the next row only the height is too small, and the width of 700 stays.
    QTest::newRow("width 500 keeps the design size")
        << QByteArray("[General]\r\nTop=40\r\nLeft=30\r\nWidth=500\r\nHeight=700\r\n")
        << QRect(30, 40, 557, 451);
    QTest::newRow("700 x 400 becomes 700 x 451")
        << QByteArray("[General]\r\nTop=0\r\nLeft=0\r\nWidth=700\r\nHeight=400\r\n")
        << QRect(0, 0, 700, 451);
    // Top and Left differ so that swapping them would show: QRect takes the left edge first, the
    // file lists Top first.
    QTest::newRow("restored exactly")
        << QByteArray("[General]\r\nTop=12\r\nLeft=34\r\nWidth=801\r\nHeight=603\r\n")
        << QRect(34, 12, 801, 603);
    // Off the screen stays off the screen, as far as a coordinate can sanely go.
    QTest::newRow("far off the screen")
        << QByteArray("[General]\r\nTop=2147483647\r\nLeft=2147483647\r\n")
        << QRect(32000, 32000, 600, 450);
    // The lowest 32-bit value, which cannot be negated in an int. It counts as too small a height,
    // and the width of 640 is kept.
    QTest::newRow("negative height refused")
        << QByteArray("[General]\r\nTop=5\r\nLeft=6\r\nWidth=640\r\nHeight=-2147483648\r\n")
        << QRect(6, 5, 640, 451);
}

void tst_StartUp::placeAndSize()
{
    QFETCH(QByteArray, general);
    QFETCH(QRect, outer);
    MainFixture f(false);
    writeSettings(f, general);
    f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.main));
    QTest::qWait(50); // whatever start-up left for the loop runs first
    // The settings hold the outer size, so the frame is included here; geometry() would leave it
    // out.
    QCOMPARE(f.main->frameGeometry(), outer);
    QVERIFY(f.main->close());
    ProfileFile file(f.dir.filePath("kelvimon.INI"));
    // Read only after close(), which writes the file. The values come from the file itself, not
    // from the window.
    const QRect saved(file.readInteger("General", "Left", 0), file.readInteger("General", "Top", 0),
                      file.readInteger("General", "Width", 0),
                      file.readInteger("General", "Height", 0));
    QCOMPARE(saved, outer); // saved as it came: the next start gives the same window
}

void tst_StartUp::firstStartSizeIsSavedAndKept()
{
    // With no settings file the window takes what its contents need (tst_TextsFit); that size is
    // saved and the next start keeps it, as any saved size.
    QTemporaryDir dir;
    QRect first;
    // Two complete runs of the program that share nothing but the folder. All objects of the first
    // are destroyed at the end of its pass, the windows before the station they were built on, so
    // the second can learn the size only from the file.
    for (int start = 1; start <= 2; ++start) {
        ScriptedDialogs dialogs;
        StationOptions options;
        options.programPath = dir.filePath("kelvimon");
        options.line = std::make_unique<FakeLine>();
        // The options own the line through a unique_ptr, so they can only be moved in.
        Station station(std::move(options));
        KelvimonWindows windows(station);
        windows.fmMain->show();
        QVERIFY(QTest::qWaitForWindowExposed(windows.fmMain));
        QTest::qWait(50);
        const QRect outer = windows.fmMain->frameGeometry();
        if (start == 1) {
            first = outer;
            QCOMPARE(outer.topLeft(), QPoint(100, 100));
            // Strictly larger than 600 x 450, the size expected when a settings file exists but
            // names no width or height: here the contents must have decided.
            QVERIFY2(outer.width() > 600 && outer.height() > 450,
                     qPrintable(QStringLiteral("%1 x %2").arg(outer.width()).arg(outer.height())));
        }
        // On the first pass this compares the size with itself; on the second it proves that the
        // saved size came back.
        QCOMPARE(outer, first);
        QVERIFY(windows.fmMain->close());
        ProfileFile file(dir.filePath("kelvimon.INI"));
        QCOMPARE(QSize(file.readInteger("General", "Width", 0),
                       file.readInteger("General", "Height", 0)),
                 first.size());
    }
}

void tst_StartUp::hugeSizesAreCut_data()
{
    QTest::addColumn<QByteArray>("general");
    QTest::newRow("Width=100000") << QByteArray("[General]\r\nWidth=100000\r\nHeight=100000\r\n");
    // The largest 32-bit signed value: adding a position or a frame to it in an int would
    // overflow.
    QTest::newRow("Width=2147483647")
        << QByteArray("[General]\r\nWidth=2147483647\r\nHeight=2147483647\r\n");
}

// The exact cut depends on the screens of the machine, so only a range is checked.
void tst_StartUp::hugeSizesAreCut()
{
    QFETCH(QByteArray, general);
    MainFixture f(false);
    writeSettings(f, general);
    f.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.main));
    QSize screens;
    for (const QScreen *screen : QGuiApplication::screens()) {
        // Takes the larger of each side on its own, so the result may match no single screen: 1920
        // x 1080 and 1080 x 1920 give 1920 x 1920.
        screens = screens.expandedTo(screen->geometry().size());
    }
    const QRect outer = f.main->frameGeometry();
    QVERIFY2(outer.width() >= 600 && outer.width() <= 4 * screens.width(),
             qPrintable(QString::number(outer.width())));
    QVERIFY2(outer.height() >= 450 && outer.height() <= 4 * screens.height(),
             qPrintable(QString::number(outer.height())));
    // The rows give no Top or Left, so the window goes where a first start puts it.
    QCOMPARE(outer.topLeft(), QPoint(100, 100));
}

void tst_StartUp::periodsRestored_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<int>("tsMs");
    QTest::addColumn<int>("taMs");
    QTest::addColumn<QString>("lTs");
    QTest::newRow("0:00:10 and 0:05:00")
        << periods("0:0:10", "0:5:0") << 10000 << 300000 << "Ts =00:00:10";
    // A sampling period of zero becomes one second, and the label shows the corrected value. Ta is
    // left as saved: 30 minutes are 1800000 ms.
    QTest::newRow("Ts all zero") << periods("0:0:0", "0:30:0") << 1000 << 1800000 << "Ts =00:00:01";
    // Field by field the minutes of Ta would pass through 0 and leave Ta at 1:01:00.
    QTest::newRow("0:01:00 and 1:00:00")
        << periods("0:1:0", "1:0:0") << 60000 << 3600000 << "Ts =00:01:00";
    // Clipped, not carried into the hours: 0:75:0 becomes 0:59:00, which is 3540000 ms, and not
    // 1:15:00.
    QTest::newRow("75 minutes clipped to 59")
        << periods("0:75:0", "2:0:0") << 59 * 60000 << 7200000 << "Ts =00:59:00";
}

void tst_StartUp::periodsRestored()
{
    QFETCH(QByteArray, section);
    QFETCH(int, tsMs);
    QFETCH(int, taMs);
    QFETCH(QString, lTs);
    MainFixture f(false);
    writeSettings(f, section);
    f.main->show();
    // Checked with no wait after show(): the periods must be in force when it returns. Corrected
    // values are accepted without a message box.
    QCOMPARE(f.main->acquisition().TimerTs().interval(), tsMs);
    QCOMPARE(f.main->acquisition().TimerTa().interval(), taMs);
    QCOMPARE(f.config().lTs->text(), lTs);
    QVERIFY2(f.dialogs.shown.isEmpty(), qPrintable(f.dialogs.texts().join(" | ")));
}

void tst_StartUp::savedSpeedNotInTheList()
{
    MainFixture f(false);
    writeSettings(f, "[Puerto Serie]\r\nBaudrate=4800\r\nPuerto=COM7\r\n");
    f.main->show();
    QCOMPARE(f.config().cbBaud->currentText(), QString());
    QCOMPARE(f.config().cbBaud->count(), 6);
    // With no speed selected the port is still opened, at 9600 and not at the saved 4800.
    QCOMPARE(f.line->openedBaud(), 9600);
    QCOMPARE(f.line->openedPort(), QStringLiteral("COM7"));
    // The panel puts two blanks before the speed and one after it; with an empty speed these make
    // the three blanks here.
    QCOMPARE(f.main->sbPort->panelText(0), QStringLiteral("Conectado: COM7   [Baudios]"));
}

void tst_StartUp::portList_data()
{
    // No value means that listing the ports failed, which has a message of its own; an empty list
    // would be a successful listing that found none.
    QTest::addColumn<std::optional<QStringList>>("system");
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("open"); // "opens", "refused" (another program holds it), "missing"
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("panel");
    using L = QStringList;
    // An empty settings file names no port, so COM1 is tried. Both failures are told, the listing
    // first.
    QTest::newRow("listing fails, no saved port, open fails")
        << std::optional<L>() << QByteArray() << "refused" << L{} << "COM1"
        << L{"Error al obtener puertos serie.", "Error al abrir el puerto: COM1: Permission denied"}
        << "Error: Puerto COM1. Abierto por otro programa";
    // The missing port is not added to the list, yet its name stays in the edit field, so the user
    // sees which one failed.
    QTest::newRow("saved port that does not exist")
        << std::optional<L>(L{"/dev/ttyS0"})
        << QByteArray("[Puerto Serie]\r\nPuerto=/dev/ttyUSB0\r\n") << "missing" << L{"/dev/ttyS0"}
        << "/dev/ttyUSB0" << L{"Error al abrir el puerto: /dev/ttyUSB0: el puerto no existe"}
        << "Error: Puerto /dev/ttyUSB0. No existe";
    // COM1 is second in the list but must be the text shown. The list is neither sorted nor freed
    // of its repeated COM3.
    QTest::newRow("system order and duplicates kept; saved name shown over the first item")
        << std::optional<L>(L{"COM3", "COM1", "COM3"})
        << QByteArray("[Puerto Serie]\r\nPuerto=COM1\r\n") << "opens" << L{"COM3", "COM1", "COM3"}
        << "COM1" << L{} << "Conectado: COM1  9600 [Baudios]";
    QTest::newRow("saved name the list does not hold")
        << std::optional<L>(L{"COM3"}) << QByteArray("[Puerto Serie]\r\nPuerto=/dev/ttyUSB0\r\n")
        << "opens" << L{"COM3"} << "/dev/ttyUSB0" << L{}
        << "Conectado: /dev/ttyUSB0  9600 [Baudios]";
}

void tst_StartUp::portList()
{
    QFETCH(std::optional<QStringList>, system);
    QFETCH(QByteArray, settings);
    QFETCH(QString, open);
    QFETCH(QStringList, items);
    QFETCH(QString, port);
    QFETCH(QStringList, messages);
    QFETCH(QString, panel);
    MainFixture f(false);
    writeSettings(f, settings);
    f.line->setPorts(system);
    // Set before show(), which opens the port. The word "opens" sets neither flag.
    f.line->setOpenFails(open == "refused");
    f.line->setPortMissing(open == "missing");
    f.main->show();
    QStringList shown;
    for (int i = 0; i < f.config().cbPorts->count(); ++i) {
        shown << f.config().cbPorts->itemText(i);
    }
    QCOMPARE(shown, items);
    QCOMPARE(f.config().cbPorts->currentText(), port);
    // The line notes the name it was asked to open even when that fails, so this holds for the
    // refused and missing rows too.
    QCOMPARE(f.line->openedPort(), port);
    QCOMPARE(f.main->sbPort->panelText(0), panel);
    // The boxes once the loop runs, over the window shown.
    QVERIFY(f.dialogs.shown.isEmpty());
    QTest::qWait(20);
    QCOMPARE(f.dialogs.texts(), messages);
}

void tst_StartUp::aPortThatCannotOpenIsToldOnce_data()
{
    QTest::addColumn<bool>("scan");
    QTest::addColumn<int>("holdMs"); // how long the box stays open, the loop running
    QTest::newRow("start") << false << 0;
    QTest::newRow("start and scan") << true << 0;
    QTest::newRow("start and scan, the box open a while") << true << 50;
}

void tst_StartUp::aPortThatCannotOpenIsToldOnce()
{
    // As --scan does: "Scan Red" pressed as soon as the window is shown, which opens the port
    // that the start could not open again, and fails the same way.
    QFETCH(bool, scan);
    QFETCH(int, holdMs);
    MainFixture f(false);
    f.line->setPortMissing(true);
    f.dialogs.holdMs = holdMs;
    f.main->show();
    QVERIFY(f.dialogs.shown.isEmpty()); // not before the window is shown
    if (scan) {
        sync(f.main->clickScan());
    }
    // Outlasts the first box by 20 ms, so that a second one waiting behind it would have been
    // counted.
    QTest::qWait(holdMs + 20);
    QCOMPARE(f.dialogs.texts(), QStringList{"Error al abrir el puerto: COM1: el puerto no existe"});
    QCOMPARE(f.main->sbPort->panelText(0), QStringLiteral("Error: Puerto COM1. No existe"));
    // The failed scan must release its button and leave it usable for another try.
    QVERIFY(!f.main->acquisition().vrScan().Active());
    QVERIFY(f.main->acquisition().vrScan().Enabled());
}

void tst_StartUp::alarmSound_data()
{
    QTest::addColumn<QByteArray>("file"); // "-" for none
    QTest::addColumn<bool>("plays");
    QTest::addColumn<QString>("why"); // after "Cannot open file " + the path + ": "
    const QString noSound = QStringLiteral("no es un sonido WAV que se pueda reproducir");
    // The usual 16-byte WAV format: PCM, one channel, 8000 samples a second, 16000 bytes a second,
    // 2 bytes a sample, 16 bits.
    const QByteArray fmt = "fmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) + le(16000, 4) +
                           le(2, 2) + le(16, 2);
    // Eight bytes, which make four 16-bit samples.
    const QByteArray samples = "data" + le(8, 4) + QByteArray(8, '\x10');
    // The reason is the system's own text for a missing file, taken from strerror so that it
    // matches whatever the wording is.
    QTest::newRow("missing") << QByteArray("-") << false
                             << QString::fromLocal8Bit(std::strerror(ENOENT));
    QTest::newRow("empty") << QByteArray() << false << noSound;
    QTest::newRow("text") << QByteArray("no sound here\r\n") << false << noSound;
    QTest::newRow("RIFF of another kind") << riff("AVI ", fmt + samples) << false << noSound;
    QTest::newRow("no samples chunk") << riff("WAVE", fmt) << false << noSound;
    QTest::newRow("samples before their format") << riff("WAVE", samples + fmt) << false << noSound;
    // Rebuilds the format chunk with zero channels. Its first 12 bytes are the name, the length,
    // the format and the channel count (4 + 4 + 2 + 2), so mid(12) adds the rest unchanged.
    QTest::newRow("no channels") << riff("WAVE", "fmt " + le(16, 4) + le(1, 2) + le(0, 2) +
                                                     fmt.mid(12) + samples)
                                 << false << noSound;
    // The chunk announces 8 bytes and none follow, while the outer RIFF size is right for what is
    // there.
    QTest::newRow("cut short") << riff("WAVE", fmt + "data" + le(8, 4)) << false << noSound;
    QTest::newRow("a sound") << riff("WAVE", fmt + samples) << true << QString();
    // A chunk of odd length is followed by a padding byte that its length does not count. A reader
    // that skipped only the 3 bytes would look for "fmt " one byte too early.
    QTest::newRow("a sound after a list chunk")
        << riff("WAVE", "LIST" + le(3, 4) + "abc" + QByteArray(1, '\0') + fmt + samples) << true
        << QString();
}

void tst_StartUp::alarmSound()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, plays);
    QFETCH(QString, why);
    MainFixture f(false);
    // Only "-" leaves the file out; the "empty" row writes one of zero bytes, which fails for a
    // different reason.
    if (file != "-") {
        QFile wav(f.dir.filePath("Alarma.wav"));
        QVERIFY(wav.open(QIODevice::WriteOnly));
        wav.write(file);
    }
    AlarmPlayer player;
    f.main->setAlarmSound(&player);
    f.main->show();
    QVERIFY(f.dialogs.shown.isEmpty()); // told once the loop runs
    QTest::qWait(20);
    // Also called after a failed load, where it must do nothing: the count below stays 0.
    player.play();
    if (plays) {
        QVERIFY2(f.dialogs.shown.isEmpty(), qPrintable(f.dialogs.texts().join(" | ")));
        QCOMPARE(player.playCount(), 1);
        return;
    }
    const QString wave = QDir::toNativeSeparators(f.dir.filePath("Alarma.wav"));
    QCOMPARE(f.dialogs.texts(), QStringList{"Cannot open file " + wave + ": " + why});
    QCOMPARE(f.dialogs.shown[0].icon, Dialogs::Icon::Error);
    QCOMPARE(player.playCount(), 0); // the program goes on silent
}

void tst_StartUp::closeWritesWhatTheWindowsHold()
{
    MainFixture f;
    f.controller(2, 20, 30, 10);
    f.controller(5, 21, 30, 10);
    sync(f.main->clickScan());
    f.config().show();
    f.config().cbPorts->setEditText("COM4");
    f.config().bOkClick();
    f.config().show();
    f.config().cbPorts->setEditText("COM5"); // not applied: the dialog is left without OK
    f.config().hide();
    QVERIFY(f.main->close());
    ProfileFile file(f.dir.filePath("kelvimon.INI"));
    QCOMPARE(file.readString("Puerto Serie", "Puerto", ""), QStringLiteral("COM4"));
    QCOMPARE(file.readInteger("Ctrl_2", "Address ", 0), 2);
    QCOMPARE(file.readInteger("Ctrl_5", "Address ", 0), 5);
    // No controller 3 was set up, so the file has no such name and the default comes back.
    QCOMPARE(file.readString("Ctrl_3", "Name ", "none"), QStringLiteral("none"));
    QCOMPARE(file.readInteger("General", "Width", 0), f.main->frameGeometry().width());
}

void tst_StartUp::refusedSettingsWriteKeepsTheWindowOpen()
{
    MainFixture f;
    // A folder where the settings file should be: the write is refused.
    QVERIFY(QDir().mkpath(f.dir.filePath("kelvimon.INI")));
    QVERIFY(!f.main->close());
    QVERIFY(f.main->isVisible());
    // Only the start is compared, since the reason after the path comes from the system.
    QVERIFY2(f.dialogs.texts().last().startsWith("Unable to write to " +
                                                 f.dir.filePath("kelvimon.INI") + ": "),
             qPrintable(f.dialogs.texts().last()));
}

void tst_StartUp::closingDuringAScanIsRefused()
{
    MainFixture f;
    // Both start with the value that fails the test, so it cannot pass if the callback below never
    // runs.
    bool closed = true;
    bool scanning = false;
    // Runs while sync() waits for the scan, which is how close() gets called in the middle of it.
    // The captured locals outlive the scan.
    f.line->clock()->after(30, [&] {
        scanning = f.main->acquisition().scanning();
        closed = f.main->close();
    });
    sync(f.main->clickScan()); // nobody answers
    QVERIFY(scanning);
    QVERIFY(!closed);
    QVERIFY(f.main->isVisible());
    QVERIFY(!QFile::exists(f.dir.filePath("kelvimon.INI"))); // nothing written mid-scan
    // The only box is the scan's own result: the refused close adds none.
    QCOMPARE(f.dialogs.texts(), QStringList{QStringLiteral(
                                    "Ningún control conectado a la red !!!\nPresione ScanRed.")});
    QVERIFY(f.main->close()); // once it is over
    QVERIFY(QFile::exists(f.dir.filePath("kelvimon.INI")));
}

// Supplies main() with an application object. The .moc include below is needed because the
// Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(tst_StartUp)
#include "tst_StartUp.moc"
