#include "bus/Frame.h"

#include <QVarLengthArray>

#include <algorithm>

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

namespace {

constexpr char UpperHex[] = "0123456789ABCDEF";

quint8 lrcOf(QByteArrayView hexText)
{
    quint8 sum = 0;
    for (qsizetype i = 0; i < hexText.size(); i += 2) {
        const int pair = ParseHex(sub(hexText, i, 2));
        sum = quint8(sum + (pair < 0 ? 0 : pair));
    }
    return quint8(256 - sum);
}

char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// The body's last two characters, in any case, are the check digits of the rest. Run on every
// reply, twice: nothing is copied.
bool checkDigitsMatch(QByteArrayView body)
{
    if (body.size() < 2) {
        return false;
    }
    const quint8 lrc = lrcOf(body.chopped(2));
    return upperAscii(body[body.size() - 2]) == UpperHex[lrc >> 4] &&
           upperAscii(body[body.size() - 1]) == UpperHex[lrc & 0xF];
}

// A request is put together here and handed over as one byte array: appending to the array
// itself costs a call a character.
using FrameText = QVarLengthArray<char, 32>;

// `value` in upper-case hex, at least `digits` digits.
void appendHex(FrameText &out, quint32 value, int digits)
{
    char text[8];
    int n = 0;
    do {
        text[n++] = UpperHex[value & 0xF];
        value >>= 4;
    } while (value != 0);
    for (int i = n; i < digits; ++i) {
        out.append('0');
    }
    while (n > 0) {
        out.append(text[--n]);
    }
}

void appendText(FrameText &out, QByteArrayView text)
{
    out.append(text.data(), text.size());
}

// Never negative on the bus; a negative number keeps the text it always had.
void appendField(FrameText &out, int value)
{
    if (value >= 0) {
        appendHex(out, quint32(value), 2);
    } else {
        appendText(out, QByteArray::number(value, 16).rightJustified(2, '0').toUpper());
    }
}

} // namespace

QByteArray ComputeLRC(QByteArrayView hexText)
{
    const quint8 lrc = lrcOf(hexText);
    const char digits[2] = {UpperHex[lrc >> 4], UpperHex[lrc & 0xF]};
    return QByteArray(digits, 2);
}

// Built for every request: in one buffer, without the temporaries of a chain of texts.
QByteArray BuildRequest(int address, int function, qint16 data, QStringView code)
{
    FrameText frame;
    frame.append(':');
    appendField(frame, address);
    appendField(frame, function);
    // Upper-cased before the LRC is taken so the check digits match what the controller sums.
    if (std::all_of(code.begin(), code.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        for (const QChar c : code) {
            frame.append(upperAscii(char(c.unicode())));
        }
    } else {
        appendText(frame, code.toLatin1().toUpper());
    }
    // Sign-extended and cut to its last four digits: -5 travels as FFFB.
    appendHex(frame, quint16(data), 4);
    const quint8 lrc = lrcOf(QByteArrayView(frame.data(), frame.size()).sliced(1));
    frame.append(UpperHex[lrc >> 4]);
    frame.append(UpperHex[lrc & 0xF]);
    appendText(frame, "\r\n");
    return QByteArray(frame.data(), frame.size());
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

int AnsweringAddress(QByteArrayView body)
{
    if (body.size() < 4 || !checkDigitsMatch(body)) {
        return -1;
    }
    const int address = ParseHex(chars(body, 1, 2));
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
    if (!checkDigitsMatch(rawBody)) {
        return ReplyCheck::WrongLRC;
    }
    const QByteArray body = rawBody.toByteArray().toUpper();
    const QByteArrayView checked = QByteArrayView(body).chopped(2);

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
