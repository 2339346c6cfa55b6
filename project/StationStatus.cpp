#include "project/StationStatus.h"

#include "project/Station.h"

StationStatus StatusOf(const Station &station)
{
    StationStatus s;
    const Acquisition &acq = station.acquisition();
    const AcquisitionValues &settings = acq.settings();
    const QString &port = settings.Port;
    const SerialLine &line = station.line();
    if (line.isOpen()) {
        s.port = QStringLiteral("Conectado: ") + port + QStringLiteral("  ") + settings.Baud +
                 QStringLiteral(" [Baudios]");
    } else if (!line.refusal().isEmpty()) {
        s.port = QStringLiteral("Error: Puerto ") + port + QStringLiteral(". ") + line.refusal();
    } else if (line.opening() && !(acq.portLost() && acq.running())) {
        s.port = QStringLiteral("Conectando: ") + port;
    } else if (acq.portLost() && acq.running()) {
        s.port = QStringLiteral("Error: Puerto ") + port + QStringLiteral(". Desconectado");
    } else if (station.line().portMissing()) {
        s.port = QStringLiteral("Error: Puerto ") + port + QStringLiteral(". No existe");
    } else {
        s.port =
            QStringLiteral("Error: Puerto ") + port + QStringLiteral(". Abierto por otro programa");
    }
    s.alarm =
        settings.Alarm ? QStringLiteral("Alarma: Activada") : QStringLiteral("Alarma: Desactivada");
    if (!acq.vrOnOff().Active() && !acq.vrScan().Active()) {
        s.state = QStringLiteral("Adquisición detenida");
    } else if (acq.vrOnOff().Active()) {
        s.state = QStringLiteral("Adquiriendo datos ...");
    } else {
        s.state = QStringLiteral("Buscando equipos conectados a la red ...");
    }
    s.ta = TaText(settings.Periods);
    s.ts = TsText(settings.Periods);
    const LinkState &link = station.link();
    s.rxOk = QStringLiteral("RespOk: ") + QString::number(link.RxOk);
    s.errLrc = QStringLiteral("ErrLRC: ") + QString::number(link.ErrLRC);
    s.dataInvalid = QStringLiteral("DataInvalid: ") + QString::number(link.DataInvalid);
    s.timeOut = QStringLiteral("TimeOut: ") + QString::number(link.TimeOut);
    for (const int a : station.controllerAddresses()) {
        s.controllers.append({a, station.table()[a].Connect});
    }
    return s;
}
