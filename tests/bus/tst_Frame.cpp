/*
 * Checks the framing functions by table, with no port or event loop: building a request, computing
 * its checksum, judging a reply and predicting a reply's length. Qt Test runs each function ending
 * in _data first, then the test of the same name once per row. Frames are ASCII: a colon, pairs of
 * hex digits, two LRC digits, CR LF; the bodies given to the reply check leave out the colon and
 * the line end. Reply rows compare both the verdict and the fields stored, so a refused reply must
 * also leave the table untouched.
 */
#include "bus/Frame.h"

#include <QTest>

// QTest keeps column values by meta type, so the enum must be declared as one, at file scope,
// before a column can hold it.
Q_DECLARE_METATYPE(ReplyCheck)

namespace {

// A reply body with its LRC appended, so rows can say what they carry.
QByteArray withLrc(const QByteArray &checked)
{
    return checked + ComputeLRC(checked);
}

// The register fields of an entry, as "Temp=1 TempHi=2", NoValue fields left out.
QString readings(const sParm &e)
{
    // Indexed by register position, so the order must match RegisterField and there must be at
    // least RegisterCount names, or the loop below reads past the array.
    const char *names[] = {"Temp", "TempHi", "TempLo", "SP1", "SP2", "Hst1", "Hst2"};
    QStringList out;
    sParm copy = e;
    for (int p = 0; p < RegisterCount; ++p) {
        const int v = RegisterField(copy, p);
        if (v != NoValue) {
            out << QStringLiteral("%1=%2").arg(names[p]).arg(v);
        }
    }
    return out.join(' ');
}

} // namespace

// Holds no members, so rows share nothing. A test and its _data slot are paired by name alone:
// rename both together, or QFETCH finds no data.
class tst_Frame : public QObject
{
    Q_OBJECT
private slots:
    void buildRequest_data();
    void buildRequest();
    void computeLrc_data();
    void computeLrc();
    void checkReply_data();
    void checkReply();
    void replySize_data();
    void replySize();
};

void tst_Frame::buildRequest_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("data");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow(":05030A100001DD") << 5 << 3 << 1 << "0A10" << QByteArray(":05030A100001DD\r\n");
    QTest::newRow(":05060110FFFBEA") << 5 << 6 << -5 << "0110" << QByteArray(":05060110FFFBEA\r\n");
    QTest::newRow(":0506011000FAEA")
        << 5 << 6 << 250 << "0110" << QByteArray(":0506011000FAEA\r\n");
    QTest::newRow(":00030A200001D2") << 0 << 3 << 1 << "0A20" << QByteArray(":00030A200001D2\r\n");
    QTest::newRow(":20030A200001B2") << 32 << 3 << 1 << "0A20" << QByteArray(":20030A200001B2\r\n");
    // The lower-case code must come out in upper case, and the lowest 16-bit value as 8000. The
    // sum 1F+06+0A+10+80+00 is BF, whose two's complement is 41.
    QTest::newRow(":1F060A10800041")
        << 31 << 6 << -32768 << "0a10" << QByteArray(":1F060A10800041\r\n");
}

void tst_Frame::buildRequest()
{
    QFETCH(int, address);
    QFETCH(int, function);
    QFETCH(int, data);
    QFETCH(QString, code);
    QFETCH(QByteArray, frame);
    // The column is an int; the cast gives the 16-bit value whose two's complement goes on the
    // wire, so -5 becomes FFFB.
    const QByteArray built = BuildRequest(address, function, qint16(data), code);
    QCOMPARE(built, frame);
    // One colon, 12 digits for address, function, register and data, 2 of LRC, then CR LF: 17
    // whatever the values.
    QCOMPARE(built.size(), 17);
}

void tst_Frame::computeLrc_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("lrc");
    // The LRC is the two's complement of the byte sum, kept to 8 bits: 05+03+0A+10+00+01 is 23
    // hex, and 100 less 23 is DD.
    QTest::newRow("05030A100001") << QByteArray("05030A100001") << QByteArray("DD");
    QTest::newRow("05030200FA") << QByteArray("05030200FA") << QByteArray("FC");
    QTest::newRow("empty") << QByteArray() << QByteArray("00");
    QTest::newRow("sum wraps to zero") << QByteArray("FF01") << QByteArray("00");
    QTest::newRow("non-hex pair counts 0") << QByteArray("ZZ01") << QByteArray("FF");
    // The pair 01 and the lone digit 1 add up to 2, which gives FE.
    QTest::newRow("odd last character alone") << QByteArray("011") << QByteArray("FE");
    QTest::newRow("lower case digits") << QByteArray("0a") << QByteArray("F6");
}

void tst_Frame::computeLrc()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, lrc);
    QCOMPARE(ComputeLRC(text), lrc);
}

