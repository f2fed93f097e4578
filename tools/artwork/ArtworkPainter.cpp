/*
 * Builds pictures in layers with QPainter: a screen with a fan-shaped field, soft glows, line
 * figures and a device box. Sizes are fractions of the target rectangle's height or of the
 * figure's height, so the same code serves any scale. Later calls paint over earlier ones, so the
 * backdrop has to come first, and the box after it to cover the point of the fan. The drawing
 * functions leave their last pen and brush set on the caller's painter, and antialiasing is the
 * caller's choice.
 */
#include "ArtworkPainter.h"

#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

namespace artwork {

namespace {

// The fan fill, the rings and the edge lines all use this angle, so they stay aligned: 90 - 55 =
// 35 to 90 + 55 = 145 degrees.
constexpr qreal kFanHalfAngle = 55.0; // degrees either side of straight up

QColor WithAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

// Angles run counter-clockwise from the right, as in Qt's arc calls, so 90 is straight up. The
// sine is subtracted because y grows downwards.
QPointF Polar(QPointF centre, qreal radius, qreal degrees) {
    const qreal rad = qDegreesToRadians(degrees);
    return {centre.x() + radius * qCos(rad), centre.y() - radius * qSin(rad)};
}

QPen LimbPen(const QColor& colour, qreal width) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Needs at least one joint, as the first is read unchecked. A single path lets the pen's round
// join smooth each bend.
void DrawLimb(QPainter& p, std::initializer_list<QPointF> joints) {
    QPainterPath path;
    auto it = joints.begin();
    path.moveTo(*it);
    for (++it; it != joints.end(); ++it) {
        path.lineTo(*it);
    }
    p.drawPath(path);
}

} // namespace

QImage NewCanvas(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be cleared before painting.
    image.fill(Qt::transparent);
    return image;
}

QFont CjkFont(qreal pixelSize, bool bold) {
    static const char* const kFaces[] = {"Noto Sans CJK SC", "WenQuanYi Micro Hei", "Source Han Sans SC"};
    QFont font;
    const QStringList families = QFontDatabase::families();
    // The first installed face wins, so the order of kFaces is the preference. With no match the
    // font keeps its default family.
    for (const char* face : kFaces) {
        if (families.contains(QString::fromLatin1(face))) {
            font.setFamily(QString::fromLatin1(face));
            break;
        }
    }
    font.setPixelSize(qRound(pixelSize));
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

void DrawRadarBackdrop(QPainter& p, const QRectF& rect, qreal cornerRadius, const QColor& fieldGlow) {
    QPainterPath screen;
    screen.addRoundedRect(rect, cornerRadius, cornerRadius);
    QLinearGradient sky(rect.topLeft(), rect.bottomLeft());
    sky.setColorAt(0.0, kScreenTop);
    sky.setColorAt(1.0, kScreenBottom);
    p.fillPath(screen, sky);

    p.save();
    p.setClipPath(screen);
    // One unit is one pixel on a 220-high rectangle. There the apex lies 16 above the bottom and
    // the reach is 189.2, which leaves 14.8 free at the top.
    const qreal unit = rect.height() / 220.0;
    const QPointF apex(rect.center().x(), rect.bottom() - 16 * unit);
    const qreal reach = rect.height() * 0.86;
    const QRectF fanBox(apex.x() - reach, apex.y() - reach, 2 * reach, 2 * reach);

    QRadialGradient fill(apex, reach);
    fill.setColorAt(0.0, WithAlpha(kFieldColour, 90));
    fill.setColorAt(1.0, WithAlpha(kFieldColour, 12));
    QPainterPath fan;
    fan.moveTo(apex);
    // arcTo first draws a line from the apex to the arc's start, and closing the path adds the
    // other edge.
    fan.arcTo(fanBox, 90 - kFanHalfAngle, 2 * kFanHalfAngle);
    fan.closeSubpath();
    p.fillPath(fan, fill);

    // WithAlpha replaces the colour's own alpha, so without this test a transparent colour would
    // still tint the field. Any alpha above zero gives the same strength.
    if (fieldGlow.alpha() > 0) {
        QRadialGradient glow(QPointF(apex.x(), apex.y() - reach * 0.55), reach * 0.6);
        glow.setColorAt(0.0, WithAlpha(fieldGlow, 95));
        glow.setColorAt(1.0, WithAlpha(fieldGlow, 0));
        p.fillPath(fan, glow);
    }

    p.setBrush(Qt::NoBrush);
    // Range rings of the field.
    for (int ring = 1; ring <= 4; ++ring) {
        const qreal r = reach * ring / 4.0;
        // Rings fade outwards: alpha 130, 110, 90, then 70.
        p.setPen(QPen(WithAlpha(kFieldColour, 70 + 20 * (4 - ring)), 1.4 * unit));
        // drawArc counts in sixteenths of a degree, so 35 becomes 560 and the 110 sweep 1760.
        p.drawArc(QRectF(apex.x() - r, apex.y() - r, 2 * r, 2 * r), int((90 - kFanHalfAngle) * 16),
                  int(2 * kFanHalfAngle * 16));
    }
    // Bearing lines.
    QPen bearing(WithAlpha(kFieldColour, 60), 1.0 * unit, Qt::DashLine);
    p.setPen(bearing);
    for (qreal angle = -30; angle <= 30; angle += 30) {
        p.drawLine(apex, Polar(apex, reach, 90 + angle));
    }
    p.setPen(QPen(WithAlpha(kFieldColour, 150), 1.6 * unit));
    p.drawLine(apex, Polar(apex, reach, 90 - kFanHalfAngle));
    p.drawLine(apex, Polar(apex, reach, 90 + kFanHalfAngle));
    // Drops the clip, which kept the fan inside the rounded screen where it is wider than the
    // rectangle.
    p.restore();

    // A fine rim makes the screen read as a glass panel.
    p.setPen(QPen(QColor(255, 255, 255, 55), 1.5 * unit));
    p.setBrush(Qt::NoBrush);
    // The inset is half the pen width, so the stroke's outer edge meets the edge of rect.
    p.drawRoundedRect(rect.adjusted(0.75 * unit, 0.75 * unit, -0.75 * unit, -0.75 * unit), cornerRadius,
                      cornerRadius);
}

void DrawRadarModule(QPainter& p, const QRectF& rect) {
    const qreal unit = rect.height() / 220.0;
    const QSizeF size(50 * unit, 13 * unit);
    // Centred 16 units above the bottom, the same point as the backdrop's apex; change both
    // together.
    const QRectF body(rect.center().x() - size.width() / 2, rect.bottom() - 16 * unit - size.height() / 2,
                      size.width(), size.height());
    QLinearGradient metal(body.topLeft(), body.bottomLeft());
    metal.setColorAt(0.0, QColor(0xE4, 0xEC, 0xF4));
    metal.setColorAt(1.0, QColor(0x93, 0xA7, 0xBC));
    p.setPen(QPen(QColor(0x3A, 0x55, 0x73), 1.0 * unit));
    p.setBrush(metal);
    p.drawRoundedRect(body, 3 * unit, 3 * unit);
    // The antenna window and its status light.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1D, 0x3B, 0x5C));
    p.drawRoundedRect(QRectF(body.center().x() - 11 * unit, body.top() + 3 * unit, 22 * unit, 7 * unit),
                      2 * unit, 2 * unit);
    p.setBrush(kFieldColour);
    p.drawEllipse(QPointF(body.right() - 6 * unit, body.center().y()), 1.8 * unit, 1.8 * unit);
}

// The gradient reaches zero alpha exactly at the circle's edge, so no outline shows.
void DrawGlow(QPainter& p, QPointF centre, qreal radius, const QColor& colour) {
    QRadialGradient glow(centre, radius);
    glow.setColorAt(0.0, WithAlpha(colour, 110));
    glow.setColorAt(1.0, WithAlpha(colour, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, radius, radius);
}

// Joints are offsets from g in fractions of h, with y measured upwards from the feet. Far limbs go
// first, then torso, near limbs and head, so nearer parts overlap.
void DrawWalkingPerson(QPainter& p, QPointF g, qreal h, const QColor& colour) {
    const qreal w = 0.105 * h;
    const QPointF hip(g.x(), g.y() - 0.48 * h);
    const QPointF shoulder(g.x() + 0.06 * h, g.y() - 0.79 * h);
    // Far limbs a shade darker, so the stride reads in depth.
    p.setPen(LimbPen(colour.darker(135), w));
    DrawLimb(p, {hip, {g.x() - 0.07 * h, g.y() - 0.25 * h}, {g.x() - 0.22 * h, g.y() - 0.05 * h}});
    DrawLimb(p, {shoulder, {g.x() - 0.05 * h, g.y() - 0.63 * h}, {g.x() - 0.13 * h, g.y() - 0.50 * h}});
    p.setPen(LimbPen(colour, w));
    DrawLimb(p, {hip, shoulder});
    DrawLimb(p, {hip, {g.x() + 0.13 * h, g.y() - 0.26 * h}, {g.x() + 0.21 * h, g.y()}});
    DrawLimb(p, {shoulder, {g.x() + 0.17 * h, g.y() - 0.64 * h}, {g.x() + 0.27 * h, g.y() - 0.56 * h}});
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(g.x() + 0.10 * h, g.y() - 0.93 * h), 0.085 * h, 0.085 * h);
}

void DrawSeatedPerson(QPainter& p, QPointF g, qreal h, const QColor& colour) {
    const qreal w = 0.105 * h;
    // The stool.
    const QColor wood(0x8A, 0xA4, 0xC0);
    p.setPen(LimbPen(wood, 0.045 * h));
    p.drawLine(QPointF(g.x() - 0.14 * h, g.y() - 0.40 * h), QPointF(g.x() + 0.14 * h, g.y() - 0.40 * h));
    p.drawLine(QPointF(g.x() - 0.11 * h, g.y() - 0.40 * h), QPointF(g.x() - 0.13 * h, g.y()));
    p.drawLine(QPointF(g.x() + 0.11 * h, g.y() - 0.40 * h), QPointF(g.x() + 0.13 * h, g.y()));

    // The hip is at 0.47 h and half the limb width is 0.0525 h, so the body's underside, at 0.4175
    // h, just overlaps the seat's top at 0.4225 h.
    const QPointF hip(g.x() - 0.02 * h, g.y() - 0.47 * h);
    const QPointF shoulder(g.x() + 0.01 * h, g.y() - 0.80 * h);
    const QPointF knee(g.x() + 0.23 * h, g.y() - 0.47 * h);
    p.setPen(LimbPen(colour, w));
    DrawLimb(p, {shoulder, hip, knee, {g.x() + 0.25 * h, g.y()}});
    DrawLimb(p, {shoulder, {g.x() + 0.07 * h, g.y() - 0.60 * h}, {g.x() + 0.21 * h, g.y() - 0.55 * h}});
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(g.x() + 0.03 * h, g.y() - 0.94 * h), 0.085 * h, 0.085 * h);
}

} // namespace artwork
