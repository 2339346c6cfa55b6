// A client's byte stream, cut into requests as the server cuts it, each answered from a mirror:
// the framer never holds more than one request, takes every byte it is given until a request
// is whole or the stream is broken, and every answer is a valid read or one exception the
// server may give.

#include "FuzzCheck.h"

#include "modbustcp/ModbusFramer.h"
#include "modbustcp/ModbusMirror.h"

#include <cstddef>
#include <cstdint>

namespace {
ModbusMirror fixture()
{
    ControllerTable table;
    for (const int a : {0, 3, 32}) {
        table[a].Connect = true;
        table[a].Temp = qint16(a * 10);
        table[a].SP1 = 100;
    }
    table[3].TempHi = 1300;
    table[3].TempLo = -11;
    ModbusMirror mirror;
    mirror.takeReadings(table);
    mirror.answered(3, 0);
    mirror.setListed({0, 3, 5, 32}, table);
    return mirror;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const ModbusMirror mirror = fixture();
    ModbusFramer framer;
    // The first byte cuts the stream into pieces of its size, as the network might.
    const std::size_t piece = size > 0 ? std::size_t(data[0] % 16) + 1 : 1;
    std::span<const std::uint8_t> rest(data, size);
    while (!rest.empty()) {
        std::span<const std::uint8_t> chunk = rest.first(std::min(piece, rest.size()));
        rest = rest.subspan(chunk.size());
        while (!chunk.empty()) {
            const std::size_t taken = framer.feed(chunk);
            FUZZ_CHECK(taken <= chunk.size());
            chunk = chunk.subspan(taken);
            if (framer.state() == ModbusFramer::State::Broken) {
                return 0;
            }
            if (framer.state() == ModbusFramer::State::Waiting) {
                FUZZ_CHECK(chunk.empty());
                FUZZ_CHECK(framer.pending() < ModbusFramer::MaxRequest);
                continue;
            }
            const auto request = framer.request();
            FUZZ_CHECK(request.size() > ModbusFramer::HeaderSize);
            FUZZ_CHECK(request.size() <= ModbusFramer::MaxRequest);
            FUZZ_CHECK(framer.pdu().size() == request.size() - ModbusFramer::HeaderSize);
            const ModbusAnswer answer = AnswerModbus(framer.unit(), framer.pdu(), mirror, 5000);
            const std::uint8_t function = framer.pdu()[0];
            if (answer.outcome == ModbusOutcome::Answered) {
                FUZZ_CHECK(function == 3 || function == 4);
                FUZZ_CHECK(!answer.values.empty() && answer.values.size() <= 125);
                const std::size_t end = std::size_t(answer.start) + answer.values.size();
                FUZZ_CHECK(function == 3 ? end <= 0x0A22 : end <= MirrorBlock::Size);
            } else {
                FUZZ_CHECK(answer.values.empty());
                FUZZ_CHECK(function == 3 || function == 4 ||
                           answer.outcome == ModbusOutcome::IllegalFunction);
            }
            framer.next();
        }
    }
    return 0;
}
