#pragma once
// Smooth curves through the chart's points.
#include <QPainterPath>
#include <QPoint>

namespace wave {

// A cardinal spline through count points as cubic Bezier segments. tension 0.5 is the classic
// default (control points a sixth of the neighbour-to-neighbour chord away); 0 gives straight
// segments. The end points reuse themselves as their missing neighbours.
QPainterPath CardinalSplinePath(const QPoint* points, int count, double tension);

} // namespace wave
