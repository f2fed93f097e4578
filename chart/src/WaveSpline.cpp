/*
 * Builds a painter path through the given points in order, with one cubic Bezier segment for each
 * pair of neighbours.
 */
#include "WaveSpline.h"

namespace wave {

QPainterPath CardinalSplinePath(const QPoint* points, int count, double tension) {
    QPainterPath path;
    // A single point gives a path with a start position but no segment.
    if (count < 1) {
        return path;
    }
    path.moveTo(points[0]);
    const double k = tension / 3.0;
    for (int i = 0; i + 1 < count; ++i) {
        const QPointF before = points[i > 0 ? i - 1 : 0];
        const QPointF from = points[i];
        const QPointF to = points[i + 1];
        const QPointF after = points[i + 2 < count ? i + 2 : count - 1];
        path.cubicTo(from + k * (to - before), to - k * (after - from), to);
    }
    return path;
}

} // namespace wave
