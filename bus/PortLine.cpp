/*
 * Presents the local and the network line as one: calls go to the line m_current points at,
 * signals come from both.
 */
#include "bus/PortLine.h"

#include "bus/PortText.h"

PortLine::PortLine(QObject *parent)
    : SerialLine(parent)
{
    for (SerialLine *line : std::initializer_list<SerialLine *>{&m_serial, &m_network}) {
        connect(line, &SerialLine::opened, this, &SerialLine::opened);
        connect(line, &SerialLine::received, this, &SerialLine::received);
        connect(line, &SerialLine::failed, this, &SerialLine::failed);
        connect(line, &SerialLine::closed, this, &SerialLine::closed);
    }
}

bool PortLine::open(const QString &portText, qint32 baud)
{
    // Runs before m_current moves: afterwards close() would reach the newly chosen line and leave
    // the old one open.
    close();
    m_current = IsNetworkPortText(portText) ? static_cast<SerialLine *>(&m_network) : &m_serial;
    return m_current->open(portText, baud);
}

void PortLine::close()
{
    m_current->close();
}
