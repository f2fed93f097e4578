#pragma once
// Shared pieces of the tool's artwork: the radar-screen backdrop, the person pictograms and the
// fonts, so the presence pictures and the icon share one look.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>

namespace artwork {

// Palette of the radar screen.
inline const QColor kScreenTop{0x12, 0x33, 0x57};
inline const QColor kScreenBottom{0x0A, 0x1E, 0x36};
inline const QColor kFieldColour{0x4F, 0xC3, 0xF7};
inline const QColor kMotionColour{0xFF, 0x8F, 0x2B};
inline const QColor kStillColour{0x3D, 0xDC, 0x97};
inline const QColor kIdleColour{0x7F, 0x9B, 0xB8};

// A transparent ARGB canvas of the given size.
QImage NewCanvas(int width, int height);

// An installed face that has Chinese glyphs (falls back to the default sans-serif).
QFont CjkFont(qreal pixelSize, bool bold);

// The rounded dark screen filling rect, with a fan-shaped radar field opening upwards from the
// module at the bottom centre. fieldGlow tints the field (transparent: idle field).
void DrawRadarBackdrop(QPainter& p, const QRectF& rect, qreal cornerRadius, const QColor& fieldGlow);

// The sensor module at the bottom centre of rect.
void DrawRadarModule(QPainter& p, const QRectF& rect);

// A walking person; feet at 'ground', 'height' pixels tall, facing right.
void DrawWalkingPerson(QPainter& p, QPointF ground, qreal height, const QColor& colour);

// A person seated on a stool, facing right; the stool's feet stand at 'ground'.
void DrawSeatedPerson(QPainter& p, QPointF ground, qreal height, const QColor& colour);

// A soft glow (radial gradient) of colour around centre.
void DrawGlow(QPainter& p, QPointF centre, qreal radius, const QColor& colour);

} // namespace artwork
