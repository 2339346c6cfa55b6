/*
 * Turns a station's state into the Spanish texts its status panels show. StatusOf reads the
 * acquisition, the line, the link counters and the link health at one moment and passes plain
 * values to the small text functions, which hold no state of their own. PossibleTexts calls the
 * same functions with each state they tell apart, so the texts used for sizing panels follow the
 * wording shown.
 */
#include "project/StationStatus.h"

#include "project/Station.h"

#include <QDateTime>

namespace {
// Shared by StatusOf and PossibleTexts, so a counter's panel is sized for the very prefix it
// shows.
const QString RxOkPrefix = QStringLiteral("RespOk: ");
const QString ErrLrcPrefix = QStringLiteral("ErrLRC: ");
const QString DataInvalidPrefix = QStringLiteral("DataInvalid: ");
const QString TimeOutPrefix = QStringLiteral("TimeOut: ");
} // namespace

QString PortText(PortShown shown, const QString &port, const QString &baud, const QString &refusal)
{
    switch (shown) {
    case PortShown::Open:
        return QStringLiteral("Conectado: ") + port + QStringLiteral("  ") + baud +
               QStringLiteral(" [Baudios]");
    case PortShown::Connecting:
        return QStringLiteral("Conectando: ") + port;
    case PortShown::ServerRefused:
        return QStringLiteral("Error: Puerto ") + port + QStringLiteral(". ") + refusal;
    case PortShown::Lost:
        return QStringLiteral("Error: Puerto ") + port + QStringLiteral(". Desconectado");
    case PortShown::Missing:
        return QStringLiteral("Error: Puerto ") + port + QStringLiteral(". No existe");
    case PortShown::Refused:
        // Leaves the switch for the return below it, which also gives a value outside the
        // enumeration a text.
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
    // ServerRefused is left out of this list because its text needs a refusal, which is added
    // separately below.
    for (PortShown shown : {PortShown::Open, PortShown::Connecting, PortShown::Lost,
                            PortShown::Missing, PortShown::Refused}) {
        texts.port << PortText(shown, port, baud);
    }
    // The one refusal a network line names.
    texts.port << PortText(PortShown::ServerRefused, port, baud,
                           QStringLiteral("El servidor no acepta COM-PORT-CONTROL"));
    texts.alarm = {AlarmText(true), AlarmText(false)};
    // Three texts cover the four combinations, since StateText lets running win over scanning.
    texts.state = {StateText(false, false), StateText(true, false), StateText(false, true)};
    texts.counterPrefixes = {RxOkPrefix, ErrLrcPrefix, DataInvalidPrefix, TimeOutPrefix};
    return texts;
}

namespace {

// Tenths of a second, the nearest, with a decimal comma as the operator's texts write numbers.
qint64 tenths(qint64 ms)
{
    // Adding half a tenth before the division rounds to the nearest: 5349 ms gives 53 and 5350 ms
    // gives 54. This holds for zero and above; CycleText returns before it shows a negative
    // length.
    return (ms + 50) / 100;
}

QString seconds(qint64 ms)
{
    return QStringLiteral("%1,%2").arg(tenths(ms) / 10).arg(tenths(ms) % 10);
}

// The number of decimals is chosen before rounding, so 9.96 gives "10,0" while 12.4 gives "12".
QString millis(double ms)
{
    return QString::number(ms, 'f', ms < 10 ? 1 : 0).replace(u'.', u',');
}

} // namespace

// Against a Ts of 1000 ms, a cycle of 1049 ms rounds to 10 tenths and is no warning, while 1050 ms
// rounds to 11 and gives "Ciclo 1,1 s > Ts 1 s".
QString CycleText(qint64 cycleMs, int tsMs, bool *tooLong)
{
    // Judged as shown: "Ciclo 1,0 s" is never a warning against "Ts 1 s".
    const bool longer = tenths(cycleMs) * 100 > tsMs;
    // Set before the early return below, so the caller's flag is also cleared when no cycle has
    // been measured.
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
    // A time of 0 stands for no good answer yet; formatting it would show a date in 1970.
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

// The station must be attached because acquisition() dereferences a pointer that is null until
// attach() has run.
StationStatus StatusOf(const Station &station)
{
    StationStatus s;
    const Acquisition &acq = station.acquisition();
    const AcquisitionValues &settings = acq.settings();
    const SerialLine &line = station.line();
    // Refused is what remains when none of the tests below explains why the line is closed.
    PortShown shown = PortShown::Refused;
    if (line.isOpen()) {
        shown = PortShown::Open;
    } else if (!line.refusal().isEmpty()) {
        shown = PortShown::ServerRefused;
    } else if (line.opening() && !(acq.portLost() && acq.running())) {
        // While the acquisition runs with its port lost, attempts to open it again keep showing
        // the loss, so the panel does not switch to "Conectando".
        shown = PortShown::Connecting;
    } else if (acq.portLost() && acq.running()) {
        // Tested before portMissing(), so a port that vanishes during a run reads "Desconectado"
        // and not "No existe".
        shown = PortShown::Lost;
    } else if (line.portMissing()) {
        shown = PortShown::Missing;
    }
    s.port = PortText(shown, settings.Port, settings.Baud, line.refusal());
    s.alarm = AlarmText(settings.Alarm);
    s.state = StateText(acq.vrOnOff().Active(), acq.vrScan().Active());
    s.ta = TaText(settings.Periods);
    s.ts = TsText(settings.Periods);
    const LinkState &link = station.link();
    s.rxOk = RxOkPrefix + QString::number(link.RxOk);
    s.errLrc = ErrLrcPrefix + QString::number(link.ErrLRC);
    s.dataInvalid = DataInvalidPrefix + QString::number(link.DataInvalid);
    s.timeOut = TimeOutPrefix + QString::number(link.TimeOut);
    const LinkHealth &health = station.linkHealth();
    // Fills both the text and its warning flag from one call, so the two cannot disagree.
    s.cycle = CycleText(health.cycleMs(), acq.TimerTs().interval(), &s.cycleTooLong);
    // A negative value means that no such controller has answered; the notice then stays empty.
    if (health.lastFoundAfterScan() >= 0) {
        s.notice = FoundAfterScanText(health.lastFoundAfterScan());
    }
    for (const int a : station.controllerAddresses()) {
        s.controllers.append({a, station.table()[a].Connect});
    }
    return s;
}
