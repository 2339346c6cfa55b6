#pragma once

#include <QByteArrayView>
#include <QSerialPort>

namespace platform {
/// Writes what the device of `port`, open, takes of `bytes` at once, past the port's own
/// buffer; how many it took (0 where the system has no such write, or the device would wait),
/// -1 on a failure of the device. The rest goes through the port as usual.
[[nodiscard]] qint64 WriteNow(QSerialPort &port, QByteArrayView bytes);
/// Appends to `bytes` what the device of `port`, open, holds now, past the port's own buffer
/// (which must be empty: the port's notifier is off); false on a failure of the device. Reads
/// nothing where the system has no such read.
[[nodiscard]] bool ReadNow(QSerialPort &port, QByteArray &bytes);
} // namespace platform
