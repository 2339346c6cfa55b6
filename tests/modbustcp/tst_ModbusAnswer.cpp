/*
 * Checks, without a socket, how Modbus requests are cut from a byte stream, judged and answered
 * from a mirror of the controllers' last readings, and how the settings section that gives the
 * listening address is read. Table-driven tests take their cases from a data function of the same
 * name and build each request from small byte helpers. Most answers come from the shared fixture
 * mirror, made anew for each case, while the tests of ages and failed reads fill a mirror of their
 * own. Time is passed in as milliseconds, so ages come out the same on every run.
 */
#include "MirrorFixture.h"
#include "modbustcp/ModbusFramer.h"
#include "modbustcp/ModbusMirror.h"

#include "core/ProfileFile.h"
#include "project/ListenEndpoint.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Values = std::vector<quint16>;

// Sends the high byte first, as Modbus does, the narrowing cast keeping the low one: function 3,
// start 0x0A10, quantity 1 gives 03 0A 10 00 01.
Bytes readPdu(quint8 function, quint16 start, quint16 quantity)
{
    return {function, quint8(start >> 8), quint8(start), quint8(quantity >> 8), quint8(quantity)};
}

// The seven header bytes: transaction 0x1234, protocol, length and unit 3. The length counts the
// unit and what follows it, so a five-byte request needs 6. It is the caller's word, not computed,
// which lets a case announce a length its bytes do not have.
Bytes mbap(quint16 length, quint16 protocol = 0)
{
    return {0x12,           0x34, quint8(protocol >> 8), quint8(protocol), quint8(length >> 8),
            quint8(length), 0x03};
}

Bytes join(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// Qt Test carries column values in QVariant, so these types must be known to the meta-type system.
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(Values)
Q_DECLARE_METATYPE(ModbusOutcome)

class tst_ModbusAnswer : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs a slot ending in _data first, then the slot of the same name once for each row
    // it added.
    void answers_data();
    void answers();
    void theBlockHoldsEveryController();
    void aFailedReadKeepsTheLastValueUntilAnotherProject();
    void framing_data();
    void framing();
    void aRequestInPiecesIsOneRequest();
    void theSettingsSection_data();
    void theSettingsSection();
};

