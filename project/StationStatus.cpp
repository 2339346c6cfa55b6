#include "project/StationStatus.h"

#include "project/Station.h"

#include <QDateTime>

namespace {

// Tenths of a second, the nearest, with a decimal comma as the operator's texts write numbers.
qint64 tenths(qint64 ms)
{
    return (ms + 50) / 100;
}

QString seconds(qint64 ms)
{
    return QStringLiteral("%1,%2").arg(tenths(ms) / 10).arg(tenths(ms) % 10);
}

QString millis(double ms)
{
    return QString::number(ms, 'f', ms < 10 ? 1 : 0).replace(u'.', u',');
}

} // namespace

QString CycleText(qint64 cycleMs, int tsMs, bool *tooLong)
{
    // Judged as shown: "Ciclo 1,0 s" is never a warning against "Ts 1 s".
    const bool longer = tenths(cycleMs) * 100 > tsMs;
    if (tooLong) {
        *tooLong = cycleMs >= 0 && longer;
    }
    if (cycleMs < 0) {
        return {};
    }
    const QString text = QStringLiteral("Ciclo ") + seconds(cycleMs) + QStringLiteral(" s");
    if (!longer) {
        return text;
    }
    // Ts is whole seconds; a test's shortened period may not be.
    const QString ts = tsMs % 1000 == 0 ? QString::number(tsMs / 1000) : seconds(tsMs);
    return text + QStringLiteral(" > Ts ") + ts + QStringLiteral(" s");
}

QString LinkDetailsText(int address, const ControllerHealth &h)
{
    QString text = QStringLiteral("Dirección %1\nRespOk: %2  ErrLRC: %3  DataInvalid: %4  "
                                  "TimeOut: %5\n")
                       .arg(address)
                       .arg(h.RxOk)
                       .arg(h.ErrLRC)
                       .arg(h.DataInvalid)
                       .arg(h.TimeOut);
    text += h.lastGoodMs > 0 ? QStringLiteral("Última respuesta buena: ") +
                                   QDateTime::fromMSecsSinceEpoch(h.lastGoodMs)
                                       .toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"))
                             : QStringLiteral("Sin respuesta buena");
    if (h.answerMeasured()) {
        text += QStringLiteral("\nTiempo de respuesta: último %1 ms, medio %2 ms, máximo %3 ms")
                    .arg(h.answerLastMs)
                    .arg(millis(h.answerMeanMs()))
                    .arg(h.answerMaxMs);
    }
    return text;
}

StationStatus StatusOf(const Station &station)
{
    StationStatus s;
    const Acquisition &acq = station.acquisition();
    const AcquisitionValues &settings = acq.settings();
    const QString &port = settings.Port;
    if (station.line().isOpen()) {
        s.port = QStringLiteral("Conectado: ") + port + QStringLiteral("  ") + settings.Baud +
                 QStringLiteral(" [Baudios]");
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
    const LinkHealth &health = station.linkHealth();
    s.cycle = CycleText(health.cycleMs(), acq.TimerTs().interval(), &s.cycleTooLong);
    if (health.lastFoundAfterScan() >= 0) {
        s.notice = FoundAfterScanText(health.lastFoundAfterScan());
    }
    for (const int a : station.controllerAddresses()) {
        s.controllers.append({a, station.table()[a].Connect});
    }
    return s;
}
