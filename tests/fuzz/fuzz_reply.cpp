// The packet detector and the reply checks on any bytes a line can deliver.

#include "FuzzCheck.h"

#include "bus/Frame.h"
#include "bus/PacketDetector.h"

#include <cstddef>
#include <cstdint>

namespace {

// Every field the checks may fill, with the flags beside them.
bool sameEntry(const sParm &a, const sParm &b)
{
    return a.Enable == b.Enable && a.Connect == b.Connect && a.Address == b.Address &&
           a.Temp == b.Temp && a.TempHi == b.TempHi && a.TempLo == b.TempLo &&
           a.LastTemp == b.LastTemp && a.SP1 == b.SP1 && a.SP2 == b.SP2 && a.Hst1 == b.Hst1 &&
           a.Hst2 == b.Hst2;
}

QString codeFor(std::uint8_t selector)
{
    const int k = selector % (RegisterCount + 1);
    return k == RegisterCount ? QStringLiteral("0") : RegisterCodes[k];
}

// A packet straight from the detector: both delimiters, one start, bounded.
void checkPacket(const QByteArray &packet, int requestAddress, const QString &code)
{
    FUZZ_CHECK(packet.startsWith(':') && packet.endsWith("\r\n"));
    FUZZ_CHECK(packet.count(':') == 1);
    FUZZ_CHECK(packet.size() <= PacketDetector::MaxPacketSize + 1);

    ControllerTable table;
    for (int a = 0; a < ControllerCount; ++a) {
        table[a] = DefaultEntry(a);
        for (int p = 0; p < RegisterCount; ++p) {
            RegisterField(table[a], p) = qint16(100 * a + p);
        }
    }
    const ControllerTable before = table;
    const QByteArray body = packet.sliced(1, packet.size() - 3).toUpper();
    const ReplyCheck check = CheckReply(body, requestAddress, code, table);

    const int replyAddress = ParseHex(QByteArrayView(body).first(qMin<qsizetype>(2, body.size())));
    for (int a = 0; a < ControllerCount; ++a) {
        if (check != ReplyCheck::Valid || a != replyAddress) {
            FUZZ_CHECK(sameEntry(table[a], before[a]));
            continue;
        }
        // A valid reply fills register fields of its own address's entry only, never with
        // NoValue, and a write reply only the field it echoes.
        sParm changed = table[a];
        sParm original = before[a];
        for (int p = 0; p < RegisterCount; ++p) {
            FUZZ_CHECK(RegisterField(changed, p) != NoValue);
            RegisterField(changed, p) = RegisterField(original, p);
        }
        FUZZ_CHECK(sameEntry(changed, before[a]));
    }
}

// The replies a well-behaved controller gives are taken, and fill the field they answer.
void checkWellFormed(std::uint8_t a, std::uint8_t selector, qint16 value)
{
    const int address = a % ControllerCount;
    const QString code = RegisterCodes[selector % RegisterCount];
    const int position = RegisterPosition(code);

    ControllerTable table;
    const QByteArray echo = BuildRequest(address, WriteRegister, value, code);
    const ReplyCheck write = CheckReply(echo.sliced(1, 14), address, code, table);
    FUZZ_CHECK((write == ReplyCheck::Valid) == (value != NoValue));
    FUZZ_CHECK(RegisterField(table[address], position) == (value == NoValue ? NoValue : value));

    const QByteArray word = QByteArray::number(quint16(value), 16).rightJustified(4, '0').toUpper();
    const QByteArray read =
        QByteArray::number(address, 16).rightJustified(2, '0').toUpper() + "0302" + word;
    ControllerTable other;
    const ReplyCheck check = CheckReply(read + ComputeLRC(read), address, code, other);
    FUZZ_CHECK((check == ReplyCheck::Valid) == (value != NoValue));
    FUZZ_CHECK(RegisterField(other[address], position) == (value == NoValue ? NoValue : value));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 4) {
        return 0;
    }
    checkWellFormed(data[0], data[1], qint16(quint16(data[2] << 8 | data[3])));

    const int requestAddress = data[0] % ControllerCount;
    const QString code = codeFor(data[1]);
    // The line hands bytes over in pieces of any size; the cut point comes from the input.
    const QByteArrayView stream(reinterpret_cast<const char *>(data + 3), qsizetype(size - 3));
    const qsizetype cut = stream.isEmpty() ? 0 : data[2] % (stream.size() + 1);
    PacketDetector detector;
    int packets = 0;
    const auto onPacket = [&](const QByteArray &packet) {
        ++packets;
        checkPacket(packet, requestAddress, code);
        detector.setEnabled(true); // as the next attempt does
    };
    detector.setEnabled(true);
    detector.feed(stream.first(cut), onPacket);
    detector.feed(stream.sliced(cut), onPacket);
    FUZZ_CHECK(packets <= stream.count('\n'));
    return 0;
}