void tst_Frame::checkReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("requestAddress");
    QTest::addColumn<QString>("lastCode");
    QTest::addColumn<ReplyCheck>("check");
    QTest::addColumn<QString>("stored"); // fields of the requested entry afterwards

    auto row = [](const QByteArray &body, int address, const char *code, ReplyCheck check,
                  const char *stored) {
        QTest::newRow(":" + body) << body << address << QString(code) << check << QString(stored);
    };
    using R = ReplyCheck;
    row("05030200FAFC", 5, "0A10", R::Valid, "Temp=250");
    row("05030200fafc", 5, "0A10", R::Valid, "Temp=250"); // lower-case digits accepted
    row("05030200FAFD", 5, "0A10", R::WrongLRC, "");
    row(withLrc("05030400FA"), 5, "0A10", R::Invalid, ""); // byte count says 2 registers
    row(withLrc("050304"
                "0001"
                "0002"),
        5, "0A10", R::Valid, "Temp=1 TempHi=2");
    // Code 0211 starts at the last field, so the second register has nowhere to go; the reply
    // still counts as valid for the first.
    row(withLrc("050304"
                "0001"
                "0002"),
        5, "0211", R::Valid, "Hst2=1"); // second dropped
    row(withLrc("050302FFFF"), 5, "0110", R::Valid, "SP1=-1");
    row(withLrc("0503023FFF"), 5, "0A10", R::Invalid, ""); // 16383 is never stored
    // 3FFF is skipped but keeps its place, so the 5 lands in TempHi rather than Temp. One stored
    // register is enough for a valid reply.
    row(withLrc("050304"
                "3FFF"
                "0005"),
        5, "0A10", R::Valid, "TempHi=5");
    row(withLrc("050300"), 5, "0A10", R::Invalid, "");
    row(withLrc("05030E"
                "0001000200030004000500060007"),
        5, "0A10", R::Valid, "Temp=1 TempHi=2 TempLo=3 SP1=4 SP2=5 Hst1=6 Hst2=7");
    // Count 10 hex is 16 bytes, eight registers for seven fields: here the whole reply is refused,
    // and not even the first seven are stored.
    row(withLrc("050310"
                "00010002000300040005000600070008"),
        5, "0A10", R::Invalid, "");
    row(withLrc("0503ZZ00FA"), 5, "0A10", R::Invalid, ""); // byte count not hex
    row(withLrc("050302ZZFA"), 5, "0A10", R::Invalid, ""); // register not hex
    row(withLrc("0506011000FA"), 5, "0110", R::Valid, "SP1=250");
    row(withLrc("05060110FFFB"), 5, "0110", R::Valid, "SP1=-5");
    row(withLrc("0506011000C8"), 5, "0110", R::Valid, "SP1=200"); // echo wins over what was sent
    row(withLrc("0506011100FA"), 5, "0110", R::Invalid, "");      // echo of another register
    row(withLrc("05060110ZZZZ"), 5, "0110", R::Invalid, "");
    row(withLrc("05060110FA"), 5, "0110", R::Valid, "SP1=250"); // short echo: what is there
    // The odd digit is the whole value here, and it enters the LRC alone, as in the checksum rows
    // above.
    row(withLrc("050601100"), 5, "0110", R::Valid, "SP1=0");
    row(withLrc("05060110"), 5, "0110", R::Invalid, ""); // no value echoed at all
    row(withLrc("05060110FZ"), 5, "0110", R::Invalid, "");
    row(withLrc("058302"), 5, "0A10", R::OtherFunction, "");
    row(withLrc("058602"), 5, "0110", R::OtherFunction, "");
    row(withLrc("06030200FA"), 5, "0A10", R::Invalid, ""); // another controller's reply
    row(withLrc("40030200FA"), 5, "0A10", R::Invalid, ""); // an address no entry has
    row(withLrc("20030200FA"), 32, "0A20", R::Valid, "TempHi=250");
    row(withLrc("00030200FA"), 0, "0A20", R::Valid, "TempHi=250");
    row("0", 5, "0A10", R::WrongLRC, "");
    // These two digits are taken as the LRC of an empty text, which is 00, so the checksum passes
    // and the verdict falls on the absent function.
    row("00", 5, "0A10", R::OtherFunction, "");
}

void tst_Frame::checkReply()
{
    QFETCH(QByteArray, body);
    QFETCH(int, requestAddress);
    QFETCH(QString, lastCode);
    QFETCH(ReplyCheck, check);
    QFETCH(QString, stored);

    ControllerTable table;
    // Sets the fields to NoValue first, so that whatever readings() lists afterwards was stored by
    // this one reply.
    ResetControllerTable(table);
    QCOMPARE(CheckReply(body, requestAddress, lastCode, table), check);
    // The requested address indexes the table directly, so rows must keep it below
    // ControllerCount, even where the body names another address.
    QCOMPARE(readings(table[requestAddress]), stored);
    // A reply stored under the wrong address would show up here, though the requested entry looked
    // right.
    for (int i = 0; i < ControllerCount; ++i) {
        if (i != requestAddress) {
            QVERIFY2(readings(table[i]).isEmpty(), qPrintable(QString::number(i)));
        }
    }
}

void tst_Frame::replySize_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("data");
    QTest::addColumn<QByteArray>("reply"); // empty: no size can be told
    // Builds the whole frame, colon and line end included, so the expected size is measured rather
    // than typed in: one register read gives 15 characters, two give 19.
    auto frame = [](const QByteArray &checked) {
        return ':' + checked + ComputeLRC(checked) + "\r\n";
    };
    QTest::newRow(":05030200FAFC") << 3 << 1 << frame("05030200FA");
    QTest::newRow(":050304001E0028..") << 3 << 2 << frame("050304001E0028");
    // For a write the data is a value, not a register count, so a negative one still has an echo
    // of 17 characters.
    QTest::newRow(":05060110FFFBEA") << 6 << -5 << frame("05060110FFFB");
    QTest::newRow("read of no register") << 3 << 0 << QByteArray();
    QTest::newRow("read of more than a reply carries") << 3 << 126 << QByteArray();
    QTest::newRow("function the system never sends") << 4 << 1 << QByteArray();
}

void tst_Frame::replySize()
{
    QFETCH(int, function);
    QFETCH(int, data);
    QFETCH(QByteArray, reply);
    // An empty reply column has size 0, which is what ReplySize must return when it can tell no
    // length.
    QCOMPARE(ReplySize(function, qint16(data)), reply.size());
}

QTEST_GUILESS_MAIN(tst_Frame)
#include "tst_Frame.moc"
