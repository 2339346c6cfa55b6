/*
 * Drives the settings window through its fields and checks the labels, millisecond values,
 * messages and settings that come out. Periods are first loaded silently, then changed with
 * signals on, so that the window's correction of Ts and Ta runs as it does for an operator. The
 * Cancel tests depend on order: values are put in, FormShow() marks the state to return to, the
 * fields are edited, and bCancelClick() must bring that state back.
 */
#include "ScriptedDialogs.h"
#include "ui/Config.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Lets the data rows name a field as text. The name must be one of these six: another yields a
// null pointer, which updatePeriods() would use at once.
QSpinBox *field(TfmConfig &c, const QString &name)
{
    const QMap<QString, QSpinBox *> fields{{"seHTa", c.seHTa}, {"seMTa", c.seMTa},
                                           {"seSTa", c.seSTa}, {"seHTs", c.seHTs},
                                           {"seMTs", c.seMTs}, {"seSTs", c.seSTs}};
    return fields.value(name);
}

// "hh:mm:ss" into the three fields of a period, without running their change handling.
void load(QSpinBox *h, QSpinBox *m, QSpinBox *s, const QString &text)
{
    const QStringList parts = text.split(':');
    for (auto [spin, part] : {std::pair{h, 0}, std::pair{m, 1}, std::pair{s, 2}}) {
        // With signals on, each setValue() would run the period check on a half-loaded time, and
        // could show a message or alter the other period. The labels are not refreshed either, so
        // updatePeriods() calls UpdatePeriods() after loading.
        const QSignalBlocker block(spin);
        spin->setValue(parts[part].toInt());
    }
}

QString ta(TfmConfig &c)
{
    // Skips the four characters "Ta =": "Ta =00:30:00" gives "00:30:00".
    return c.lTa->text().mid(4);
}
QString ts(TfmConfig &c)
{
    return c.lTs->text().mid(4);
}

} // namespace

class tst_Config : public QObject
{
    Q_OBJECT
private slots:
    void designValues();
    void updatePeriods_data();
    void updatePeriods();
    void cancelRestoresThroughInvalidState();
    void fieldsAreNotTypedInto();
    void netDelayFollowsThePortKind_data();
    void netDelayFollowsThePortKind();
    void stableNamesShowTheirDevice();
};

void tst_Config::designValues()
{
    ScriptedDialogs dialogs;
    TfmConfig c;
    c.UpdatePeriods();
    QCOMPARE(c.lTa->text(), QStringLiteral("Ta =00:30:00"));
    QCOMPARE(c.lTs->text(), QStringLiteral("Ts =00:01:00"));
    QCOMPARE(c.TsMs(), 60000);
    QCOMPARE(c.TaMs(), 30 * 60000);
    QVERIFY(dialogs.shown.isEmpty());
}

void tst_Config::updatePeriods_data()
{
    QTest::addColumn<QString>("startTs");
    QTest::addColumn<QString>("startTa");
    QTest::addColumn<QStringList>("changes"); // field=value, each as an arrow click would
    QTest::addColumn<QString>("endTs");
    QTest::addColumn<QString>("endTa");
    QTest::addColumn<int>("messages");

    QTest::newRow("Ts spun down to zero becomes one second")
        << "00:01:00"
        << "00:30:00" << QStringList{"seMTs=0"} << "00:00:01"
        << "00:30:00" << 0;
    QTest::newRow("Ta spun down to zero becomes Ts")
        << "00:00:01"
        << "00:00:01" << QStringList{"seSTa=0"} << "00:00:01"
        << "00:00:01" << 0;
    QTest::newRow("Ta lowered below Ts goes back to Ts")
        << "00:05:00"
        << "00:05:00" << QStringList{"seMTa=4"} << "00:05:00"
        << "00:05:00" << 1;
    QTest::newRow("Ts raised above Ta raises Ta")
        << "00:01:00"
        << "00:30:00" << QStringList{"seMTs=31"} << "00:31:00"
        << "00:31:00" << 1;
    // The limit itself is allowed: with both at 00:30:00 nothing is corrected and no message
    // appears.
    QTest::newRow("Ta equal to Ts is accepted")
        << "00:01:00"
        << "00:30:00" << QStringList{"seMTs=30"} << "00:30:00"
        << "00:30:00" << 0;
    // Ts becomes 02:30:00 against a Ta of 01:10:00. Raising Ta's hours alone gives 02:10:00, still
    // below Ts, so the correction sets off a second message before the minutes follow.
    QTest::newRow("hours raised first: the message shows twice")
        << "00:30:00"
        << "01:10:00" << QStringList{"seHTs=2"} << "02:30:00"
        << "02:30:00" << 2;
    QTest::newRow("largest periods")
        << "00:01:00"
        << "00:30:00" << QStringList{"seHTa=23", "seMTa=59", "seSTa=59"} << "00:01:00"
        << "23:59:59" << 0;
    // QSpinBox signals a change only when the value differs, so setting 5 over 5 never reaches the
    // period check.
    QTest::newRow("a field set to its own value runs nothing")
        << "00:05:00"
        << "00:05:00" << QStringList{"seMTa=5"} << "00:05:00"
        << "00:05:00" << 0;
}

