#pragma once

#include "core/ControllerTable.h"

#include <QList>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

/// What a Modbus TCP client may read of one controller: the last value each register answered
/// with, whether the station lists and reaches it now, and when it last answered.
struct MirrorEntry
{
    bool listed = false;
    bool connected = false;
    std::array<std::optional<qint16>, RegisterCount> values{};
    /// The last good reply of the controller, on the mirror's clock; -1 before one.
    qint64 answeredAtMs = -1;
};

/// The controllers as the station last read them, kept apart from the table: a failed attempt
/// writes NoValue there, while a client is owed the last value that was read.
class ModbusMirror
{
public:
    /// Every register of the table that holds a reading becomes its entry's last value; 0A21,
    /// which the station never reads, is never one.
    void takeReadings(const ControllerTable &table);
    /// The controller at `address` gave a good reply at `nowMs`.
    void answered(int address, qint64 nowMs);
    /// The station's list (its controller windows) and each listed controller's Connect flag.
    void setListed(const QList<int> &addresses, const ControllerTable &table);
    /// Another project is current: nothing read before it is this project's controller.
    void clearReadings();

    [[nodiscard]] const MirrorEntry &operator[](int address) const { return m_entries[address]; }

private:
    std::array<MirrorEntry, ControllerCount> m_entries{};
};

/// The register address of register position 0..6 over Modbus TCP: its code read as hex
/// ("0A10" is 0x0A10).
[[nodiscard]] quint16 MirrorRegisterAddress(int position);
/// The register position of a Modbus register address, or -1.
[[nodiscard]] int MirrorRegisterPosition(quint16 address);

/// The station's block of input registers (function 4): one field per controller in four
/// arrays, so one request of BlockSize registers reads every controller.
namespace MirrorBlock {
inline constexpr quint16 TemperatureAt = 0;
inline constexpr quint16 SetPoint1At = 40;
inline constexpr quint16 AgeAt = 80;
/// Bit (address % 16) of register ConnectedAt + address / 16.
inline constexpr quint16 ConnectedAt = 120;
inline constexpr quint16 Size = 123;
/// A temperature or set-point with no reading to give.
inline constexpr quint16 NoReading = 0x8000;
/// The age of a controller that has never answered; ages above it read as NeverAnswered - 1.
inline constexpr quint16 NeverAnswered = 0xFFFF;
} // namespace MirrorBlock

/// The whole block as it stands at `nowMs`.
[[nodiscard]] std::array<quint16, MirrorBlock::Size> BuildBlock(const ModbusMirror &mirror,
                                                                qint64 nowMs);

/// How a request was answered, as the metrics count it.
enum class ModbusOutcome {
    Answered,
    IllegalFunction, // 0x01
    IllegalAddress,  // 0x02
    IllegalValue,    // 0x03
    PathUnavailable, // 0x0A
    TargetFailed,    // 0x0B
};
inline constexpr int ModbusOutcomeCount = 6;
/// The metric's label of `outcome`: "answered", "illegal_function", …
[[nodiscard]] const char *OutcomeLabel(ModbusOutcome outcome);
/// The exception code an outcome answers with; 0 for Answered.
[[nodiscard]] quint8 ExceptionCode(ModbusOutcome outcome);

/// The answer to one request: registers from `start`, or an exception.
struct ModbusAnswer
{
    ModbusOutcome outcome = ModbusOutcome::Answered;
    quint16 start = 0;
    std::vector<quint16> values;
};

/// The answer to the PDU `pdu` (function code and data) sent to unit `unit`, from `mirror` at
/// `nowMs`. Only functions 3 and 4 read; everything else is refused as a function this server
/// does not have, so nothing a client sends reaches the line or the station.
[[nodiscard]] ModbusAnswer AnswerModbus(quint8 unit, std::span<const std::uint8_t> pdu,
                                        const ModbusMirror &mirror, qint64 nowMs);
