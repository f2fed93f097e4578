/*
 * Draws a rectangle of one picture onto another, by painter or by bytes. DrawPart clips the source
 * and hands it to a QPainter, which scales and blends it; DrawPartOnto only supplies a smoothing
 * painter for it. CopyPixels moves rows of bytes without scaling or blending.
 */
#include "Paint.h"

#include <cstring>

namespace imaging {

void DrawPart(QPainter& painter, const QRectF& destination, const QImage& source, const QRectF& sourceRect) {
    if (destination.width() <= 0 || destination.height() <= 0 || sourceRect.width() <= 0 ||
        sourceRect.height() <= 0 || source.isNull()) {
        return;
    }
    const QRectF inside = sourceRect.intersected(QRectF(source.rect()));
    if (inside.width() <= 0 || inside.height() <= 0) {
        return;
    }
    // Map the clipped source back through the same scale so the picture does not move.
    const double sx = destination.width() / sourceRect.width();
    const double sy = destination.height() / sourceRect.height();
    // A 10 pixel wide source asked for from -5 with width 20, drawn to 0..40, has sx 2: target
    // starts at 10 and is 20 wide.
    const QRectF target(destination.x() + (inside.x() - sourceRect.x()) * sx,
                        destination.y() + (inside.y() - sourceRect.y()) * sy, inside.width() * sx,
                        inside.height() * sy);
    painter.drawImage(target, source, inside);
}

void DrawPartOnto(QImage& target, const QRectF& destination, const QImage& source, const QRectF& sourceRect) {
    QPainter painter(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    DrawPart(painter, destination, source, sourceRect);
}

void CopyPixels(QImage& target, QPoint at, const QImage& source, QRect part) {
    part = part.intersected(source.rect());
    QRect landing(at, part.size());
    landing = landing.intersected(target.rect());
    // The row copy below counts 4 bytes per pixel, so no other target format may pass.
    if (landing.isEmpty() || target.format() != QImage::Format_ARGB32) {
        return;
    }
    // What the target's edge cut off is skipped in the source too: with at.x() -3, landing starts
    // at 0 and part moves 3 right.
    part = QRect(part.topLeft() + (landing.topLeft() - at), landing.size());
    const QImage pixels = source.copy(part).convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < landing.height(); ++row) {
        std::memcpy(target.scanLine(landing.top() + row) + size_t(landing.left()) * 4,
                    pixels.constScanLine(row), size_t(landing.width()) * 4);
    }
}

} // namespace imaging