void tst_Config::updatePeriods()
{
    QFETCH(QString, startTs);
    QFETCH(QString, startTa);
    QFETCH(QStringList, changes);
    QFETCH(QString, endTs);
    QFETCH(QString, endTa);
    QFETCH(int, messages);

    ScriptedDialogs dialogs;
    TfmConfig c;
    load(c.seHTs, c.seMTs, c.seSTs, startTs);
    load(c.seHTa, c.seMTa, c.seSTa, startTa);
    c.UpdatePeriods();
    for (const QString &change : changes) {
        const QStringList kv = change.split('=');
        field(c, kv[0])->setValue(kv[1].toInt());
    }
    QCOMPARE(ts(c), endTs);
    QCOMPARE(ta(c), endTa);
    QCOMPARE(dialogs.shown.size(), messages);
    for (const auto &s : dialogs.shown) {
        QCOMPARE(s.text, QStringLiteral("Error: Ta de se mayor que Ts"));
        QCOMPARE(s.icon, Dialogs::Icon::None);
    }
    // Holds for every row, whatever the changes: Ta is never shorter than Ts, and Ts is at least
    // one second.
    QVERIFY(c.TaMs() >= c.TsMs());
    QVERIFY(c.TsMs() >= 1000);
}

void tst_Config::cancelRestoresThroughInvalidState()
{
    ScriptedDialogs dialogs;
    TfmConfig c;
    load(c.seHTs, c.seMTs, c.seSTs, "01:05:00");
    load(c.seHTa, c.seMTa, c.seSTa, "01:10:00");
    c.cbPorts->setEditText("COM3");
    c.cbBaud->setEditText("19200");
    // Marks the state Cancel returns to, so it has to come after the values are loaded and before
    // the edits.
    c.FormShow();
    // The order keeps Ta at or above Ts at each step, so no message appears: Ta 01:50:00, then Ts
    // 00:05:00 and 00:40:00, then Ta 00:50:00. Lowering Ta's hours first would give 00:10:00
    // against a Ts of 01:05:00.
    c.seMTa->setValue(50);
    c.seHTs->setValue(0);
    c.seMTs->setValue(40);
    c.seHTa->setValue(0);
    QVERIFY(dialogs.shown.isEmpty());
    c.cbPorts->setEditText("COM9");
    c.cbBaud->setEditText("2400");
    QCOMPARE(ts(c), QStringLiteral("00:40:00"));
    QCOMPARE(ta(c), QStringLiteral("00:50:00"));

    c.bCancelClick(); // Ts hours come back first: Ts 01:40:00 > Ta for a moment
    QCOMPARE(dialogs.texts(), QStringList{"Error: Ta de se mayor que Ts"});
    // The correction made in passing must not survive: both periods end at the values they had at
    // FormShow().
    QCOMPARE(ts(c), QStringLiteral("01:05:00"));
    QCOMPARE(ta(c), QStringLiteral("01:10:00"));
    QCOMPARE(c.cbPorts->currentText(), QStringLiteral("COM3"));
    QCOMPARE(c.cbBaud->currentText(), QStringLiteral("19200"));
}

