// The three presence pictures: nobody in the radar field, a moving person, a still (breathing)
// person. They are stretched into the indicator, so shapes stay bold and free of fine text.
#include "Artwork.h"
#include "ArtworkPainter.h"

#include <QConicalGradient>
#include <QPainterPath>
#include <QtMath>

namespace artwork {

namespace {

constexpr int kWidth = 228;
constexpr int kHeight = 220;

struct Scene {
    QImage image = NewCanvas(kWidth, kHeight);
    QPainter painter{&image};
    QRectF screen{2, 2, kWidth - 4.0, kHeight - 4.0};

    explicit Scene(const QColor& glow) {
        painter.setRenderHint(QPainter::Antialiasing);
        DrawRadarBackdrop(painter, screen, 18, glow);
    }
    QImage Finish() {
        DrawRadarModule(painter, screen);
        painter.end();
        return image;
    }
};

// The echo a target leaves on the floor: a flat ring under the feet.
void DrawFloorEcho(QPainter& p, QPointF centre, const QColor& colour) {
    QColor ring = colour;
    ring.setAlpha(150);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ring, 2.0));
    p.drawEllipse(centre, 38, 8);
    ring.setAlpha(70);
    p.setPen(QPen(ring, 1.5));
    p.drawEllipse(centre, 52, 12);
}

} // namespace

QImage DrawPresenceNobody() {
    Scene scene(QColor(0, 0, 0, 0));
    QPainter& p = scene.painter;
    // A sweep line with its fading trail: the field is scanned and finds nobody.
    const QPointF apex(scene.screen.center().x(), scene.screen.bottom() - 16);
    const qreal reach = scene.screen.height() * 0.86;
    QConicalGradient trail(apex, 118);
    trail.setColorAt(0.0, QColor(0x4F, 0xC3, 0xF7, 120));
    trail.setColorAt(0.08, QColor(0x4F, 0xC3, 0xF7, 0));
    trail.setColorAt(1.0, QColor(0x4F, 0xC3, 0xF7, 0));
    QPainterPath wedge;
    wedge.moveTo(apex);
    wedge.arcTo(QRectF(apex.x() - reach, apex.y() - reach, 2 * reach, 2 * reach), 90, 28);
    wedge.closeSubpath();
    p.fillPath(wedge, trail);
    const qreal rad = qDegreesToRadians(118.0);
    p.setPen(QPen(QColor(0xB3, 0xE5, 0xFC), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(apex, QPointF(apex.x() + reach * qCos(rad), apex.y() - reach * qSin(rad)));

    // An empty floor marker where a person would stand.
    p.setPen(QPen(kIdleColour, 2.0, Qt::DashLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(scene.screen.center().x(), 150), 36, 8);
    return scene.Finish();
}

QImage DrawPresenceMotion() {
    Scene scene(kMotionColour);
    QPainter& p = scene.painter;
    const QPointF ground(scene.screen.center().x() + 8, 158);
    DrawGlow(p, QPointF(ground.x(), ground.y() - 55), 70, kMotionColour);
    DrawFloorEcho(p, ground, kMotionColour);
    // Speed lines trailing behind the walker.
    QColor streak = kMotionColour;
    const qreal rows[] = {ground.y() - 88, ground.y() - 66, ground.y() - 44};
    const qreal lengths[] = {34, 46, 30};
    for (int i = 0; i < 3; ++i) {
        streak.setAlpha(220 - 50 * i);
        p.setPen(QPen(streak, 5, Qt::SolidLine, Qt::RoundCap));
        const qreal right = ground.x() - 30 - 4 * i;
        p.drawLine(QPointF(right - lengths[i], rows[i]), QPointF(right, rows[i]));
    }
    DrawWalkingPerson(p, ground, 112, kMotionColour);
    return scene.Finish();
}

QImage DrawPresenceMotionLess() {
    Scene scene(kStillColour);
    QPainter& p = scene.painter;
    const QPointF ground(scene.screen.center().x() - 10, 158);
    DrawGlow(p, QPointF(ground.x(), ground.y() - 55), 70, kStillColour);
    DrawFloorEcho(p, ground, kStillColour);
    DrawSeatedPerson(p, ground, 112, kStillColour);

    // The breathing mark: a slow wave in a badge beside the chest.
    const QRectF badge(ground.x() + 40, ground.y() - 112, 58, 30);
    p.setPen(QPen(QColor(0x3D, 0xDC, 0x97, 160), 1.5));
    p.setBrush(QColor(0x0A, 0x1E, 0x36, 200));
    p.drawRoundedRect(badge, 15, 15);
    QPainterPath wave;
    for (int i = 0; i <= 40; ++i) {
        const qreal t = i / 40.0;
        const QPointF pt(badge.left() + 8 + t * (badge.width() - 16),
                         badge.center().y() - 7 * qSin(t * 2 * M_PI * 1.5));
        if (i == 0) {
            wave.moveTo(pt);
        } else {
            wave.lineTo(pt);
        }
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kStillColour, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(wave);
    return scene.Finish();
}

} // namespace artwork