void tst_ModbusAnswer::answers_data()
{
    // Names and types here must match the QFETCH lines of answers().
    QTest::addColumn<int>("unit");
    QTest::addColumn<Bytes>("pdu");
    QTest::addColumn<ModbusOutcome>("outcome");
    QTest::addColumn<Values>("values");
    using O = ModbusOutcome;
    QTest::newRow("3: temperature 0A10") << 3 << readPdu(3, 0x0A10, 1) << O::Answered << Values{31};
    QTest::newRow("3: set-points 0110..0111")
        << 3 << readPdu(3, 0x0110, 2) << O::Answered << Values{100, 50};
    QTest::newRow("3: upper range 0A20")
        << 3 << readPdu(3, 0x0A20, 1) << O::Answered << Values{1300};
    // The table's -11 is the scan's bound, never the controller's answer.
    QTest::newRow("3: lower range 0A21, never read")
        << 3 << readPdu(3, 0x0A20, 2) << O::TargetFailed << Values{};
    QTest::newRow("3: hysteresis 0210..0211")
        << 3 << readPdu(3, 0x0210, 2) << O::Answered << Values{2, 3};
    // 0110 and 0111 have values, but one unknown register refuses the whole range: no partial
    // answer.
    QTest::newRow("3: 0110 x3 runs into 0112")
        << 3 << readPdu(3, 0x0110, 3) << O::IllegalAddress << Values{};
    QTest::newRow("3: register 0000") << 3 << readPdu(3, 0, 1) << O::IllegalAddress << Values{};
    // 0xFFFF + 1 must not wrap round to register 0000.
    QTest::newRow("3: FFFF x2 past the end")
        << 3 << readPdu(3, 0xFFFF, 2) << O::IllegalAddress << Values{};
    // The register exists but holds no reading, hence a failed target and not an illegal address.
    QTest::newRow("5: set-point never read")
        << 5 << readPdu(3, 0x0110, 1) << O::TargetFailed << Values{};
    QTest::newRow("5: temperature read") << 5 << readPdu(3, 0x0A10, 1) << O::Answered << Values{24};
    QTest::newRow("7: not answering") << 7 << readPdu(3, 0x0A10, 1) << O::TargetFailed << Values{};
    QTest::newRow("11: never heard from")
        << 11 << readPdu(3, 0x0A10, 1) << O::TargetFailed << Values{};
    // The fixture holds a temperature of 10 for it, but being unlisted outweighs having a reading.
    QTest::newRow("9: not the station's")
        << 9 << readPdu(3, 0x0A10, 1) << O::PathUnavailable << Values{};
    QTest::newRow("0: listed nowhere")
        << 0 << readPdu(3, 0x0A10, 1) << O::PathUnavailable << Values{};
    QTest::newRow("247") << 247 << readPdu(3, 0x0A10, 1) << O::PathUnavailable << Values{};
    QTest::newRow("255") << 255 << readPdu(3, 0x0A10, 1) << O::PathUnavailable << Values{};
    QTest::newRow("3: quantity 0") << 3 << readPdu(3, 0x0A10, 0) << O::IllegalValue << Values{};
    // 126 registers from 0A10 would also run into unknown ones; the expected outcome shows the
    // quantity is judged before the address.
    QTest::newRow("3: quantity 126") << 3 << readPdu(3, 0x0A10, 126) << O::IllegalValue << Values{};
    QTest::newRow("3: no quantity") << 3 << Bytes{3, 0x0A, 0x10} << O::IllegalValue << Values{};
    QTest::newRow("3: a byte too many")
        << 3 << join(readPdu(3, 0x0A10, 1), {0}) << O::IllegalValue << Values{};
    QTest::newRow("6: write set-point 1")
        << 3 << Bytes{6, 0x01, 0x10, 0, 90} << O::IllegalFunction << Values{};
    QTest::newRow("16: write two")
        << 3 << Bytes{16, 0x01, 0x10, 0, 2, 4, 0, 90, 0, 40} << O::IllegalFunction << Values{};
    // A read at unit 9 gives PathUnavailable, so the function is judged before the unit.
    QTest::newRow("6: to a unit not the station's")
        << 9 << Bytes{6, 0x01, 0x10, 0, 90} << O::IllegalFunction << Values{};
    QTest::newRow("1: coils") << 3 << readPdu(1, 0, 8) << O::IllegalFunction << Values{};
    QTest::newRow("43: identification")
        << 3 << Bytes{43, 14, 1, 0} << O::IllegalFunction << Values{};
    // Function 3 at unit 255 has no path; function 4 reads the block whatever the unit. Register 3
    // is the temperature of address 3.
    QTest::newRow("4: the block at any unit")
        << 255 << readPdu(4, 3, 1) << O::Answered << Values{31};
    QTest::newRow("4: the block's last register")
        << 3 << readPdu(4, MirrorBlock::Size - 1, 1) << O::Answered << Values{0};
    QTest::newRow("4: past the block")
        << 3 << readPdu(4, MirrorBlock::Size - 1, 2) << O::IllegalAddress << Values{};
    QTest::newRow("4: quantity 126") << 3 << readPdu(4, 0, 126) << O::IllegalValue << Values{};
}

void tst_ModbusAnswer::answers()
{
    QFETCH(int, unit);
    QFETCH(Bytes, pdu);
    QFETCH(ModbusOutcome, outcome);
    QFETCH(Values, values);
    const ModbusAnswer a = AnswerModbus(quint8(unit), pdu, mirrorFixture(), 5000);
    // Labels are compared instead of enum values, so a failure prints words.
    QCOMPARE(OutcomeLabel(a.outcome), OutcomeLabel(outcome));
    QCOMPARE(a.values, values);
}

