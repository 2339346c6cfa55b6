/*
 * Runs the demo settings script with bash and judges it by its exit code, its output and the file
 * it leaves. One test starts with no file and reads the result with the program's own
 * ReadSettings; the other starts with a file that must survive byte for byte. Each works in its
 * own temporary folder.
 */
#include "core/ProfileFile.h"
#include "core/Settings.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run
{
    // Stays -1 if the script fails to start, crashes or takes over 30 seconds, so a comparison
    // with 0 fails.
    int status = -1;
    QByteArray out;
};

Run demoSettings(const QString &target)
{
    QProcess p;
    p.start(QStringLiteral("bash"), {QStringLiteral(DEMO_SETTINGS_SCRIPT), target});
    Run run;
    if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit) {
        run.status = p.exitCode();
    }
    run.out = p.readAllStandardOutput();
    return run;
}

} // namespace

class tst_DemoSettings : public QObject
{
    Q_OBJECT
private slots:
    void firstRunShowsThreeControllers();
    void anExistingFileIsLeftAlone();
};

void tst_DemoSettings::firstRunShowsThreeControllers()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("kelvimon.INI");
    const Run run = demoSettings(ini);
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out.count('\n'), 1); // says so in one line
    QVERIFY2(run.out.contains(ini.toUtf8()), run.out.constData());

    ControllerTable table;
    const SettingsValues v = ReadSettings(ProfileFile(ini), table);
    QCOMPARE((QList<int>{v.Periods.HTs, v.Periods.MTs, v.Periods.STs}), (QList<int>{0, 0, 1}));
    QCOMPARE((QList<int>{v.Periods.HTa, v.Periods.MTa, v.Periods.STa}), (QList<int>{0, 0, 5}));
    // Two colours for each of three controllers: a set drops duplicates, so a size of 6 proves
    // them all different.
    QSet<qint32> colours;
    for (int a : {3, 7, 12}) {
        const sParm &e = table[a];
        QVERIFY(!e.Name.isEmpty() && e.Name != QStringLiteral("Control: %1").arg(a));
        QVERIFY(e.GraphicTemp && e.GraphicSP1);
        colours << e.ColorTemp << e.ColorSP1;
        // No place of their own, whatever the font makes of their size: the program puts the
        // windows side by side.
        QVERIFY(!e.placeSaved);
    }
    QCOMPARE(table[12].Name, QStringLiteral("Cámara fría")); // in the file's code page
    QCOMPARE(colours.size(), 6);
}

void tst_DemoSettings::anExistingFileIsLeftAlone()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("kelvimon.INI");
    // The uneven spacing and CRLF ends would show up a file that was parsed and written again.
    const QByteArray mine = "[General]\r\nTop=1\r\n[Ctrl_3]\r\nName =Mine\r\n";
    {
        // The inner block closes the file, so its bytes are on disk before the script runs.
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(mine);
    }
    const Run run = demoSettings(ini);
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, QByteArray());
    QFile f(ini);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), mine);
}

QTEST_GUILESS_MAIN(tst_DemoSettings)
#include "tst_DemoSettings.moc"
