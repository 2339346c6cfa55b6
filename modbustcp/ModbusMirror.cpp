#include "modbustcp/ModbusMirror.h"

#include <algorithm>

void ModbusMirror::takeReadings(const ControllerTable &table)
{
    for (int a = 0; a < ControllerCount; ++a) {
        sParm entry = table[a]; // RegisterField hands out a reference
        for (int p = 0; p < RegisterCount; ++p) {
            // Nothing asks a controller for 0A21: the -11 the scan puts in its field is the
            // station's own bound, which a client must not take for the controller's.
            if (p == int(Register::TempLo)) {
                continue;
            }
            const qint16 value = RegisterField(entry, p);
            if (value != NoValue) {
                m_entries[a].values[p] = value;
            }
        }
    }
}

void ModbusMirror::answered(int address, qint64 nowMs)
{
    if (IsBusAddress(address)) {
        m_entries[address].answeredAtMs = nowMs;
    }
}

void ModbusMirror::setListed(const QList<int> &addresses, const ControllerTable &table)
{
    for (int a = 0; a < ControllerCount; ++a) {
        m_entries[a].listed = false;
        m_entries[a].connected = false;
    }
    for (const int a : addresses) {
        if (IsBusAddress(a)) {
            m_entries[a].listed = true;
            m_entries[a].connected = table[a].Connect;
        }
    }
}

void ModbusMirror::clearReadings()
{
    for (MirrorEntry &e : m_entries) {
        e.values = {};
        e.answeredAtMs = -1;
    }
}

quint16 MirrorRegisterAddress(int position)
{
    return quint16(RegisterCodes[position].toUInt(nullptr, 16));
}

int MirrorRegisterPosition(quint16 address)
{
    for (int p = 0; p < RegisterCount; ++p) {
        if (MirrorRegisterAddress(p) == address) {
            return p;
        }
    }
    return -1;
}

std::array<quint16, MirrorBlock::Size> BuildBlock(const ModbusMirror &mirror, qint64 nowMs)
{
    using namespace MirrorBlock;
    std::array<quint16, Size> block{};
    const int temp = int(Register::Temp);
    const int sp1 = int(Register::SP1);
    for (int a = 0; a < ControllerCount; ++a) {
        const MirrorEntry &e = mirror[a];
        // A reading of a controller that is not reached now is not given as if it were current,
        // as function 3 refuses it; its age still tells when it last answered. A Connect flag
        // kept from the settings file says nothing until the controller has answered.
        const bool give = e.listed && e.connected && e.answeredAtMs >= 0;
        block[TemperatureAt + a] = give && e.values[temp] ? quint16(*e.values[temp]) : NoReading;
        block[SetPoint1At + a] = give && e.values[sp1] ? quint16(*e.values[sp1]) : NoReading;
        if (!e.listed || e.answeredAtMs < 0) {
            block[AgeAt + a] = NeverAnswered;
        } else {
            const qint64 age = std::max<qint64>(0, (nowMs - e.answeredAtMs) / 1000);
            block[AgeAt + a] = quint16(std::min<qint64>(age, NeverAnswered - 1));
        }
        if (give) {
            block[ConnectedAt + a / 16] |= quint16(1u << (a % 16));
        }
    }
    return block;
}

const char *OutcomeLabel(ModbusOutcome outcome)
{
    switch (outcome) {
    case ModbusOutcome::Answered:
        return "answered";
    case ModbusOutcome::IllegalFunction:
        return "illegal_function";
    case ModbusOutcome::IllegalAddress:
        return "illegal_address";
    case ModbusOutcome::IllegalValue:
        return "illegal_value";
    case ModbusOutcome::PathUnavailable:
        return "path_unavailable";
    case ModbusOutcome::TargetFailed:
        return "target_failed";
    }
    return "answered";
}

quint8 ExceptionCode(ModbusOutcome outcome)
{
    switch (outcome) {
    case ModbusOutcome::Answered:
        return 0;
    case ModbusOutcome::IllegalFunction:
        return 0x01;
    case ModbusOutcome::IllegalAddress:
        return 0x02;
    case ModbusOutcome::IllegalValue:
        return 0x03;
    case ModbusOutcome::PathUnavailable:
        return 0x0A;
    case ModbusOutcome::TargetFailed:
        return 0x0B;
    }
    return 0;
}

namespace {
// A read request's PDU: function, starting address, quantity; 125 registers fill the largest
// answer.
constexpr std::size_t ReadPduSize = 5;
constexpr quint16 MaxReadQuantity = 125;

ModbusAnswer refused(ModbusOutcome outcome)
{
    return ModbusAnswer{outcome, 0, {}};
}
} // namespace

ModbusAnswer AnswerModbus(quint8 unit, std::span<const std::uint8_t> pdu,
                          const ModbusMirror &mirror, qint64 nowMs)
{
    const quint8 function = pdu.empty() ? 0 : pdu[0];
    if (function != 3 && function != 4) {
        return refused(ModbusOutcome::IllegalFunction);
    }
    // The unit names a controller for function 3 only: the block is the station's.
    if (function == 3 && (!IsBusAddress(unit) || !mirror[unit].listed)) {
        return refused(ModbusOutcome::PathUnavailable);
    }
    if (pdu.size() != ReadPduSize) {
        return refused(ModbusOutcome::IllegalValue);
    }
    const quint16 start = quint16(pdu[1] << 8 | pdu[2]);
    const quint16 quantity = quint16(pdu[3] << 8 | pdu[4]);
    if (quantity < 1 || quantity > MaxReadQuantity) {
        return refused(ModbusOutcome::IllegalValue);
    }
    ModbusAnswer answer{ModbusOutcome::Answered, start, {}};
    if (function == 4) {
        if (int(start) + quantity > MirrorBlock::Size) {
            return refused(ModbusOutcome::IllegalAddress);
        }
        const auto block = BuildBlock(mirror, nowMs);
        answer.values.assign(block.begin() + start, block.begin() + start + quantity);
        return answer;
    }
    const MirrorEntry &entry = mirror[unit];
    answer.values.reserve(quantity);
    bool unread = !entry.connected;
    for (int r = start; r < int(start) + quantity; ++r) {
        const int position = r <= 0xFFFF ? MirrorRegisterPosition(quint16(r)) : -1;
        if (position < 0) {
            return refused(ModbusOutcome::IllegalAddress);
        }
        if (!entry.values[position]) {
            unread = true;
        } else {
            answer.values.push_back(quint16(*entry.values[position]));
        }
    }
    // Every register asked for is one the controller has; what it cannot give is its failure
    // to answer, not the client's.
    if (unread) {
        return refused(ModbusOutcome::TargetFailed);
    }
    return answer;
}