void tst_Config::fieldsAreNotTypedInto()
{
    ScriptedDialogs dialogs;
    TfmConfig c;
    c.show();
    c.seMTs->setFocus();
    // The digit is ignored and the design value of 1 minute stays. The arrow key steps by one and
    // Page Up by ten, from 2 to 12, which is still below Ta's 30 minutes.
    QTest::keyClicks(c.seMTs, "7");
    QCOMPARE(c.seMTs->value(), 1);
    QTest::keyClick(c.seMTs, Qt::Key_Up);
    QCOMPARE(c.seMTs->value(), 2);
    QTest::keyClick(c.seMTs, Qt::Key_PageUp);
    QCOMPARE(c.seMTs->value(), 12);
}

void tst_Config::netDelayFollowsThePortKind_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("saved"); // -1: never chosen
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("typed"); // the port text then typed
    QTest::addColumn<int>("after");
    QTest::newRow("local, default; a network line typed")
        << "COM1" << -1 << 0 << "tcp://10.0.0.5:4001" << 50;
    QTest::newRow("network, default; a local port typed")
        << "rfc2217://conv:2217" << -1 << 50 << "/dev/ttyUSB0" << 0;
    QTest::newRow("network to network") << "tcp://a:1" << -1 << 50 << "rfc2217://b:2" << 50;
    QTest::newRow("chosen 120 stays") << "COM1" << 120 << 120 << "tcp://10.0.0.5:4001" << 120;
    QTest::newRow("chosen 0 on a network line stays")
        << "tcp://10.0.0.5:4001" << 0 << 0 << "COM2" << 0;
    QTest::newRow("above the range") << "COM1" << 9000 << 2000 << "COM3" << 2000;
}

void tst_Config::netDelayFollowsThePortKind()
{
    QFETCH(QString, port);
    QFETCH(int, saved);
    QFETCH(int, shown);
    QFETCH(QString, typed);
    QFETCH(int, after);
    ScriptedDialogs dialogs;
    TfmConfig c;
    // Beside the port, in its box.
    QCOMPARE(c.seNetDelay->parentWidget(), c.cbPorts->parentWidget());
    AcquisitionValues values;
    values.Port = port;
    values.NetDelayMs = saved;
    c.editSettings(values);
    c.FormShow();
    QCOMPARE(c.seNetDelay->value(), shown);
    c.cbPorts->setEditText(typed);
    QCOMPARE(c.seNetDelay->value(), after);
    // The settings receive the number shown, even where -1 was loaded.
    QCOMPARE(c.editedSettings().NetDelayMs, after);
    // A value set by hand is undone by Cancel too, together with the port text.
    c.seNetDelay->setValue(333);
    c.bCancelClick();
    QCOMPARE(c.cbPorts->currentText(), port);
    QCOMPARE(c.seNetDelay->value(), shown);
}

void tst_Config::stableNamesShowTheirDevice()
{
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath("dev") && QDir(root.path()).mkpath("by-id"));
    QFile device(root.filePath("dev/ttyUSB1"));
    // Opening for writing creates the file. Without it the link would dangle and have no canonical
    // path to compare with.
    QVERIFY(device.open(QIODevice::WriteOnly));
    const QString stable = root.filePath("by-id/usb-FTDI_FT232R_A1-if00-port0");
    // The link's target is relative to the folder that holds the link, by-id, hence the step up.
    QVERIFY(QFile::link("../dev/ttyUSB1", stable));
    ScriptedDialogs dialogs;
    TfmConfig c;
    c.setPorts({"/dev/ttyS0", stable});
    QCOMPARE(c.cbPorts->count(), 2);
    QCOMPARE(c.cbPorts->itemText(0), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(c.cbPorts->itemText(1), stable);
    // The list has a second column for the device behind a link; it stays empty for a port that is
    // not one.
    const QAbstractItemModel *model = c.cbPorts->model();
    QCOMPARE(model->index(0, 1).data().toString(), QString());
    QCOMPARE(model->index(1, 1).data().toString(), QFileInfo(device).canonicalFilePath());
    // Chosen, the box holds the stable name alone: that is what the settings keep.
    c.cbPorts->setCurrentIndex(1);
    QCOMPARE(c.cbPorts->currentText(), stable);
    QCOMPARE(c.editedSettings().Port, stable);
}

QTEST_MAIN(tst_Config)
#include "tst_Config.moc"
