// The program icon: the radar field on a rounded tile with a person in it.
#include "Artwork.h"
#include "ArtworkPainter.h"

namespace artwork {

QImage DrawAppIcon(int size) {
    QImage image = NewCanvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 256.0;
    // The backdrop is laid out for a 220-high screen; scale it to the tile.
    const QRectF tile(8 * s, 8 * s, 240 * s, 240 * s);
    DrawRadarBackdrop(p, tile, 44 * s, kMotionColour);
    DrawGlow(p, QPointF(tile.center().x(), 120 * s), 70 * s, kMotionColour);
    DrawWalkingPerson(p, QPointF(tile.center().x() - 6 * s, 176 * s), 120 * s, kMotionColour);
    DrawRadarModule(p, tile);
    p.end();
    return image;
}

} // namespace artwork
