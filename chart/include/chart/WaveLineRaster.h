#pragma once
// Draws the chart's wide polylines (solid, opaque, aliased, round caps and joins) straight into
// 32-bit pixels. The raster paint engine strokes a long zigzag polyline as one outline whose
// every scanline crosses every segment, which costs milliseconds per paint; the same pixels come
// out of the union of its segments, each a capsule that depends only on the pen width and the
// segment's vector. Each capsule is stroked once by the paint engine itself and kept as pixel
// runs, so a paint only fills runs and the result matches the paint engine's pixel for pixel.
// The polylines drawn are remembered, so the next frame can put back just the pixels they
// covered instead of copying a whole background.
#include <QPoint>
#include <cstdint>
#include <unordered_map>
#include <vector>

class CWaveLineRaster {
public:
    // Draws the polyline through count points into pixels (width x height, rows width words
    // apart) with a pen penWidth pixels wide of the 0xAARRGGBB word argb (alpha 0xFF). Returns
    // false, drawing nothing, when the polyline is not one the union rule is known to hold for
    // (fewer than 2 points, x not strictly increasing, a pen narrower than 2 or wider than 255
    // pixels, a segment larger than the layer, a layer over 32000 pixels wide or high); the caller then
    // strokes it with a painter.
    bool DrawPolyline(std::uint32_t* pixels, int width, int height, const QPoint* points, int count,
                      int penWidth, std::uint32_t argb);
    // The same into a layer whose rows lie stride words apart (a window's backing store, say).
    bool DrawPolyline(std::uint32_t* pixels, int stride, int width, int height, const QPoint* points, int count,
                      int penWidth, std::uint32_t argb);
    // Copies the background's pixels over every pixel drawn since the last Erase or Forget, in
    // layers of the size they were drawn into, and forgets those polylines.
    void Erase(std::uint32_t* pixels, const std::uint32_t* background, int width, int height);
    // Forgets the polylines drawn so far (the caller restored the whole layer itself).
    void Forget();
    // Capsules kept so far (for tests and benchmarks).
    int CachedShapes() const { return int(m_shapes.size()); }

private:
    // A horizontal run of a capsule's pixels, relative to the segment's first point.
    struct Run {
        std::int16_t dy, x0, x1; // row, first and last column (both included)
    };
    using Shape = std::vector<Run>;
    // A polyline drawn since the last Erase or Forget: its points in m_drawnPoints.
    struct Drawn {
        std::size_t first;
        int count, penWidth;
    };

    // Calls fill(row, x0, x1) for every clipped run of the polyline's capsules.
    template <typename Fill>
    void ForEachRun(const QPoint* points, int count, int penWidth, int width, int height, Fill&& fill);
    const Shape& ShapeOf(int dx, int dy, int penWidth);
    static Shape StrokeShape(int dx, int dy, int penWidth);

    std::unordered_map<std::uint64_t, Shape> m_shapes;
    std::vector<QPoint> m_drawnPoints;
    std::vector<Drawn> m_drawn;
};
