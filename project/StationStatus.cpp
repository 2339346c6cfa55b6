#include "project/StationStatus.h"

#include "project/Station.h"

namespace {
const QString RxOkPrefix = QStringLiteral("RespOk: ");
const QString ErrLrcPrefix = QStringLiteral("ErrLRC: ");
const QString DataInvalidPrefix = QStringLiteral("DataInvalid: ");
const QString TimeOutPrefix = QStringLiteral("TimeOut: ");
} // namespace

QString PortText(PortShown shown, const QString &port, const QString &baud)
{
    switch (shown) {
    case PortShown::Open:
        return QStringLiteral("Conectado: ") + port + QStringLiteral("  ") + baud +
               QStringLiteral(" [Baudios]");
    case PortShown::Lost:
        return QStringLiteral("Error: Puerto ") + port + QStringLiteral(". Desconectado");
    case PortShown::Missing:
        return QStringLiteral("Error: Puerto ") + port + QStringLiteral(". No existe");
    case PortShown::Refused:
        break;
    }
    return QStringLiteral("Error: Puerto ") + port + QStringLiteral(". Abierto por otro programa");
}

QString AlarmText(bool on)
{
    return on ? QStringLiteral("Alarma: Activada") : QStringLiteral("Alarma: Desactivada");
}

QString StateText(bool running, bool scanning)
{
    if (running) {
        return QStringLiteral("Adquiriendo datos ...");
    }
    return scanning ? QStringLiteral("Buscando equipos conectados a la red ...")
                    : QStringLiteral("Adquisición detenida");
}

PossibleStatusTexts PossibleTexts(const QString &port, const QString &baud)
{
    PossibleStatusTexts texts;
    for (PortShown shown :
         {PortShown::Open, PortShown::Lost, PortShown::Missing, PortShown::Refused}) {
        texts.port << PortText(shown, port, baud);
    }
    texts.alarm = {AlarmText(true), AlarmText(false)};
    texts.state = {StateText(false, false), StateText(true, false), StateText(false, true)};
    texts.counterPrefixes = {RxOkPrefix, ErrLrcPrefix, DataInvalidPrefix, TimeOutPrefix};
    return texts;
}

StationStatus StatusOf(const Station &station)
{
    StationStatus s;
    const Acquisition &acq = station.acquisition();
    const AcquisitionValues &settings = acq.settings();
    PortShown shown = PortShown::Refused;
    if (station.line().isOpen()) {
        shown = PortShown::Open;
    } else if (acq.portLost() && acq.running()) {
        shown = PortShown::Lost;
    } else if (station.line().portMissing()) {
        shown = PortShown::Missing;
    }
    s.port = PortText(shown, settings.Port, settings.Baud);
    s.alarm = AlarmText(settings.Alarm);
    s.state = StateText(acq.vrOnOff().Active(), acq.vrScan().Active());
    s.ta = TaText(settings.Periods);
    s.ts = TsText(settings.Periods);
    const LinkState &link = station.link();
    s.rxOk = RxOkPrefix + QString::number(link.RxOk);
    s.errLrc = ErrLrcPrefix + QString::number(link.ErrLRC);
    s.dataInvalid = DataInvalidPrefix + QString::number(link.DataInvalid);
    s.timeOut = TimeOutPrefix + QString::number(link.TimeOut);
    for (const int a : station.controllerAddresses()) {
        s.controllers.append({a, station.table()[a].Connect});
    }
    return s;
}
