// Create/delete pairs of the graphics, brush, font and string-format objects.
#include "GraphicsObjects.h"

#include <QGuiApplication>

#include "BitmapObject.h"

namespace imaging {

// The painter opened here stays active on the image until the graphics object is deleted, so the
// image must outlive it. Up to release(), the unique_ptr frees both objects on an early return.
GpGraphics* NewGraphics(QImage* image) {
    // QPainter cannot paint on palette or 16-bit grey pictures.
    if (!image || image->isNull() || image->format() == QImage::Format_Indexed8 ||
        image->format() == QImage::Format_Mono || image->format() == QImage::Format_Grayscale16) {
        return nullptr;
    }
    auto graphics = std::make_unique<GpGraphics>();
    graphics->owned = std::make_unique<QPainter>();
    if (!graphics->owned->begin(image)) {
        return nullptr;
    }
    // Scaled pictures are filtered, not sampled from the nearest pixel.
    graphics->owned->setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Here painter points into owned. An object made around a caller's painter leaves owned empty,
    // so deleting a graphics object destroys only a painter that was opened here.
    graphics->painter = graphics->owned.get();
    return graphics.release();
}

QPainter* ActivePainter(GpGraphics* graphics) {
    // A caller's painter can be ended after the graphics object was made around it, so the check
    // is repeated at each use.
    if (!graphics->painter || !graphics->painter->isActive()) {
        graphics->status = GpWrongState;
        return nullptr;
    }
    return graphics->painter;
}

} // namespace imaging

namespace zelk::gdi::inline common {
extern "C" {

GpGraphics* GpGraphics_CreateFromBitmap(GpBitmap* bitmap) {
    return bitmap ? imaging::NewGraphics(&bitmap->image) : nullptr;
}

void GpGraphics_Delete(GpGraphics* graphics) {
    delete graphics;
}

GpStatus GpGraphics_LastStatus(GpGraphics* graphics) {
    if (!graphics) {
        return GpGenericError;
    }
    // Reading clears the status: an error is reported once, and a second call in a row gives GpOk.
    const GpStatus status = graphics->status;
    graphics->status = GpOk;
    return status;
}

int GpGraphics_TextRenderingHint(const GpGraphics* graphics) {
    return graphics ? graphics->textHint : 0;
}

GpBrush* GpBrush_CreateSolid(ARGB colour) {
    auto brush = std::make_unique<GpBrush>();
    // fromRgba keeps the alpha byte, which fromRgb would force to opaque: 0x80FF0000 stays a
    // half-transparent red.
    brush->brush = QBrush(QColor::fromRgba(colour));
    return brush.release();
}

void GpBrush_Delete(GpBrush* brush) {
    delete brush;
}

// The size test is written as !(size > 0) so that NaN is refused together with zero and negative
// sizes.
GpFont* GpFont_Create(const wchar_t* family, float sizeInPixels, int style) {
    // Fonts need the font database of a running GUI application.
    if (!(sizeInPixels > 0) || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return nullptr;
    }
    auto font = std::make_unique<GpFont>();
    if (family && *family) {
        font->font.setFamily(QString::fromWCharArray(family));
    }
    // QFont needs a pixel size of at least 1: a size of 0.3 rounds to 0 and is raised to 1.
    font->font.setPixelSize(std::max(1, qRound(sizeInPixels)));
    font->font.setBold((style & GpFontBold) != 0);
    font->font.setItalic((style & GpFontItalic) != 0);
    font->font.setUnderline((style & GpFontUnderline) != 0);
    font->font.setStrikeOut((style & GpFontStrikeout) != 0);
    return font.release();
}

void GpFont_Delete(GpFont* font) {
    delete font;
}

GpStringFormat* GpStringFormat_Create(int flags, int alignment, int lineAlignment) {
    auto format = std::make_unique<GpStringFormat>();
    format->flags = flags;
    format->alignment = alignment;
    format->lineAlignment = lineAlignment;
    return format.release();
}

void GpStringFormat_Delete(GpStringFormat* format) {
    delete format;
}

} // extern "C"
}  // namespace zelk::gdi::inline common
