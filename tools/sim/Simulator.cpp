#include "tools/sim/Simulator.h"

#include "bus/Frame.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace sim {

namespace {

// Modbus exception codes.
constexpr int IllegalFunction = 0x01;
constexpr int IllegalDataAddress = 0x02;
constexpr int IllegalDataValue = 0x03;
constexpr int DeviceFailure = 0x04;

// The first register a client can write; the ones before it are measurements and limits.
constexpr int FirstWritable = int(Register::SP1);

// Hysteresis range of the device; set-points stay within the controller's own range limits.
constexpr int HysteresisLow = -128;
constexpr int HysteresisHigh = 127;

// Modbus allows up to 125 registers per read; more is a malformed quantity, fewer but past
// the map is an address outside it.
constexpr int MaxReadQuantity = 125;

QByteArray hex2(int v)
{
    return QByteArray::number(v & 0xFF, 16).rightJustified(2, '0').toUpper();
}

QByteArray hex4(int v)
{
    return QByteArray::number(v & 0xFFFF, 16).rightJustified(4, '0').toUpper();
}

QByteArray framed(const QByteArray &checked)
{
    return ':' + checked + ComputeLRC(checked) + "\r\n";
}

bool allHex(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
}

qint16 saturated(double v)
{
    const double r = std::round(v);
    return qint16(std::clamp(r, double(std::numeric_limits<qint16>::min()),
                             double(std::numeric_limits<qint16>::max())));
}

QByteArray exceptionReply(int address, int function, int code)
{
    return framed(hex2(address) + hex2(function | 0x80) + hex2(code));
}

Exchange silent(const QString &why)
{
    return Exchange{{}, why, {}};
}

} // namespace

qint16 distinctValue(int address, int position)
{
    // Temp, TempHi, TempLo, SP1, SP2, Hst1, Hst2: TempLo < SP2 < Temp < SP1 < TempHi.
    static constexpr int Steps[RegisterCount] = {50, 90, 10, 70, 30, 1, 2};
    return qint16(address * 100 + Steps[position]);
}

ControllerSetup distinctSetup(int address)
{
    ControllerSetup s;
    s.temp.start = distinctValue(address, int(Register::Temp));
    s.tempHi = distinctValue(address, int(Register::TempHi));
    s.tempLo = distinctValue(address, int(Register::TempLo));
    s.sp1 = distinctValue(address, int(Register::SP1));
    s.sp2 = distinctValue(address, int(Register::SP2));
    s.hst1 = distinctValue(address, int(Register::Hst1));
    s.hst2 = distinctValue(address, int(Register::Hst2));
    return s;
}

QString faultName(FaultKind kind)
{
    switch (kind) {
    case FaultKind::Silence:
        return QStringLiteral("timeout");
    case FaultKind::BadLrc:
        return QStringLiteral("badlrc");
    case FaultKind::Exception:
        return QStringLiteral("exception");
    case FaultKind::Late:
        return QStringLiteral("late");
    case FaultKind::Split:
        return QStringLiteral("split");
    case FaultKind::Noise:
        return QStringLiteral("noise");
    }
    return {};
}

QString countsText(const SimCounts &counts)
{
    QString text =
        QStringLiteral("requests %1 replies %2").arg(counts.requests).arg(counts.replies);
    for (FaultKind k : {FaultKind::Silence, FaultKind::BadLrc, FaultKind::Exception,
                        FaultKind::Late, FaultKind::Split, FaultKind::Noise}) {
        const auto it = counts.faults.find(k);
        text += QStringLiteral(" %1 %2")
                    .arg(faultName(k))
                    .arg(it == counts.faults.end() ? 0 : it->second);
    }
    return text;
}

Simulator::Simulator(SimConfig config)
    : m_config(std::move(config))
    , m_random(m_config.seed)
{
    for (const auto &[address, setup] : m_config.controllers) {
        Controller c;
        c.setup = setup;
        c.registers = {0, setup.tempHi, setup.tempLo, setup.sp1, setup.sp2, setup.hst1, setup.hst2};
        c.walk = setup.temp.start;
        m_controllers.emplace(address, c);
    }
}

bool Simulator::plays(int address) const
{
    return m_controllers.count(address) != 0;
}

double Simulator::wireUs(qsizetype chars) const
{
    // Start bit, 7 data bits, parity, stop bit.
    return double(chars) * 10.0 * 1e6 / double(m_config.baud);
}

double Simulator::uniform()
{
    // From the raw generator, whose output the standard fixes, so a seed replays anywhere.
    return double(m_random()) / 4294967296.0;
}

Exchange Simulator::answer(QByteArrayView frame, qint64 nowUs)
{
    ++m_counts.requests;
    Exchange exchange = answerFrame(frame, nowUs);
    if (!exchange.pieces.isEmpty()) {
        ++m_counts.replies;
    }
    return exchange;
}

