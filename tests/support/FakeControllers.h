#pragma once

#include "FakeLine.h"
#include "bus/Frame.h"

#include <QMap>
#include <QSet>

/// Controllers behind a FakeLine: each present address answers reads and writes of the
/// registers it holds after `delayMs`; a register it does not hold goes unanswered, one it
/// refuses is answered with an exception.
class FakeControllers
{
public:
    int delayMs = 5;
    QMap<int, QMap<QString, int>> registers; // address -> code -> value
    int requests = 0;
    QMap<int, QSet<QString>> refused; // address -> codes answered with exception 04

    void attach(FakeLine &line)
    {
        line.setResponder([this](const QByteArray &request) { return answer(request); });
    }
    void set(int address, const QString &code, int value) { registers[address][code] = value; }
    void forget(int address, const QString &code) { registers[address].remove(code); }
    void refuse(int address, const QString &code) { refused[address].insert(code); }
    void remove(int address) { registers.remove(address); }

    FakeLine::Pieces answer(const QByteArray &request)
    {
        ++requests;
        const int address = ParseHex(request.mid(1, 2));
        const int function = ParseHex(request.mid(3, 2));
        const QString code = QString::fromLatin1(request.mid(5, 4));
        const QByteArray word = request.mid(9, 4);
        if (refused.value(address).contains(code)) {
            const QByteArray body = request.mid(1, 2) + "8" + request.mid(4, 1) + "04";
            return {{delayMs, ':' + body + ComputeLRC(body) + "\r\n"}};
        }
        if (!registers.contains(address) || !registers[address].contains(code)) {
            return {};
        }
        QByteArray body;
        const QByteArray head = request.mid(1, 4);
        if (function == ReadRegisters) {
            const int v = registers[address][code];
            body =
                head + "02" + QByteArray::number(quint16(v), 16).rightJustified(4, '0').toUpper();
        } else {
            registers[address][code] = qint16(quint16(ParseHex(word)));
            body = request.mid(1, 12);
        }
        return {{delayMs, ':' + body + ComputeLRC(body) + "\r\n"}};
    }
};
