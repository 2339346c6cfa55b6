/*
 * Opens a line and lists ports for the operator, turning a failure into a message at the prompt.
 * It also replaces device names by the symbolic links that lead to them. Links and ports are
 * matched by the path both resolve to, so different names of one device meet.
 */
#include "bus/SerialPorts.h"

#include "bus/SerialLine.h"
#include "core/Prompt.h"
#include "core/Reason.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>

const QStringList &SpeedList()
{
    static const QStringList speeds{"2400", "9600", "19200", "38400", "57600", "115200"};
    return speeds;
}

qint32 BaudOfText(const QString &text)
{
    bool ok = false;
    const qint32 baud = text.toInt(&ok, 10);
    // Text that is no number gives 9600; a number is not checked against SpeedList().
    return ok ? baud : 9600;
}

bool SerialLine::listPorts(QStringList &names) const
{
    return platform::SystemSerialPorts(names);
}

void ListSerialPorts(const SerialLine &line, QStringList &ports, Prompt &prompt)
{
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
    // A connection under way is no failure yet: how it ends is the line's to say.
    if (line.open(portText, BaudOfText(baudText)) && (line.isOpen() || line.opening())) {
        return true;
    }
    // Closes before the reason is read, so a line's error text has to outlive its close().
    line.close();
    const QString why =
        line.portMissing() ? QStringLiteral("el puerto no existe") : line.errorText();
    prompt.showError(WithReason(QStringLiteral("Error al abrir el puerto: ") + portText, why));
    return false;
}

QStringList WithStableNames(const QStringList &ports, const QString &folder)
{
    // Device (as the system resolves it) -> the stable names leading to it, sorted.
    QMap<QString, QStringList> names;
    const QDir dir(folder);
    // QDir::System is needed for links to device nodes, which QDir::Files alone leaves out.
    for (const QFileInfo &link : dir.entryInfoList(QDir::System | QDir::Files, QDir::Name)) {
        if (!link.isSymLink()) {
            continue;
        }
        const QString device = link.canonicalFilePath();
        if (!device.isEmpty()) {
            names[device].append(dir.absoluteFilePath(link.fileName()));
        }
    }
    QStringList list;
    for (const QString &port : ports) {
        const QString device = QFileInfo(port).canonicalFilePath();
        const auto found = names.find(device.isEmpty() ? port : device);
        if (found == names.end()) {
            list.append(port);
        } else {
            list.append(*found);
            // Taken out once used: a second port resolving to the same device keeps its own name,
            // and what remains are the links no port claimed.
            names.erase(found);
        }
    }
    QStringList rest;
    for (const QStringList &links : std::as_const(names)) {
        rest.append(links);
    }
    // The map runs in order of device, so the links left over are sorted again by name.
    rest.sort();
    return list + rest;
}

QString DeviceOfStableName(const QString &port)
{
    const QFileInfo info(port);
    // Only the last folder name counts, whatever its parent.
    if (!info.isSymLink() || info.dir().dirName() != QLatin1String("by-id")) {
        return {};
    }
    return info.canonicalFilePath();
}
