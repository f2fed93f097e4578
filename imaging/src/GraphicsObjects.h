#pragma once
// The drawing objects behind GpGraphics, GpBrush, GpFont and GpStringFormat.
#include <QBrush>
#include <QFont>
#include <QPainter>
#include <QTextOption>
#include <memory>

#include "imaging/GdiplusHelpers.h"

namespace zelk::gdi::inline common {

struct GpGraphics {
    std::unique_ptr<QPainter> owned; // set when the graphics object opened the painter itself
    QPainter* painter = nullptr;
    GpStatus status = GpOk;
    int textHint = GpTextSystemDefault;
};

struct GpBrush {
    QBrush brush;
};

struct GpFont {
    QFont font;
};

struct GpStringFormat {
    int flags = 0;
    int alignment = GpAlignNear;
    int lineAlignment = GpAlignNear;
};

}  // namespace zelk::gdi::inline common

namespace imaging {

// A graphics object painting on the image; null when the image cannot be painted on.
GpGraphics* NewGraphics(QImage* image);
// The painter of a graphics object when it can draw; otherwise stores the status and gives null.
QPainter* ActivePainter(GpGraphics* graphics);

} // namespace imaging
