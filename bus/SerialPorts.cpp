/*
 * Lists ports and opens the line for the operator, turning a failure into a prompt message whose
 * reason, for an open, comes from the line.
 */
#include "bus/SerialPorts.h"

#include "bus/SerialLine.h"
#include "core/Prompt.h"
#include "core/Reason.h"

const QStringList &SpeedList()
{
    static const QStringList speeds{"2400", "9600", "19200", "38400", "57600", "115200"};
    return speeds;
}

qint32 BaudOfText(const QString &text)
{
    bool ok = false;
    const qint32 baud = text.toInt(&ok, 10);
    return ok ? baud : 9600;
}

bool SerialLine::listPorts(QStringList &names) const
{
    return platform::SystemSerialPorts(names);
}

void ListSerialPorts(const SerialLine &line, QStringList &ports, Prompt &prompt)
{
    // Collected apart, so a listing that fails midway adds nothing to the caller's ports.
    QStringList names;
    if (!line.listPorts(names)) {
        prompt.showError(QStringLiteral("Error al obtener puertos serie."));
        return;
    }
    ports.append(names);
}

bool OpenSerialPort(SerialLine &line, const QString &portText, const QString &baudText,
                    Prompt &prompt)
{
    line.close();
    if (line.open(portText, BaudOfText(baudText)) && line.isOpen()) {
        return true;
    }
    // The reason is read after this close(), so a line must keep errorText() and portMissing()
    // through it, as SerialPortLine does.
    line.close();
    const QString why =
        line.portMissing() ? QStringLiteral("el puerto no existe") : line.errorText();
    prompt.showError(WithReason(QStringLiteral("Error al abrir el puerto: ") + portText, why));
    return false;
}
