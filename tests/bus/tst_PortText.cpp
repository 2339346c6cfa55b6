/*
 * Checks the device name that DeviceForPortText makes from a port text, with other rows on Windows
 * than elsewhere. The single test compares one text with one device per row; an empty device
 * stands for a text that names no port.
 */
#include "bus/PortText.h"

#include <QTest>

class tst_PortText : public QObject
{
    Q_OBJECT
private slots:
    void device_data();
    void device();
};

void tst_PortText::device_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("device");
#ifdef Q_OS_WIN
    QTest::newRow("COM12") << "COM12"
                           << "\\\\.\\COM12";
    QTest::newRow("LPT1 skips three characters") << "LPT1"
                                                 << "\\\\.\\COM1";
#else
    QTest::newRow("COM1") << "COM1"
                          << "/dev/ttyS0";
    // Device numbers start at 0 here, so port 12 becomes 12 - 1 = 11.
    QTest::newRow("COM12") << "COM12"
                           << "/dev/ttyS11";
    // The first three characters are skipped whatever they are, so LPT1 gives the same as COM1.
    QTest::newRow("LPT1 skips three characters") << "LPT1"
                                                 << "/dev/ttyS0";
    QTest::newRow("absolute device path") << "/dev/ttyUSB0"
                                          << "/dev/ttyUSB0";
    QTest::newRow("pseudo-terminal link") << "/tmp/kelvimon-line"
                                          << "/tmp/kelvimon-line";
#endif
    QTest::newRow("three characters") << "COM"
                                      << "";
    QTest::newRow("fewer") << "CO"
                           << "";
    QTest::newRow("no number") << "COMx"
                               << "";
    QTest::newRow("number then letters") << "COM1a"
                                         << "";
    // Port 0 would need device -1, so it is refused.
    QTest::newRow("port zero") << "COM0"
                               << "";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_PortText::device()
{
    QFETCH(QString, text);
    QFETCH(QString, device);
    QCOMPARE(DeviceForPortText(text), device);
}

QTEST_GUILESS_MAIN(tst_PortText)
#include "tst_PortText.moc"
