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
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (!m_enabled) {
            return i;
        }
        const char c = bytes[i];
        if (c == ':') {
            // A new start restarts the packet: a reply cut short by noise is not glued to the next.
            m_packet = ":";
            m_collecting = true;
            continue;
        }
        if (!m_collecting) {
            continue;
        }
        m_packet.append(c);
        if (m_packet.endsWith("\r\n")) {
            const QByteArray packet = m_packet;
            reset();
            m_enabled = false;
            onPacket(packet);
        } else if (m_packet.size() > MaxPacketSize) {
            reset();
        }
    }
    return bytes.size();
}
