#pragma once
// Drawing one picture onto another in pixel units, the way every export draws.
#include <QImage>
#include <QPainter>
#include <QRectF>

namespace imaging {

// Draws the part of source inside sourceRect onto destination (scaled when sizes differ). Parts of
// sourceRect outside the picture draw nothing: the destination shrinks with them. Empty
// rectangles draw nothing.
void DrawPart(QPainter& painter, const QRectF& destination, const QImage& source, const QRectF& sourceRect);
// The same onto an image through a painter of its own, with smooth scaling.
void DrawPartOnto(QImage& target, const QRectF& destination, const QImage& source, const QRectF& sourceRect);
// Copies part of source (clipped to it) 1:1 to `at` in a 32bppARGB target, replacing its pixels.
void CopyPixels(QImage& target, QPoint at, const QImage& source, QRect part);

} // namespace imaging
