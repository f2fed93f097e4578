/*
 * Turns numbers, colours and DrawText-style formats into their Qt counterparts and checks printf
 * patterns before they are used. DrawTextInRect shortens the text, narrows the painter's clip and
 * places the text with the flags from QtFlagsFromDrawText. FormatValueTip converts its pattern to
 * UTF-8 and lets IsValueTipFormat walk those bytes through ReadConversion; only an accepted
 * pattern goes on to the formatting call.
 */
#include "WaveText.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <charconv>
#include <cstring>

#include "chart/WaveTypes.h"
#include "common/Strings.h"

namespace wave {

QString FormatFixed(double v, int decimals) {
    // 309 integer digits, a sign, a point and at most 100 decimals fit.
    char text[512];
    // A negative count of decimals acts as 0, so 2.7 with -3 decimals comes out as "3".
    const int precision = std::clamp(decimals, 0, 100);
    const auto result = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, precision);
    if (result.ec != std::errc()) {
        return QString();
    }
    return QString::fromLatin1(text, int(result.ptr - text));
}

QColor ColorFromRef(COLORREF colour) {
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

COLORREF RefFromColor(const QColor& colour) {
    return RGB(BYTE(colour.red()), BYTE(colour.green()), BYTE(colour.blue()));
}

int QtFlagsFromDrawText(unsigned format) {
    int flags = 0;
    // Centre wins when the centre and right bits are both set; further down, bottom wins over
    // vertical centre in the same way.
    if (format & WAVE_DT_CENTER) {
        flags |= Qt::AlignHCenter;
    } else if (format & WAVE_DT_RIGHT) {
        flags |= Qt::AlignRight;
    } else {
        flags |= Qt::AlignLeft;
    }
    const bool single = (format & WAVE_DT_SINGLELINE) != 0;
    // Vertical placement only applies to single lines; multi-line text starts at the top.
    if (single && (format & WAVE_DT_BOTTOM)) {
        flags |= Qt::AlignBottom;
    } else if (single && (format & WAVE_DT_VCENTER)) {
        flags |= Qt::AlignVCenter;
    } else {
        flags |= Qt::AlignTop;
    }
    if (single) {
        flags |= Qt::TextSingleLine;
    } else if (format & WAVE_DT_WORDBREAK) {
        flags |= Qt::TextWordWrap;
    }
    return flags;
}

void DrawTextInRect(QPainter& painter, const RECT& rect, unsigned format, const QString& text) {
    const QRect box(rect.left, rect.top, rect.Width(), rect.Height());
    QString shown = text;
    if ((format & WAVE_DT_END_ELLIPSIS) && (format & WAVE_DT_SINGLELINE)) {
        shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, box.width()));
    }
    if (shown.isEmpty()) {
        return;
    }
    const bool clip = (format & WAVE_DT_NOCLIP) == 0;
    if (clip) {
        // Intersecting keeps the caller's own clip in force, and save with restore keeps the box
        // from limiting later drawing.
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
    }
    painter.drawText(box, QtFlagsFromDrawText(format), shown);
    if (clip) {
        painter.restore();
    }
}

namespace {

// Reads one conversion at format[i] (just after a '%'); returns its conversion character and moves
// i past it, or 0 for '*', a length modifier or anything printf would read differently.
char ReadConversion(const QByteArray& format, int& i) {
    const int n = format.size();
    // strchr also matches the terminating zero of its string, so a zero byte in the format would
    // pass for a flag without the last test.
    while (i < n && std::strchr("-+ #0", format[i]) && format[i] != '\0') {
        ++i;
    }
    while (i < n && format[i] >= '0' && format[i] <= '9') {
        ++i;
    }
    if (i < n && format[i] == '.') {
        ++i;
        while (i < n && format[i] >= '0' && format[i] <= '9') {
            ++i;
        }
    }
    if (i >= n) {
        return 0;
    }
    // The character is returned unjudged: for "%ld" it is 'l', which IsValueTipFormat turns down
    // because it is in neither kind string.
    return format[i++];
}

} // namespace

bool IsValueTipFormat(const QByteArray& format) {
    static const char* const kKinds[2] = {"diuoxX", "fFeEgGaA"};
    int seen = 0;
    for (int i = 0; i < format.size();) {
        if (format[i++] != '%') {
            continue;
        }
        if (i < format.size() && format[i] == '%') {
            ++i;
            continue;
        }
        const char conversion = ReadConversion(format, i);
        // The kinds are matched in order, because the arguments follow as an int and then a
        // double: "%d: %.2f" passes, "%.2f: %d" fails at its first conversion. A zero is tested
        // before strchr, which would find it as the terminator.
        if (seen >= 2 || conversion == 0 || !std::strchr(kKinds[seen], conversion)) {
            return false;
        }
        ++seen;
    }
    return seen == 2;
}

QString FormatValueTip(const QString& format, int sampleNumber, double value) {
    const QByteArray utf8 = format.toUtf8();
    if (!IsValueTipFormat(utf8)) {
        return QString();
    }
    CBaseStringA text;
    text.Format(utf8.constData(), sampleNumber, value);
    return QString::fromUtf8(text.GetString(), text.GetLength());
}

} // namespace wave
