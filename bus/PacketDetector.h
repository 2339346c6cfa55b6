#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

/// Finds ":" ... CR LF packets in the received byte stream. Bytes that arrive while it is
/// disabled are dropped, and it disables itself after each packet it hands over.
class PacketDetector
{
public:
    /// Longer than any reply the system accepts; a longer run is noise and is dropped.
    static constexpr qsizetype MaxPacketSize = 512;

    void setEnabled(bool enabled);
    [[nodiscard]] bool isEnabled() const { return m_enabled; }
    /// The start text has been seen and the end text not yet.
    [[nodiscard]] bool collecting() const { return m_collecting; }
    /// Characters of the packet collected so far, its start included.
    [[nodiscard]] qsizetype collected() const { return m_packet.size(); }
    /// Forgets a partly collected packet.
    void reset();

    /// Scans `bytes`; hands each complete packet (both delimiters included) to `onPacket`.
    /// Returns how many bytes it took: it stops where it is disabled (after a packet, unless
    /// `onPacket` enabled it again).
    qsizetype feed(QByteArrayView bytes, const std::function<void(const QByteArray &)> &onPacket);

private:
    bool m_enabled = false;
    bool m_collecting = false;
    QByteArray m_packet;
};
