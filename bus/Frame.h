#pragma once

#include "core/ControllerTable.h"

#include <QByteArray>
#include <QByteArrayView>

/// Modbus ASCII function codes the system uses.
inline constexpr int ReadRegisters = 3;
inline constexpr int WriteRegister = 6;

/// The 17-character request ":" AA FF RRRR DDDD LL CR LF, upper-case.
[[nodiscard]] QByteArray BuildRequest(int address, int function, qint16 data, QStringView code);

/// Characters of the full reply a controller gives to a request of `function` with `data` (for
/// function 3, the count of registers), both delimiters included; 0 when it cannot be told.
[[nodiscard]] qsizetype ReplySize(int function, qint16 data);

/// Two's complement of the byte sum of `hexText` read as hex pairs, as two upper-case digits.
[[nodiscard]] QByteArray ComputeLRC(QByteArrayView hexText);

/// How a reply body fared in the checks.
enum class ReplyCheck {
    Valid,         // values stored
    WrongLRC,      // counted as ErrLRC, nothing else examined
    Invalid,       // right LRC, content rejected: counted as DataInvalid
    OtherFunction, // right LRC, neither 3 nor 6 (exception replies among them): no counter
};

/// Checks one reply body (between ":" and CR LF, any case) to the request for `lastCodeSent`
/// at `requestAddress`, and stores its values into `table` when it passes.
[[nodiscard]] ReplyCheck CheckReply(QByteArrayView body, int requestAddress,
                                    const QString &lastCodeSent, ControllerTable &table);

/// The controller that sent a reply body (between ":" and CR LF, any case): its address when the
/// check digits are right and the address is a bus address, else -1.
[[nodiscard]] int AnsweringAddress(QByteArrayView body);

/// Stores the registers of a function-3 reply body (upper-case, without its LRC) into the entry of
/// `address`, starting at the position of `lastCodeSent`. True when at least one value was stored.
[[nodiscard]] bool DecodeReadReply(int address, QByteArrayView body, const QString &lastCodeSent,
                                   ControllerTable &table);

/// Stores the value a function-6 reply echoes, when it echoes `lastCodeSent`.
[[nodiscard]] bool DecodeWriteReply(int address, QByteArrayView body, const QString &lastCodeSent,
                                    ControllerTable &table);

/// Reads `text` as an unsigned hexadecimal number; -1 when empty or not hexadecimal.
[[nodiscard]] int ParseHex(QByteArrayView text);