Exchange Simulator::answerFrame(QByteArrayView frame, qint64 nowUs)
{
    if (!frame.startsWith(':') || !frame.endsWith("\r\n")) {
        return silent(QStringLiteral("not a frame"));
    }
    const QByteArray body = frame.sliced(1, frame.size() - 3).toByteArray().toUpper();
    if (body.size() < 6 || body.size() % 2 != 0 || !allHex(body)) {
        return silent(QStringLiteral("malformed"));
    }
    const QByteArrayView checked = QByteArrayView(body).chopped(2);
    // Like a real slave: a frame that fails its check may be meant for anyone, so nobody answers.
    if (ComputeLRC(checked) != QByteArrayView(body).last(2)) {
        return silent(QStringLiteral("wrong LRC"));
    }
    const int address = ParseHex(checked.first(2));
    const int function = ParseHex(checked.sliced(2, 2));
    const QByteArrayView data = checked.sliced(4);
    auto it = m_controllers.find(address);
    if (it == m_controllers.end()) {
        return silent(QStringLiteral("address %1 not played").arg(address));
    }
    if ((function == ReadRegisters || function == WriteRegister) && data.size() != 8) {
        return silent(QStringLiteral("malformed"));
    }

    const FaultRule *fault = pickFault(address);
    if (fault != nullptr) {
        ++m_counts.faults[fault->kind];
    }
    QString note;
    QString written;
    QByteArray reply;
    if (fault != nullptr && fault->kind == FaultKind::Exception) {
        reply = exceptionReply(address, function, DeviceFailure);
        if (function == WriteRegister) {
            written = QStringLiteral("%1 %2 %3 refused (fault)")
                          .arg(address)
                          .arg(QString::fromLatin1(data.first(4)))
                          .arg(qint16(quint16(ParseHex(data.sliced(4, 4)))));
        }
    } else {
        reply = perform(it->second, address, function, data, nowUs, note, written);
    }
    if (fault != nullptr) {
        note += QStringLiteral(" [fault %1]").arg(faultName(fault->kind));
    }
    QList<ReplyPiece> pieces = timed(reply, frame.size(), fault);
    keepInOrder(it->second, pieces, nowUs);
    return Exchange{pieces, note.trimmed(), written};
}

void Simulator::keepInOrder(Controller &c, QList<ReplyPiece> &pieces, qint64 nowUs) const
{
    if (pieces.isEmpty()) {
        return;
    }
    // A controller answers its requests one after the other: a reply still owed (a late one)
    // goes out before the answer to a request that came after it.
    const qint64 firstStartUs =
        nowUs + pieces.first().dueUs - qint64(std::llround(wireUs(pieces.first().bytes.size())));
    const qint64 shift = qMax<qint64>(0, c.busyUntilUs - firstStartUs);
    for (ReplyPiece &piece : pieces) {
        piece.dueUs += shift;
    }
    c.busyUntilUs = nowUs + pieces.last().dueUs;
}

const FaultRule *Simulator::pickFault(int address)
{
    // Every rule sees every request it covers, hit or not, so one rule's hits never shift
    // another's count; the first rule that hits wins.
    const FaultRule *hit = nullptr;
    for (FaultRule &rule : m_config.faults) {
        if (!rule.addresses.isEmpty() && !rule.addresses.contains(address)) {
            continue;
        }
        ++rule.seen;
        bool strikes = false;
        switch (rule.when) {
        case FaultRule::When::Rate:
            strikes = uniform() < rule.rate;
            break;
        case FaultRule::When::Nth:
            strikes = rule.seen == rule.n;
            break;
        case FaultRule::When::Every:
            strikes = (rule.seen - 1) % rule.n == 0;
            break;
        case FaultRule::When::From:
            strikes = rule.seen >= rule.n;
            break;
        case FaultRule::When::Away:
            strikes = (rule.seen - 1) % rule.n >= rule.n - rule.length;
            break;
        }
        if (strikes && hit == nullptr) {
            hit = &rule;
        }
    }
    return hit;
}

qint16 Simulator::temperature(Controller &c, qint64 nowUs)
{
    const TempBehaviour &t = c.setup.temp;
    const double seconds = double(nowUs) / 1e6;
    switch (t.kind) {
    case TempBehaviour::Kind::Constant:
        return saturated(t.start);
    case TempBehaviour::Kind::Ramp:
        return saturated(t.start + t.rate * seconds);
    case TempBehaviour::Kind::Sine:
        return saturated(
            t.start + t.rate * std::sin(2 * std::numbers::pi * seconds / std::max(t.period, 1e-3)));
    case TempBehaviour::Kind::Walk: {
        const int span = int(std::llround(std::abs(t.rate)));
        const int step = span == 0 ? 0 : int(m_random() % quint32(2 * span + 1)) - span;
        c.walk = double(saturated(c.walk + step));
        return saturated(c.walk);
    }
    }
    return saturated(t.start);
}

