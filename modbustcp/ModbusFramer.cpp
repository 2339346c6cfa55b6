/*
 * Collects one request at a time in a fixed buffer, aiming first for the header and then for the
 * total its length gives; leftover bytes wait for next().
 */
#include "modbustcp/ModbusFramer.h"

#include <algorithm>
#include <cstring>

std::size_t ModbusFramer::expected() const
{
    if (m_size < HeaderSize) {
        return HeaderSize;
    }
    const std::size_t length = std::size_t(m_buffer[4]) << 8 | m_buffer[5];
    // The unit is already in the header, so a length of 6 gives 7 - 1 + 6 = 12 bytes.
    return HeaderSize - 1 + length;
}

std::size_t ModbusFramer::feed(std::span<const std::uint8_t> bytes)
{
    std::size_t taken = 0;
    while (m_state == State::Waiting && taken < bytes.size()) {
        const std::size_t want = expected() - m_size;
        const std::size_t n = std::min(want, bytes.size() - taken);
        std::memcpy(m_buffer.data() + m_size, bytes.data() + taken, n);
        m_size += n;
        taken += n;
        // The first copy stops exactly here, so a bad length is refused before it can size a copy
        // past m_buffer.
        if (m_size == HeaderSize) {
            const unsigned protocol = unsigned(m_buffer[2]) << 8 | m_buffer[3];
            const std::size_t length = std::size_t(m_buffer[4]) << 8 | m_buffer[5];
            // The length counts the unit and the function code at least.
            if (protocol != 0 || length < 2 || length > MaxLength) {
                m_state = State::Broken;
                break;
            }
        }
        if (m_size > HeaderSize && m_size == expected()) {
            m_state = State::Complete;
        }
    }
    return taken;
}

void ModbusFramer::next()
{
    // Broken is final: only a Complete request makes way for another.
    if (m_state == State::Complete) {
        m_size = 0;
        m_state = State::Waiting;
    }
}
