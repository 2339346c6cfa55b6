/*
 * Opens the main window three times over one temporary settings directory and checks that its
 * outer frame, title bar and borders included, keeps its place. Each start reads the settings that
 * the one before left behind, so an error of one frame margin per save would add up from start to
 * start. The place is compared both on screen and in the file after the window closes.
 */
#include "FakeLine.h"
#include "ScriptedDialogs.h"
#include "core/ProfileFile.h"
#include "ui/KelvimonMain.h"
#include "ui/Windows.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

// Run under a window manager (with_window_manager.sh): frames exist there, and are unknown
// until a window has been mapped.
class tst_WindowPlace : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sameOuterPlaceAfterARestart_data();
    void sameOuterPlaceAfterARestart();
};

void tst_WindowPlace::initTestCase()
{
    // A skip here skips every test function of the class; the variable's value is shown as the
    // reason.
    if (qEnvironmentVariableIsSet("KELVIMON_NO_WINDOW_MANAGER")) {
        QSKIP(qPrintable(QStringLiteral("no window manager to test under: ") +
                         qEnvironmentVariable("KELVIMON_NO_WINDOW_MANAGER")));
    }
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        QSKIP("needs an X server with a window manager (run through with_window_manager.sh)");
    }
}

void tst_WindowPlace::sameOuterPlaceAfterARestart_data()
{
    QTest::addColumn<QByteArray>("general");
    QTest::addColumn<QRect>("outer");
    // No settings file: at 100, 100, as large as its contents need, whatever that comes to.
    QTest::newRow("first start") << QByteArray() << QRect();
    QTest::newRow("saved place")
        << QByteArray("[General]\r\nTop=40\r\nLeft=30\r\nWidth=700\r\nHeight=500\r\n")
        << QRect(30, 40, 700, 500);
}

void tst_WindowPlace::sameOuterPlaceAfterARestart()
{
    QFETCH(QByteArray, general);
    QFETCH(QRect, outer);
    QTemporaryDir dir;
    if (!general.isEmpty()) {
        // The scope closes the file, and so flushes it, before the first station reads it.
        QFile file(dir.filePath("kelvimon.INI"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(general);
    }
    for (int start = 1; start <= 3; ++start) {
        ScriptedDialogs dialogs;
        StationOptions options;
        options.programPath = dir.filePath("kelvimon");
        options.line = std::make_unique<FakeLine>();
        Station station(std::move(options));
        KelvimonWindows windows(station);
        TfmMain *main = windows.fmMain;
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QTRY_VERIFY2_WITH_TIMEOUT(!main->windowHandle()->frameMargins().isNull(),
                                  "the window manager gave the window no frame", 10000);
        QTest::qWait(300); // the loop runs: a late correction would show now
        // Only the "first start" row comes with an invalid rectangle. Its first pass measures the
        // frame, and starts 2 and 3 must then match that measurement.
        if (!outer.isValid()) {
            outer = main->frameGeometry();
            QCOMPARE(outer.topLeft(), QPoint(100, 100));
            QVERIFY(outer.width() > 600 && outer.height() > 450);
        }
        QCOMPARE(main->frameGeometry(), outer);
        QVERIFY(main->close());
        ProfileFile file(dir.filePath("kelvimon.INI"));
        // Read while the station still exists, so the values must be on disk once close() returns.
        // A missing key gives 0, which cannot match the width or height expected.
        const QRect saved(
            file.readInteger("General", "Left", 0), file.readInteger("General", "Top", 0),
            file.readInteger("General", "Width", 0), file.readInteger("General", "Height", 0));
        QVERIFY2(saved == outer, qPrintable(QStringLiteral("start %1").arg(start)));
    }
}

QTEST_MAIN(tst_WindowPlace)
#include "tst_WindowPlace.moc"