QByteArray Simulator::perform(Controller &c, int address, int function, QByteArrayView data,
                              qint64 nowUs, QString &note, QString &written)
{
    const QString code = QString::fromLatin1(data.first(4));
    const int position = RegisterPosition(code);
    const int word = ParseHex(data.sliced(4, 4));

    if (function == ReadRegisters) {
        if (word < 1 || word > MaxReadQuantity) {
            note = QStringLiteral("read of %1 registers").arg(word);
            return exceptionReply(address, function, IllegalDataValue);
        }
        // The map is a list, not an address range: "consecutive" means its order.
        if (position < 0 || position + word > RegisterCount) {
            note = QStringLiteral("read past the register map");
            return exceptionReply(address, function, IllegalDataAddress);
        }
        QByteArray checked = hex2(address) + hex2(function) + hex2(2 * word);
        for (int p = position; p < position + word; ++p) {
            const qint16 v = p == int(Register::Temp) ? temperature(c, nowUs) : c.registers[p];
            checked += hex4(v);
        }
        note = QStringLiteral("read %1 x%2").arg(code).arg(word);
        return framed(checked);
    }
    if (function == WriteRegister) {
        const qint16 sent = qint16(quint16(word));
        written = QStringLiteral("%1 %2 %3").arg(address).arg(code).arg(sent);
        if (position < FirstWritable) {
            note = QStringLiteral("write to %1 refused").arg(code);
            written += QStringLiteral(" refused (read-only)");
            return exceptionReply(address, function, IllegalDataAddress);
        }
        // The device keeps its parameters within its own range and refuses anything else.
        const bool setPoint = position == int(Register::SP1) || position == int(Register::SP2);
        const int low = setPoint ? int(c.registers[int(Register::TempLo)]) : HysteresisLow;
        const int high = setPoint ? int(c.registers[int(Register::TempHi)]) : HysteresisHigh;
        if (sent < low || sent > high) {
            note = QStringLiteral("%1 = %2 refused, outside %3..%4")
                       .arg(code)
                       .arg(sent)
                       .arg(low)
                       .arg(high);
            written += QStringLiteral(" refused (outside %1..%2)").arg(low).arg(high);
            return exceptionReply(address, function, IllegalDataValue);
        }
        const qint16 taken = qint16(std::clamp(int(sent) + int(c.setup.echoOffset), low, high));
        c.registers[position] = taken;
        note = QStringLiteral("%1 = %2").arg(code).arg(taken);
        written += QStringLiteral(" taken %1").arg(taken);
        // A controller confirms a write by sending back the request with the value it took.
        return framed(hex2(address) + hex2(function) + data.first(4).toByteArray() + hex4(taken));
    }
    note = QStringLiteral("function %1 unsupported").arg(function);
    return exceptionReply(address, function, IllegalFunction);
}

QList<ReplyPiece> Simulator::timed(const QByteArray &reply, qsizetype requestChars,
                                   const FaultRule *fault)
{
    // A slave starts to answer only once the request is on it in full and it has turned round.
    const double start = wireUs(requestChars) + m_config.turnaroundMs * 1000.0;
    const auto us = [](double v) { return qint64(std::llround(v)); };
    if (fault == nullptr || fault->kind == FaultKind::Exception) {
        return {{us(start + wireUs(reply.size())), reply}};
    }

    switch (fault->kind) {
    case FaultKind::Silence:
        return {};
    case FaultKind::BadLrc: {
        QByteArray bad = reply;
        const qsizetype at = bad.size() - 4; // the two check digits before CR LF
        const int lrc = ParseHex(QByteArrayView(bad).sliced(at, 2));
        bad.replace(at, 2, hex2(lrc + 1));
        return {{us(start + wireUs(bad.size())), bad}};
    }
    case FaultKind::Late:
        return {{us(std::max(start + wireUs(reply.size()), m_config.lateMs * 1000.0)), reply}};
    case FaultKind::Split: {
        QList<ReplyPiece> pieces;
        const int count = int(std::clamp<qsizetype>(m_config.splitPieces, 2, reply.size()));
        qsizetype from = 0;
        for (int k = 1; k <= count; ++k) {
            const qsizetype to = reply.size() * k / count;
            const double due = start + wireUs(to) + (k - 1) * m_config.splitGapMs * 1000.0;
            pieces.append({us(due), reply.sliced(from, to - from)});
            from = to;
        }
        return pieces;
    }
    case FaultKind::Noise: {
        // A stray ':' in it makes the client's framer start a packet the reply's own ':' must
        // restart; a line feed never comes, so the noise cannot end a packet of its own.
        QByteArray noise;
        const int count = 3 + int(m_random() % 6);
        while (noise.size() < count) {
            const char c = char(m_random() % 128);
            if (c != '\n' && c != ':') {
                noise.append(c);
            }
        }
        noise.insert(qsizetype(m_random() % quint32(count)), ':');
        // Right after the request, and the reply waits for the line to be free again.
        const double noiseDue = wireUs(requestChars) + wireUs(noise.size());
        const double replyDue = std::max(start, noiseDue) + wireUs(reply.size());
        return {{us(noiseDue), noise}, {us(replyDue), reply}};
    }
    case FaultKind::Exception:
        break; // answered above: it replaces the content, not the timing
    }
    return {};
}

} // namespace sim
