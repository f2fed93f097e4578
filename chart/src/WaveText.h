#pragma once
// Text helpers of the chart: numbers in the C locale, colour references and DrawText-style
// placement on a QPainter.
#include <QByteArray>
#include <QColor>
#include <QString>

#include "common/BaseTypes.h"

class QPainter;

namespace wave {

// v with exactly decimals digits after the point ("%.*f" in the C locale).
QString FormatFixed(double v, int decimals);
// The opaque colour of a colour reference 0x00BBGGRR.
QColor ColorFromRef(COLORREF colour);
// The colour reference of a colour (alpha dropped).
COLORREF RefFromColor(const QColor& colour);
// Qt alignment and text flags of a DrawText format.
int QtFlagsFromDrawText(unsigned format);
// Draws text into rect as DrawText does with format: alignment, single line, end ellipsis and
// clipping to the rectangle unless WAVE_DT_NOCLIP is given.
void DrawTextInRect(QPainter& painter, const RECT& rect, unsigned format, const QString& text);

// True when format holds exactly one integer conversion (d, i, u, o, x, X) followed by exactly
// one floating conversion (f, F, e, E, g, G, a, A), each with optional flags, width and precision
// but no '*' and no length modifier; "%%" may appear anywhere.
bool IsValueTipFormat(const QByteArray& format);
// The value tip text: format (UTF-8) applied to sampleNumber and value with numbers in the C
// locale; empty for a format that IsValueTipFormat rejects, which never reaches printf.
QString FormatValueTip(const QString& format, int sampleNumber, double value);

} // namespace wave
