#pragma once

#include <QColor>

/// Colours are kept as 0x00BBGGRR, red in the low byte, as the settings and project files hold
/// them.
[[nodiscard]] inline QColor colorOfValue(qint32 value)
{
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

[[nodiscard]] inline qint32 valueOfColor(const QColor &color)
{
    return qint32(color.red() | (color.green() << 8) | (color.blue() << 16));
}
