#include "bus/PacketDetector.h"

void PacketDetector::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled) {
        reset();
    }
}

void PacketDetector::reset()
{
    m_collecting = false;
    m_packet.clear();
}

qsizetype PacketDetector::feed(QByteArrayView bytes,
                               const std::function<void(const QByteArray &)> &onPacket)
{
    // Every byte of every reply passes here: the text between the delimiters is taken a run at a
    // time.
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        if (!m_enabled) {
            return i;
        }
        if (!m_collecting) {
            const qsizetype start = bytes.indexOf(':', i);
            if (start < 0) {
                return size;
            }
            i = start;
        }
        if (bytes[i] == ':') {
            // A new start restarts the packet: a reply cut short by noise is not glued to the next.
            m_packet.resize(0);
            m_packet.append(':');
            m_collecting = true;
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < size && bytes[end] != ':' && bytes[end] != '\n') {
            ++end;
        }
        m_packet.append(bytes.sliced(i, end - i));
        i = end;
        if (m_packet.size() > MaxPacketSize) {
            reset();
            continue;
        }
        if (i < size && bytes[i] == '\n') {
            m_packet.append('\n');
            ++i;
            if (m_packet.size() >= 3 && m_packet.at(m_packet.size() - 2) == '\r') {
                const QByteArray packet = m_packet;
                reset();
                m_enabled = false;
                onPacket(packet);
                continue;
            }
        }
        if (m_packet.size() > MaxPacketSize) {
            reset();
        }
    }
    return size;
}