void tst_ModbusAnswer::theBlockHoldsEveryController()
{
    using namespace MirrorBlock;
    const ModbusAnswer a = AnswerModbus(1, readPdu(4, 0, Size), mirrorFixture(), 6999);
    QCOMPARE(a.outcome, ModbusOutcome::Answered);
    // Must hold before the indexing below, which does no bounds check; QCOMPARE leaves the test
    // when it fails.
    QCOMPARE(a.values.size(), std::size_t(Size));
    QCOMPARE(a.values[TemperatureAt + 3], 31);
    QCOMPARE(a.values[SetPoint1At + 3], 100);
    QCOMPARE(a.values[AgeAt + 3], 5); // answered at 1000 ms, asked at 6999 ms
    QCOMPARE(a.values[TemperatureAt + 5], 24);
    QCOMPARE(a.values[SetPoint1At + 5], NoReading);
    // Answered at 0 ms: 6999 ms counts as 6 whole seconds, where rounding would give 7.
    QCOMPARE(a.values[AgeAt + 5], 6);
    // Listed but not answering: no reading passed off as current, and never answered.
    QCOMPARE(a.values[TemperatureAt + 7], NoReading);
    QCOMPARE(a.values[AgeAt + 7], NeverAnswered);
    QCOMPARE(a.values[TemperatureAt + 9], NoReading);
    // Bit n stands for address n, here 8 + 32 = 40. 7 is listed but not connected, 9 connected but
    // not listed, and 11 has no reading, so their bits stay clear.
    QCOMPARE(a.values[ConnectedAt], quint16(1u << 3 | 1u << 5));
    QCOMPARE(a.values[ConnectedAt + 1], 0);
    QCOMPARE(a.values[ConnectedAt + 2], 0);

    ControllerTable table;
    table[32].Connect = true;
    table[32].Temp = 5;
    ModbusMirror mirror;
    mirror.takeReadings(table);
    mirror.answered(32, 0);
    mirror.setListed({32}, table);
    const auto block = BuildBlock(mirror, qint64(70000) * 1000);
    // Sixteen addresses to a word: 32 is bit 0 of the third.
    QCOMPARE(block[ConnectedAt + 2], 1);
    QCOMPARE(block[TemperatureAt + 32], 5);
    // 70000 s does not fit in 16 bits; cut down it would read 4464, a much fresher age, so it is
    // held at the highest value below the "never" mark.
    QCOMPARE(block[AgeAt + 32], NeverAnswered - 1); // an age past 18 hours stays below "never"
}

void tst_ModbusAnswer::aFailedReadKeepsTheLastValueUntilAnotherProject()
{
    ControllerTable table;
    table[3].Connect = true;
    table[3].SP1 = 100;
    ModbusMirror mirror;
    mirror.takeReadings(table);
    table[3].SP1 = NoValue; // the attempt that failed, its retry still to come
    mirror.takeReadings(table);
    mirror.setListed({3}, table);
    QCOMPARE(AnswerModbus(3, readPdu(3, 0x0110, 1), mirror, 0).values, Values{100});

    // Drops the kept set-point but not the listing: the outcome is a failed target, not an
    // unavailable path.
    mirror.clearReadings();
    QCOMPARE(AnswerModbus(3, readPdu(3, 0x0110, 1), mirror, 0).outcome,
             ModbusOutcome::TargetFailed);
}

void tst_ModbusAnswer::framing_data()
{
    QTest::addColumn<Bytes>("stream");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("taken");
    using S = ModbusFramer::State;
    const Bytes request = join(mbap(6), readPdu(3, 0x0A10, 1));
    QTest::newRow("a whole request") << request << int(S::Complete) << 12;
    // Feeding stops at the end of a request, so the caller keeps the 12 bytes not taken and feeds
    // them later.
    QTest::newRow("two at once: the first only")
        << join(request, request) << int(S::Complete) << 12;
    QTest::newRow("half a header") << Bytes{0, 1, 0} << int(S::Waiting) << 3;
    QTest::newRow("a header alone") << mbap(6) << int(S::Waiting) << 7;
    // 254 is the unit and 253 bytes of request; with the 6 bytes before the unit that makes 260.
    QTest::newRow("the longest request")
        << join(mbap(254), Bytes(253, 3)) << int(S::Complete) << 260;
    QTest::newRow("length 0") << join(mbap(0), Bytes{3}) << int(S::Broken) << 7;
    QTest::newRow("length 1: a unit, no function") << mbap(1) << int(S::Broken) << 7;
    QTest::newRow("length 255") << join(mbap(255), Bytes(254, 3)) << int(S::Broken) << 7;
    // Judged from the header alone: 7 bytes taken, none of the body, and no waiting for the 65535
    // announced.
    QTest::newRow("length 65535") << join(mbap(65535), Bytes(100, 3)) << int(S::Broken) << 7;
    QTest::newRow("protocol 1") << join(mbap(6, 1), readPdu(3, 0x0A10, 1)) << int(S::Broken) << 7;
}

