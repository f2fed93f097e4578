// The drawing exports: text, bitmaps in placement modes, constant opacity, fills and outlines.
#include <QGuiApplication>
#include <algorithm>
#include <cmath>

#include "BitmapObject.h"
#include "GraphicsObjects.h"
#include "Paint.h"

namespace {

// Draws text, bitmaps and shapes onto a graphics object through the painter that
// imaging::ActivePainter yields for it. The two bitmap calls go through PrepareBitmapDraw first,
// which rejects unusable arguments and fills in the boxes; placement code then works out a target
// and a source rectangle and hands both to imaging::DrawPart. The drawing exports return nothing:
// null graphics or shape arguments end the call quietly, while some other bad values are recorded
// in the status of the graphics object. Changes to pen, brush, font, clip and opacity are
// bracketed by save and restore, so the caller's painter settings survive.
struct Box {
    int x, y, w, h;
};

// Right and bottom are exclusive edges, so left 10 and right 15 give a width of 5. Reversed edges
// give a negative size, which is kept as it is for callers to test.
Box BoxOf(const RECT& r) {
    return Box{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

QRectF RectF(int x, int y, int w, int h) {
    return QRectF(x, y, w, h);
}

// Mode 0: a centred part of the source, never larger than the source, stretched over D.
void DrawCentredPart(QPainter& p, const QImage& image, Box d, Box s) {
    // The smaller ratio drops below 1 when the destination is larger than the source, and the
    // quotients below then exceed the source. A 100x100 source over 200x200 gives f = 0.5 and a
    // quotient of 200, which the min caps at 100, so the whole source is used.
    const double f = std::min(double(s.w) / d.w, double(s.h) / d.h);
    const int cw = int(std::min<double>(s.w, std::trunc(s.w / f)));
    const int ch = int(std::min<double>(s.h, std::trunc(s.h / f)));
    imaging::DrawPart(p, RectF(d.x, d.y, d.w, d.h), image,
                      RectF(s.x + (s.w - cw) / 2, s.y + (s.h - ch) / 2, cw, ch));
}

// Mode 1: the whole source, keeping its shape, as large as D allows and centred in it.
void DrawFitted(QPainter& p, const QImage& image, Box d, Box s) {
    // The larger ratio belongs to the tighter axis, so both results fit. A 200x100 source in a
    // 100x100 box gives f = 2 and a 100x50 picture, placed 25 down from the top of the box.
    const double f = std::max(double(s.w) / d.w, double(s.h) / d.h);
    const int fw = int(std::trunc(s.w / f));
    const int fh = int(std::trunc(s.h / f));
    imaging::DrawPart(p,
                      RectF(d.x + (std::max(fw, d.w) - fw) / 2, d.y + (std::max(fh, d.h) - fh) / 2, fw, fh),
                      image, RectF(s.x, s.y, s.w, s.h));
}

// Mode 2: a grid of tiles from the graphics origin, each showing the whole source.
void DrawTiles(QPainter& p, const QImage& image, Box d, Box s) {
    // Rounded up so that a partial tile closes the row: a width of 250 with a 100 wide source
    // needs 3 columns. The 64-bit arithmetic keeps the sums and tile positions from overflowing
    // int.
    const qint64 columns = (qint64(d.w) + s.w - 1) / s.w;
    const qint64 rows = (qint64(d.h) + s.h - 1) / s.h;
    // Only the tiles that can reach the device are drawn: a huge box must not take forever.
    const QRectF visible =
        p.transform().inverted().mapRect(QRectF(0, 0, p.device()->width(), p.device()->height()));
    // The device area was mapped back through the painter's transform, so these bounds are in the
    // same units as the tiles. The last bounds are exclusive and carry one spare tile: a visible
    // right edge of 640 with 100 wide tiles gives 7 + 1 = 8, then limited by the column count.
    const qint64 firstColumn = std::max<qint64>(0, qint64(std::floor(visible.left() / s.w)));
    const qint64 firstRow = std::max<qint64>(0, qint64(std::floor(visible.top() / s.h)));
    const qint64 lastColumn = std::min<qint64>(columns, qint64(std::ceil(visible.right() / s.w)) + 1);
    const qint64 lastRow = std::min<qint64>(rows, qint64(std::ceil(visible.bottom() / s.h)) + 1);
    for (qint64 i = firstRow; i < lastRow; ++i) {
        for (qint64 j = firstColumn; j < lastColumn; ++j) {
            const qint64 x = j * s.w;
            const qint64 y = i * s.h;
            // Tiles at the right and bottom edges are narrowed to the box, yet still receive the
            // full source rectangle, so they are squeezed and not cut. With a width of 250 and 100
            // wide tiles, the third one is 50 wide.
            const qint64 w = std::min<qint64>(x + s.w, d.w) - x;
            const qint64 h = std::min<qint64>(y + s.h, d.h) - y;
            imaging::DrawPart(p, QRectF(x, y, w, h), image, RectF(s.x, s.y, s.w, s.h));
        }
    }
}

// Mode 3: the source at natural size, centred, measured from the graphics origin.
void DrawNaturalCentred(QPainter& p, const QImage& image, Box d, Box s) {
    // Each axis is settled on its own, and at most one of its two offsets is non-zero. A 300 wide
    // source in a width of 100 is read from 100 in and drawn at 0; a 50 wide source is read from
    // its start and drawn at 25.
    const int cw = std::min(s.w, d.w);
    const int ch = std::min(s.h, d.h);
    const int ox = s.w > d.w ? (s.w - d.w) / 2 : 0;
    const int oy = s.h > d.h ? (s.h - d.h) / 2 : 0;
    const int px = s.w <= d.w ? (d.w - s.w) / 2 : 0;
    const int py = s.h <= d.h ? (d.h - s.h) / 2 : 0;
    imaging::DrawPart(p, RectF(px, py, cw, ch), image, RectF(s.x + ox, s.y + oy, cw, ch));
}

// The painter and the destination and source boxes of a bitmap drawing call; null painter when
// there is nothing to draw.
QPainter* PrepareBitmapDraw(GpGraphics* graphics, const RECT* destination, const GpBitmap* bitmap,
                            const RECT* source, Box* d, Box* s) {
    if (!graphics || !destination || !bitmap) {
        return nullptr;
    }
    *d = BoxOf(*destination);
    *s = source ? BoxOf(*source) : Box{0, 0, bitmap->image.width(), bitmap->image.height()};
    // The placement helpers divide by these sizes, so zero must not get past here. Empty and
    // reversed rectangles are skipped without touching the status.
    if (d->w <= 0 || d->h <= 0 || s->w <= 0 || s->h <= 0) {
        return nullptr;
    }
    return imaging::ActivePainter(graphics);
}

QTextOption TextOptionOf(const GpStringFormat* format) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    if (!format) {
        option.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return option;
    }
    static constexpr Qt::Alignment kAlong[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    static constexpr Qt::Alignment kAcross[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
    // Out-of-range alignment values are clamped before they index the tables: -1 acts as 0 and 7
    // as 2.
    const auto pick = [](int value) { return size_t(std::clamp(value, 0, 2)); };
    option.setAlignment(kAlong[pick(format->alignment)] | kAcross[pick(format->lineAlignment)]);
    if (format->flags & GpStringFormatRightToLeft) {
        option.setTextDirection(Qt::RightToLeft);
    }
    if (format->flags & GpStringFormatNoWrap) {
        option.setWrapMode(QTextOption::NoWrap);
    }
    return option;
}

} // namespace

namespace zelk::gdi::inline common {
extern "C" {

int Gdiplus_GetStringFormat(unsigned int languageId) {
    // Only the low 16 bits count, and they must match exactly: 0x00010401 yields the right-to-left
    // flag, 0x0801 yields 0.
    const unsigned int language = languageId & 0xFFFFu;
    return language == 0x0401u || language == 0x040Du ? GpStringFormatRightToLeft : 0;
}

void Gdiplus_DrawText(GpGraphics* graphics, const wchar_t* text, const GpRectF* layout, GpColor colour,
                      const GpStringFormat* format, const GpFont* font) {
    if (!graphics || !text || !*text || !layout) {
        return;
    }
    if (!font) {
        // No font chosen is a caller's mistake, not a request for some default face.
        graphics->status = GpInvalidParameter;
        return;
    }
    QPainter* p = imaging::ActivePainter(graphics);
    if (!p) {
        return;
    }
    // Qt's font handling needs a QGuiApplication. In a process with none, or with only a
    // QCoreApplication, the call records a wrong state instead of reaching drawText.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        graphics->status = GpWrongState;
        return;
    }
    const QRectF box(layout->X, layout->Y, layout->Width, layout->Height);
    p->save();
    p->setPen(QColor::fromRgba(colour.argb));
    p->setFont(font->font);
    p->setRenderHint(QPainter::TextAntialiasing, true);
    const QString string = QString::fromWCharArray(text);
    // Both sizes must be positive for wrapping and clipping to apply. A 200x0 layout takes the
    // other branch, where its width has no effect.
    if (box.width() > 0 && box.height() > 0) {
        // Intersecting keeps a clip the caller has already set in force; replacing it would let
        // text spill outside that area.
        p->setClipRect(box, Qt::IntersectClip);
        p->drawText(box, string, TextOptionOf(format));
    } else {
        // A layout without width or height only places the text: no wrapping, no clipping.
        QTextOption option = TextOptionOf(format);
        p->drawText(QRectF(box.topLeft(), QSizeF(0, 0)), int(option.alignment()) | Qt::TextDontClip, string);
    }
    p->restore();
    // The anti-alias hint stays on the caller's graphics object.
    p->setRenderHint(QPainter::TextAntialiasing, true);
    graphics->textHint = GpTextAntiAlias;
}

void Gdiplus_DrawBitmap(GpGraphics* graphics, const RECT* destination, const GpBitmap* bitmap,
                        const RECT* source, int mode) {
    Box d{};
    Box s{};
    QPainter* p = PrepareBitmapDraw(graphics, destination, bitmap, source, &d, &s);
    if (!p) {
        return;
    }
    switch (mode) {
    case GpModeFillOrCrop:
        DrawCentredPart(*p, bitmap->image, d, s);
        break;
    case GpModeFit:
        DrawFitted(*p, bitmap->image, d, s);
        break;
    case GpModeCoverOrTile:
        DrawTiles(*p, bitmap->image, d, s);
        break;
    case GpModeCentre:
        DrawNaturalCentred(*p, bitmap->image, d, s);
        break;
    default:
        // Any other mode stretches the source box over the destination without keeping its
        // proportions.
        imaging::DrawPart(*p, RectF(d.x, d.y, d.w, d.h), bitmap->image, RectF(s.x, s.y, s.w, s.h));
        break;
    }
}

void Gdiplus_DrawAlphaBitmap(GpGraphics* graphics, const RECT* destination, const GpBitmap* bitmap,
                             const RECT* source, BOOL stretch, BYTE alpha) {
    Box d{};
    Box s{};
    QPainter* p = PrepareBitmapDraw(graphics, destination, bitmap, source, &d, &s);
    if (!p) {
        return;
    }
    // setOpacity replaces the painter's current opacity instead of multiplying it, so the old
    // value has to come back through restore. An alpha of 128 gives 0.5 and 255 gives 0.99609375.
    p->save();
    // alpha / 256, as the colour matrix scales it: 255 is not quite opaque.
    p->setOpacity(alpha * 0.00390625);
    if (stretch) {
        imaging::DrawPart(*p, RectF(d.x, d.y, d.w, d.h), bitmap->image, RectF(s.x, s.y, s.w, s.h));
    } else {
        // Without stretching, the result is centred in the destination, but the source is read
        // from its top left corner. A 40 wide source in a width of 100 lands 30 in; a 300 wide one
        // shows its leftmost 100 pixels, unlike mode 3 of Gdiplus_DrawBitmap, which shows the
        // middle.
        const int cw = std::min(d.w, s.w);
        const int ch = std::min(d.h, s.h);
        imaging::DrawPart(*p, RectF(d.x + (d.w - cw) / 2, d.y + (d.h - ch) / 2, cw, ch), bitmap->image,
                          RectF(s.x, s.y, cw, ch));
    }
    p->restore();
}

void Gdiplus_FillRect(GpGraphics* graphics, const RECT* rect, const GpBrush* brush) {
    if (!graphics || !brush || !rect) {
        return;
    }
    QPainter* p = imaging::ActivePainter(graphics);
    if (!p) {
        return;
    }
    const Box box = BoxOf(*rect);
    // Reversed edges count as an error, while a zero width or height passes and leaves the status
    // alone.
    if (box.w < 0 || box.h < 0) {
        graphics->status = GpInvalidParameter;
        return;
    }
    p->fillRect(RectF(box.x, box.y, box.w, box.h), brush->brush);
}

void Gdiplus_FillPolygon(GpGraphics* graphics, const POINT* points, int count, const GpBrush* brush) {
    if (!graphics || !brush) {
        return;
    }
    if (!points || count <= 0) {
        graphics->status = GpInvalidParameter;
        return;
    }
    QPainter* p = imaging::ActivePainter(graphics);
    if (!p) {
        return;
    }
    QPolygon polygon;
    polygon.reserve(count);
    for (int i = 0; i < count; ++i) {
        polygon.append(QPoint(points[i].x, points[i].y));
    }
    p->save();
    p->setPen(Qt::NoPen);
    p->setBrush(brush->brush);
    // With the odd-even rule, areas the outline encloses twice stay unfilled, such as the middle
    // of a five-pointed star drawn in one stroke.
    p->drawPolygon(polygon, Qt::OddEvenFill);
    p->restore();
}

void Gdiplus_DrawRect(GpGraphics* graphics, const RECT* rect, ARGB colour, float penWidth) {
    if (!graphics || !rect) {
        return;
    }
    // Written as a negated comparison so that NaN is refused along with negative widths. Zero is
    // accepted, and Qt draws it as a one pixel line whatever the scale.
    if (!(penWidth >= 0)) {
        graphics->status = GpInvalidParameter;
        return;
    }
    QPainter* p = imaging::ActivePainter(graphics);
    if (!p) {
        return;
    }
    QPen pen(QColor::fromRgba(colour), penWidth);
    // QPen joins lines with a bevel by default, which would cut the corners of a thick outline.
    pen.setJoinStyle(Qt::MiterJoin);
    const Box box = BoxOf(*rect);
    p->save();
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    // The stroke is centred on the path, and the right and bottom edges are exclusive. A box from
    // 0 to 10 with a pen of 1 gives a path from 0 to 9, so the stroke ends at 9.5, inside the box.
    p->drawRect(QRectF(box.x, box.y, box.w - penWidth, box.h - penWidth));
    p->restore();
}

} // extern "C"
}  // namespace zelk::gdi::inline common
