// The lines a station with no screen writes for journald.
#include "service/ServiceLog.h"

#include <QtTest>

class tst_ServiceLog : public QObject
{
    Q_OBJECT
private slots:
    void journalLine_data();
    void journalLine();
};

// Each row gives a message type, its category and text, and the whole line expected. The number in
// angle brackets is the syslog priority that journald reads from the line's start: 3 error, 4
// warning, 6 info, 7 debug.
void tst_ServiceLog::journalLine_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("category");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("line");

    QTest::newRow("a stored row is info")
        << int(QtInfoMsg) << QByteArray("kelvimon.acquisition") << "row 3 stored: Temp_3=25"
        << "<6>kelvimon.acquisition: row 3 stored: Temp_3=25";
    QTest::newRow("a lost controller is a warning")
        << int(QtWarningMsg) << QByteArray("kelvimon.service") << "controller 3 lost"
        << "<4>kelvimon.service: controller 3 lost";
    QTest::newRow("critical is an error")
        << int(QtCriticalMsg) << QByteArray("kelvimon.project") << "x"
        << "<3>kelvimon.project: x";
    QTest::newRow("fatal is an error too") << int(QtFatalMsg) << QByteArray("kelvimon.core") << "x"
                                           << "<3>kelvimon.core: x";
    QTest::newRow("debug") << int(QtDebugMsg) << QByteArray("kelvimon.bus.frames") << "tx"
                           << "<7>kelvimon.bus.frames: tx";
    // Qt gives the name "default" to messages logged without a category, so printing it would tell
    // nothing.
    QTest::newRow("the default category is not named")
        << int(QtWarningMsg) << QByteArray("default") << "x"
        << "<4>x";
    // A null array, which journalLine() turns into a null pointer.
    QTest::newRow("no category") << int(QtInfoMsg) << QByteArray() << "x"
                                 << "<6>x";
    // A second line would reach the journal as an entry of its own, at the default level.
    QTest::newRow("several lines stay one")
        << int(QtCriticalMsg) << QByteArray("kelvimon.project") << "cannot save\r\nDisk full"
        << "<3>kelvimon.project: cannot save Disk full";
}

void tst_ServiceLog::journalLine()
{
    QFETCH(int, type);
    QFETCH(QByteArray, category);
    QFETCH(QString, message);
    QFETCH(QString, line);
    // constData() of a null QByteArray points to an empty string and is never null, so the null
    // category has to be passed explicitly. The type travels as int and is cast back here.
    QCOMPARE(
        JournalLine(QtMsgType(type), category.isNull() ? nullptr : category.constData(), message),
        line);
}

QTEST_GUILESS_MAIN(tst_ServiceLog)
#include "tst_ServiceLog.moc"
