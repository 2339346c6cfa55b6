#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

/// Cuts the byte stream of one Modbus TCP client into requests as its bytes arrive, whatever
/// pieces the network delivers them in. Each request is its 7-byte MBAP header (transaction,
/// protocol, length, unit) and a PDU of as many bytes as the length says, less the unit.
///
/// A header that cannot start a request (another protocol than 0, a length under 2 or over
/// the largest PDU's) leaves nothing to resynchronise on: the stream is broken and the
/// client must be closed.
class ModbusFramer
{
public:
    static constexpr std::size_t HeaderSize = 7;
    /// The largest PDU is 253 bytes, so the length field, which counts the unit too, is at
    /// most 254, and a request at most 260 bytes.
    static constexpr std::size_t MaxLength = 254;
    static constexpr std::size_t MaxRequest = HeaderSize - 1 + MaxLength;

    enum class State { Waiting, Complete, Broken };

    /// Takes bytes up to the end of the request under way, no further; how many it took. Once
    /// Complete, takes nothing until next().
    std::size_t feed(std::span<const std::uint8_t> bytes);
    [[nodiscard]] State state() const { return m_state; }
    /// Bytes of an incomplete request held.
    [[nodiscard]] std::size_t pending() const { return m_state == State::Waiting ? m_size : 0; }

    /// The complete request, header included; only while Complete.
    [[nodiscard]] std::span<const std::uint8_t> request() const
    {
        return {m_buffer.data(), m_size};
    }
    [[nodiscard]] std::uint8_t unit() const { return m_buffer[6]; }
    /// The function code and its data.
    [[nodiscard]] std::span<const std::uint8_t> pdu() const
    {
        return {m_buffer.data() + HeaderSize, m_size - HeaderSize};
    }
    /// Forgets the complete request and waits for the next.
    void next();

private:
    [[nodiscard]] std::size_t expected() const;
    std::array<std::uint8_t, MaxRequest> m_buffer{};
    std::size_t m_size = 0;
    State m_state = State::Waiting;
};
