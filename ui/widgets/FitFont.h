#pragma once

#include <QFont>
#include <QStringList>

/// `font`, narrowed and then made smaller as needed so that each of `lines` fits in `width`
/// pixels on one line. Layouts sized for a narrow system font keep their line breaks where the
/// fonts at hand are wider. Stops at `minPixelSize`.
QFont fontFittingLines(QFont font, const QStringList &lines, qreal width, int minPixelSize = 8);
