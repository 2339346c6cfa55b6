// The port list over a folder of stable names made in the test, as Linux keeps them for USB
// adapters: links named after the adapter, each to the device it has now.
#include "bus/SerialPorts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Plain empty files in a temporary folder stand for the devices and symbolic links for the
// adapters' names, so no hardware is needed. portList() checks the merged list,
// deviceShownBeside() the way back from a name to its device.
class tst_StableNames : public QObject
{
    Q_OBJECT
private slots:
    void portList_data();
    void portList();
    void deviceShownBeside();
};

using Links = QList<std::pair<QString, QString>>; // link name -> device name (empty: none)

// The expected entries are relative to the temporary folder; portList() puts its path in front of
// them.
void tst_StableNames::portList_data()
{
    QTest::addColumn<QStringList>("devices"); // made, and listed by the system in this order
    QTest::addColumn<Links>("links");
    QTest::addColumn<QStringList>("list");
    QTest::newRow("no folder") << QStringList{"ttyS0", "ttyUSB0"} << Links{}
                               << QStringList{"dev/ttyS0", "dev/ttyUSB0"};
    QTest::newRow("one adapter, in its device's place")
        << QStringList{"ttyS0", "ttyUSB0", "ttyS1"} << Links{{"usb-FTDI_A1-if00", "ttyUSB0"}}
        << QStringList{"dev/ttyS0", "by-id/usb-FTDI_A1-if00", "dev/ttyS1"};
    QTest::newRow("two adapters after a replug swapped their devices")
        << QStringList{"ttyUSB0", "ttyUSB1"}
        << Links{{"usb-FTDI_A1-if00", "ttyUSB1"}, {"usb-Prolific_B2-if00", "ttyUSB0"}}
        << QStringList{"by-id/usb-Prolific_B2-if00", "by-id/usb-FTDI_A1-if00"};
    QTest::newRow("two names for one device, sorted")
        << QStringList{"ttyACM0"} << Links{{"usb-b-if01", "ttyACM0"}, {"usb-a-if00", "ttyACM0"}}
        << QStringList{"by-id/usb-a-if00", "by-id/usb-b-if01"};
    // ttyUSB3 is listed, so usb-z takes its place. Nothing lists ttyUSB7, so usb-y is added at the
    // end, although it sorts before usb-z.
    QTest::newRow("a device the system did not list comes last")
        << QStringList{"ttyS0", "ttyUSB3"} << Links{{"usb-z", "ttyUSB3"}, {"usb-y", "ttyUSB7"}}
        << QStringList{"dev/ttyS0", "by-id/usb-z", "by-id/usb-y"};
    QTest::newRow("a link that leads nowhere is left out")
        << QStringList{"ttyUSB0"} << Links{{"usb-gone", ""}} << QStringList{"dev/ttyUSB0"};
}

void tst_StableNames::portList()
{
    QFETCH(QStringList, devices);
    QFETCH(Links, links);
    QFETCH(QStringList, list);
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath("dev"));
    QStringList system;
    for (const QString &d : devices) {
        // An empty file is enough: a link has to lead to something that exists. Its full path
        // becomes the system's entry.
        QFile f(root.filePath("dev/" + d));
        QVERIFY(f.open(QIODevice::WriteOnly));
        system.append(f.fileName());
    }
    // A device made only for a link: the system does not list it.
    for (const auto &[name, device] : links) {
        if (!device.isEmpty() && !devices.contains(device)) {
            QFile f(root.filePath("dev/" + device));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }
    // Without links the folder is not even made, so the first row tests a missing by-id folder and
    // not an empty one.
    if (!links.isEmpty()) {
        QVERIFY(QDir(root.path()).mkpath("by-id"));
    }
    for (const auto &[name, device] : links) {
        // A relative target is resolved from the link's own folder: by-id/../dev/ttyUSB0 is
        // dev/ttyUSB0. An empty device gives a link to dev/absent, which is never created.
        const QString target = device.isEmpty() ? root.filePath("dev/absent") : "../dev/" + device;
        QVERIFY(QFile::link(target, root.filePath("by-id/" + name)));
    }
    QStringList expected;
    for (const QString &entry : list) {
        expected.append(root.filePath(entry));
    }
    // Order counts in this comparison, and so does an entry too many.
    QCOMPARE(WithStableNames(system, root.filePath("by-id")), expected);
}

void tst_StableNames::deviceShownBeside()
{
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath("dev") && QDir(root.path()).mkpath("by-id") &&
            QDir(root.path()).mkpath("other"));
    QFile device(root.filePath("dev/ttyUSB2"));
    QVERIFY(device.open(QIODevice::WriteOnly));
    QVERIFY(QFile::link("../dev/ttyUSB2", root.filePath("by-id/usb-FTDI_A1-if00")));
    // The same device behind a link in another folder: being a link to a device does not make a
    // stable name.
    QVERIFY(QFile::link("../dev/ttyUSB2", root.filePath("other/line")));
    // The canonical path is compared because the temporary folder may itself lie behind a link.
    QCOMPARE(DeviceOfStableName(root.filePath("by-id/usb-FTDI_A1-if00")),
             QFileInfo(device).canonicalFilePath());
    QCOMPARE(DeviceOfStableName(root.filePath("other/line")), QString()); // not a stable name
    // The device's own path has no second name to show, so the answer is empty, as it is for a
    // port that is no path at all.
    QCOMPARE(DeviceOfStableName(root.filePath("dev/ttyUSB2")), QString());
    QCOMPARE(DeviceOfStableName(QStringLiteral("COM1")), QString());
}

QTEST_GUILESS_MAIN(tst_StableNames)
#include "tst_StableNames.moc"
