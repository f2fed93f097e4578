#pragma once
// Draws the chart's wide polylines (solid, opaque, aliased, round caps and joins) straight into
// 32-bit pixels. The raster paint engine strokes a long zigzag polyline as one outline whose
// every scanline crosses every segment, which costs milliseconds per paint; the same pixels come
// out of the union of its segments, each a capsule that depends only on the pen width and the
// segment's vector. Each capsule is stroked once by the paint engine itself and kept as pixel
// runs, so a paint only fills runs and the result matches the paint engine's pixel for pixel.
#include <QPoint>
#include <cstdint>
#include <unordered_map>
#include <vector>

class CWaveLineRaster {
public:
    // Draws the polyline through count points into pixels (width x height, rows width words
    // apart) with a pen penWidth pixels wide of the 0xAARRGGBB word argb (alpha 0xFF). Returns
    // false, drawing nothing, when the polyline is not one the union rule is known to hold for
    // (fewer than 2 points, x not strictly increasing, a pen narrower than 2 pixels, a segment
    // larger than the layer); the caller then strokes it with a painter.
    bool DrawPolyline(std::uint32_t* pixels, int width, int height, const QPoint* points, int count,
                      int penWidth, std::uint32_t argb);
    // Capsules kept so far (for tests and benchmarks).
    int CachedShapes() const { return int(m_shapes.size()); }

private:
    // A horizontal run of a capsule's pixels, relative to the segment's first point.
    struct Run {
        std::int32_t dy, x0, x1; // row, first and last column (both included)
    };
    using Shape = std::vector<Run>;

    const Shape& ShapeOf(int dx, int dy);
    static Shape StrokeShape(int dx, int dy, int penWidth);

    int m_penWidth = 0;
    std::unordered_map<std::uint64_t, Shape> m_shapes;
};