void tst_ModbusAnswer::framing()
{
    QFETCH(Bytes, stream);
    QFETCH(int, state);
    QFETCH(int, taken);
    ModbusFramer framer;
    QCOMPARE(int(framer.feed(stream)), taken);
    QCOMPARE(int(framer.state()), state);
}

void tst_ModbusAnswer::aRequestInPiecesIsOneRequest()
{
    // Both requests are 12 bytes long but differ in function and range, so one delivered twice
    // would show.
    const Bytes one = join(mbap(6), readPdu(3, 0x0A10, 1));
    const Bytes two = join(mbap(6), readPdu(4, 0, 123));
    const Bytes stream = join(one, two);
    ModbusFramer framer;
    std::vector<Bytes> requests;
    for (const std::uint8_t byte : stream) {
        QCOMPARE(framer.feed(std::span(&byte, 1)), std::size_t(1));
        if (framer.state() == ModbusFramer::State::Complete) {
            QCOMPARE(framer.unit(), 3);
            // Copied out before next() readies the framer for the following request. The bytes
            // include the header, as the comparison with the whole of one and two shows.
            requests.emplace_back(framer.request().begin(), framer.request().end());
            framer.next();
        }
    }
    QCOMPARE(requests, (std::vector<Bytes>{one, two}));
    QCOMPARE(framer.pending(), std::size_t(0));
}

void tst_ModbusAnswer::theSettingsSection_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("address"); // empty: off
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("unread");
    // A port under another section must not turn this one on.
    QTest::newRow("no section, the page's only")
        << QByteArray("[HTTP]\r\nPuerto=8080\r\n") << QString() << 0 << QString();
    QTest::newRow("port only") << QByteArray("[Modbus TCP]\r\nPuerto=1502\r\n") << "127.0.0.1"
                               << 1502 << QString();
    // Windows-1252, as the program writes its other keys.
    QTest::newRow("every address")
        << QByteArray("[Modbus TCP]\r\nDirecci\xF3n=0.0.0.0\r\nPuerto=502\r\n") << "0.0.0.0" << 502
        << QString();
    QTest::newRow("IPv6 loopback")
        << QByteArray("[Modbus TCP]\r\nDirecci\xF3n=::1\r\nPuerto=1502\r\n") << "::1" << 1502
        << QString();
    QTest::newRow("port 0 is off")
        << QByteArray("[Modbus TCP]\r\nPuerto=0\r\n") << QString() << 0 << QString();
    QTest::newRow("a name is no address: the loopback, and said")
        << QByteArray("[Modbus TCP]\r\nDirecci\xF3n=planta\r\nPuerto=1502\r\n") << "127.0.0.1"
        << 1502 << "planta";
}

void tst_ModbusAnswer::theSettingsSection()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(QString, unread);
    QTemporaryDir dir;
    QFile f(dir.filePath("kelvimon.INI"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
    // Closing flushes the bytes to disk before ProfileFile opens the same path.
    f.close();
    const ListenSettings s = ReadListenSettings(ProfileFile(f.fileName()), "Modbus TCP");
    // An empty address in the row means no endpoint at all, so address and port are compared only
    // when there is one.
    QCOMPARE(s.endpoint.has_value(), !address.isEmpty());
    if (s.endpoint) {
        QCOMPARE(s.endpoint->address, QHostAddress(address));
        QCOMPARE(int(s.endpoint->port), port);
    }
    QCOMPARE(s.unreadAddress, unread);
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_ModbusAnswer)
#include "tst_ModbusAnswer.moc"
