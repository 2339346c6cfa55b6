#include "bus/Frame.h"

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Up to `count` characters from index `pos`; empty past the end.
QByteArrayView sub(QByteArrayView text, qsizetype pos, qsizetype count)
{
    if (pos >= text.size()) {
        return {};
    }
    return text.sliced(pos, qMin(count, text.size() - pos));
}

// Characters `from`..`from+count-1`, counted from 1 as the protocol tables do; shorter near the
// end.
QByteArrayView chars(QByteArrayView text, qsizetype from, qsizetype count)
{
    const qsizetype start = from - 1;
    return sub(text, start, count);
}

// A hex field parsed in full, or NoValue: address, function and echoed value have no other
// fallback, and NoValue never matches a real address or function.
int hexOrNoValue(QByteArrayView field)
{
    const int v = ParseHex(field);
    return v < 0 ? NoValue : v;
}

} // namespace

int ParseHex(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 7) {
        return -1;
    }
    int value = 0;
    for (char c : text) {
        const int d = hexDigit(c);
        if (d < 0) {
            return -1;
        }
        value = value * 16 + d;
    }
    return value;
}

QByteArray ComputeLRC(QByteArrayView hexText)
{
    quint8 sum = 0;
    for (qsizetype i = 0; i < hexText.size(); i += 2) {
        const int pair = ParseHex(sub(hexText, i, 2));
        sum = quint8(sum + (pair < 0 ? 0 : pair));
    }
    const quint8 lrc = quint8(256 - sum);
    return QByteArray::number(lrc, 16).rightJustified(2, '0').toUpper();
}

QByteArray BuildRequest(int address, int function, qint16 data, QStringView code)
{
    // Sign-extended and cut to its last four digits: -5 travels as FFFB.
    const QByteArray word =
        QByteArray::number(quint32(qint32(data)), 16).rightJustified(4, '0').right(4);
    QByteArray body = QByteArray::number(address, 16).rightJustified(2, '0') +
                      QByteArray::number(function, 16).rightJustified(2, '0') + code.toLatin1() +
                      word;
    // Upper-cased before the LRC is taken so the check digits match what the controller sums.
    body = body.toUpper();
    return (':' + body + ComputeLRC(body) + "\r\n").toUpper();
}

bool DecodeReadReply(int address, QByteArrayView body, const QString &lastCodeSent,
                     ControllerTable &table)
{
    if (!IsBusAddress(address)) {
        return false;
    }
    const int start = qMax(0, RegisterPosition(lastCodeSent));
    const int byteCount = ParseHex(chars(body, 5, 2));
    if (byteCount < 0) {
        return false;
    }
    const QByteArrayView data = sub(body, 6, body.size());
    if (data.size() / 2 != byteCount || byteCount / 2 > RegisterCount) {
        return false;
    }

    std::array<int, RegisterCount> pending;
    pending.fill(NoValue);
    for (int k = 0; k < byteCount / 2; ++k) {
        const int raw = ParseHex(sub(data, 4 * k, 4));
        if (raw < 0) {
            return false; // a register field that is not hex spoils the whole reply
        }
        if (start + k < RegisterCount) {
            pending[start + k] = qint16(quint16(raw));
        }
    }

    // A value of 16383 cannot be told from no reading, so it is never stored.
    bool stored = false;
    for (int p = 0; p < RegisterCount; ++p) {
        if (pending[p] != NoValue) {
            RegisterField(table[address], p) = qint16(pending[p]);
            stored = true;
        }
    }
    return stored;
}

bool DecodeWriteReply(int address, QByteArrayView body, const QString &lastCodeSent,
                      ControllerTable &table)
{
    if (!IsBusAddress(address)) {
        return false;
    }
    const QByteArrayView echoedCode = chars(body, 5, 4);
    const QByteArrayView echoedField = chars(body, 9, 4);
    // A controller that echoes fewer digits still means the value they spell ("FA" is 250).
    const int raw = ParseHex(echoedField);
    const int echoedValue = raw < 0 ? NoValue : qint16(quint16(raw));
    const int position = RegisterPosition(lastCodeSent);
    if (echoedCode != lastCodeSent.toLatin1() || echoedValue == NoValue || position < 0) {
        return false;
    }
    // Whatever the controller echoes is what it now holds, even if it differs from what was sent.
    RegisterField(table[address], position) = qint16(echoedValue);
    return true;
}

int AnsweringAddress(QByteArrayView rawBody)
{
    const QByteArray body = rawBody.toByteArray().toUpper();
    if (body.size() < 4) {
        return -1;
    }
    const QByteArrayView checked = QByteArrayView(body).chopped(2);
    if (ComputeLRC(checked) != QByteArrayView(body).last(2)) {
        return -1;
    }
    const int address = ParseHex(chars(checked, 1, 2));
    return IsBusAddress(address) ? address : -1;
}

qsizetype ReplySize(int function, qint16 data)
{
    // ":" AA FF, then NN and four digits a register for a read, RRRR DDDD echoed for a write;
    // LL CR LF.
    constexpr qsizetype Framing = 1 + 2 + 2 + 2 + 2;
    if (function == ReadRegisters && data > 0 && data <= 125) {
        return Framing + 2 + 4 * qsizetype(data);
    }
    if (function == WriteRegister) {
        return Framing + 8;
    }
    return 0;
}

ReplyCheck CheckReply(QByteArrayView rawBody, int requestAddress, const QString &lastCodeSent,
                      ControllerTable &table)
{
    const QByteArray body = rawBody.toByteArray().toUpper();
    if (body.size() < 2) {
        return ReplyCheck::WrongLRC;
    }
    const QByteArrayView checked = QByteArrayView(body).chopped(2);
    if (ComputeLRC(checked) != QByteArrayView(body).last(2)) {
        return ReplyCheck::WrongLRC;
    }

    const int address = hexOrNoValue(chars(checked, 1, 2));
    const int function = hexOrNoValue(chars(checked, 3, 2));
    if (function != ReadRegisters && function != WriteRegister) {
        return ReplyCheck::OtherFunction;
    }
    // A reply names its own entry, but one from another address than the request can only be a
    // stray or late answer: storing it would put a value under the wrong register.
    if (!IsBusAddress(address) || address != requestAddress) {
        return ReplyCheck::Invalid;
    }
    const bool valid = function == ReadRegisters
                           ? DecodeReadReply(address, checked, lastCodeSent, table)
                           : DecodeWriteReply(address, checked, lastCodeSent, table);
    return valid ? ReplyCheck::Valid : ReplyCheck::Invalid;
}
