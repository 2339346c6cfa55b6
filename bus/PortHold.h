#pragma once

#include <QSerialPort>
#include <QString>

// What a run that is killed while it holds the port leaves on the device, undone so that the
// next run can open it.
namespace platform {
/// Gives up the exclusive hold `port`, open, keeps on its device. A killed run never releases
/// it, and the device then refuses every other opener for as long as something holds its other
/// end (a simulator, socat). The port's lock file still keeps other programs off a held port.
void ShareOpenDevice(QSerialPort &port);
/// Changes one terminal flag of `device` that opening a port sets again. A killed run leaves the
/// device's flags exactly as an open sets them, and on a pseudo-terminal, which keeps 8 bits
/// without parity whatever is asked, a setting that changes nothing is refused ("Invalid
/// argument"). False when the device cannot be opened here.
[[nodiscard]] bool UnsettleDevice(const QString &device);
} // namespace platform
