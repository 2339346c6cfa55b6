/*
 * Checks how PacketDetector cuts a byte stream into packets that run from ':' to CR LF. The tests
 * push chunks through feed() and gather what its callback hands out. A detector starts disabled
 * and goes back to disabled after one packet, so a second packet in the same stream is expected to
 * be lost.
 */
#include "bus/PacketDetector.h"

#include <QTest>

class tst_PacketDetector : public QObject
{
    Q_OBJECT
private slots:
    void framing_data();
    void framing();
    void disabledDropsBytes();
    void collectingState();
};

void tst_PacketDetector::framing_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("packets");
    using L = QList<QByteArray>;
    QTest::newRow("whole") << L{":05030200FAFC\r\n"} << L{":05030200FAFC\r\n"};
    QTest::newRow("in pieces") << L{":0503", "0200FA", "FC\r", "\n"} << L{":05030200FAFC\r\n"};
    // The z also ends the \x01 escape: a hex digit in its place would be taken into it.
    QTest::newRow("noise before") << L{"\x7f\x01zz:0A\r\n"} << L{":0A\r\n"};
    QTest::newRow("new start restarts") << L{":0503:0A10\r\n"} << L{":0A10\r\n"};
    QTest::newRow("lone CR is data") << L{":05\r05\r\n"} << L{":05\r05\r\n"};
    QTest::newRow("one packet, then disabled") << L{":01\r\n:02\r\n"} << L{":01\r\n"};
    // The packet is 603 bytes long, 1 + 600 + 2; nothing comes out, not even a shortened packet.
    QTest::newRow("too long dropped") << L{":" + QByteArray(600, '0') + "\r\n"} << L{};
    // Dropping must leave the detector enabled, or the good packet in the next chunk would be
    // lost.
    QTest::newRow("too long, then a good one")
        << L{":" + QByteArray(600, '0'), ":01\r\n"} << L{":01\r\n"};
}

void tst_PacketDetector::framing()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, packets);
    PacketDetector dp1;
    dp1.setEnabled(true);
    QList<QByteArray> got;
    for (const QByteArray &chunk : chunks) {
        dp1.feed(chunk, [&](const QByteArray &p) { got << p; });
    }
    QCOMPARE(got, packets);
}

void tst_PacketDetector::disabledDropsBytes()
{
    PacketDetector dp1;
    QList<QByteArray> got;
    auto sink = [&](const QByteArray &p) { got << p; };
    dp1.feed(":0503", sink);
    dp1.setEnabled(true);
    dp1.feed("0200FAFC\r\n", sink); // the start was dropped while disabled
    QVERIFY(got.isEmpty());
    dp1.feed(":01\r\n", sink);
    QCOMPARE(got, QList<QByteArray>{":01\r\n"});
    QVERIFY(!dp1.isEnabled()); // it does not re-enable itself after a packet
}

void tst_PacketDetector::collectingState()
{
    PacketDetector dp1;
    dp1.setEnabled(true);
    auto none = [](const QByteArray &) {};
    QVERIFY(!dp1.collecting());
    dp1.feed("xx", none);
    QVERIFY(!dp1.collecting());
    dp1.feed(":05", none);
    QVERIFY(dp1.collecting());
    dp1.setEnabled(false);
    QVERIFY(!dp1.collecting());
}

QTEST_GUILESS_MAIN(tst_PacketDetector)
#include "tst_PacketDetector.moc"
