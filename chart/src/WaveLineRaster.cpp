#include "chart/WaveLineRaster.h"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Beyond this many kept capsules (only reachable with points that jump about far more than a
// chart's history does) the cache starts afresh rather than grow without bound.
constexpr std::size_t kMaxShapes = 16384;
// Segment components and pen widths fit the fields of a shape key, and a capsule's runs fit
// 16-bit offsets, which halves what a full-screen chart's capsules take.
constexpr int kMaxExtent = 32000;
constexpr int kMaxPenWidth = 255;

std::uint64_t ShapeKey(int dx, int dy, int penWidth) {
    return (std::uint64_t(penWidth) << 48) | ((std::uint64_t(std::uint32_t(dx)) & 0xFFFFFF) << 24) |
           (std::uint64_t(std::uint32_t(dy)) & 0xFFFFFF);
}

} // namespace

bool CWaveLineRaster::DrawPolyline(std::uint32_t* pixels, int width, int height, const QPoint* points,
                                   int count, int penWidth, std::uint32_t argb) {
    return DrawPolyline(pixels, width, width, height, points, count, penWidth, argb);
}

bool CWaveLineRaster::DrawPolyline(std::uint32_t* pixels, int stride, int width, int height, const QPoint* points,
                                   int count, int penWidth, std::uint32_t argb) {
    // A one-pixel pen takes the engine's thin-line path, which leaves out a segment's last pixel
    // where a polyline has a joint: its segments do not add up to the polyline.
    if (!pixels || width <= 0 || height <= 0 || stride < width || width > kMaxExtent || height > kMaxExtent ||
        count < 2 || penWidth < 2 || penWidth > kMaxPenWidth) {
        return false;
    }
    for (int i = 1; i < count; ++i) {
        const int dx = points[i].x() - points[i - 1].x();
        const int dy = points[i].y() - points[i - 1].y();
        if (dx <= 0 || dx > width || std::abs(dy) > height) {
            return false;
        }
    }
    if (m_shapes.size() > kMaxShapes) {
        m_shapes.clear();
    }
    ForEachRun(points, count, penWidth, width, height, [=](int y, int x0, int x1) {
        std::uint32_t* row = pixels + std::size_t(y) * stride;
        std::fill(row + x0, row + x1 + 1, argb);
    });
    m_drawn.push_back(Drawn{m_drawnPoints.size(), count, penWidth});
    m_drawnPoints.insert(m_drawnPoints.end(), points, points + count);
    return true;
}

void CWaveLineRaster::Erase(std::uint32_t* pixels, const std::uint32_t* background, int width, int height) {
    for (const Drawn& drawn : m_drawn) {
        ForEachRun(m_drawnPoints.data() + drawn.first, drawn.count, drawn.penWidth, width, height,
                   [=](int y, int x0, int x1) {
                       const std::size_t start = std::size_t(y) * width + x0;
                       std::memcpy(pixels + start, background + start, std::size_t(x1 - x0 + 1) * 4);
                   });
    }
    Forget();
}

void CWaveLineRaster::Forget() {
    m_drawn.clear();
    m_drawnPoints.clear();
}

template <typename Fill>
void CWaveLineRaster::ForEachRun(const QPoint* points, int count, int penWidth, int width, int height,
                                 Fill&& fill) {
    for (int i = 1; i < count; ++i) {
        const QPoint from = points[i - 1];
        for (const Run& run : ShapeOf(points[i].x() - from.x(), points[i].y() - from.y(), penWidth)) {
            const int y = from.y() + run.dy;
            if (y < 0 || y >= height) {
                continue;
            }
            const int x0 = std::max(from.x() + run.x0, 0);
            const int x1 = std::min(from.x() + run.x1, width - 1);
            if (x0 <= x1) {
                fill(y, x0, x1);
            }
        }
    }
}

const CWaveLineRaster::Shape& CWaveLineRaster::ShapeOf(int dx, int dy, int penWidth) {
    const std::uint64_t key = ShapeKey(dx, dy, penWidth);
    auto found = m_shapes.find(key);
    if (found == m_shapes.end()) {
        found = m_shapes.emplace(key, StrokeShape(dx, dy, penWidth)).first;
    }
    return found->second;
}

CWaveLineRaster::Shape CWaveLineRaster::StrokeShape(int dx, int dy, int penWidth) {
    // The capsule reaches half the pen width (plus the engine's rounding) past both ends; the
    // margin keeps all of it inside the scratch image so nothing is clipped away.
    const int margin = penWidth + 2;
    const QPoint from(margin, margin + std::max(-dy, 0));
    QImage scratch(dx + 2 * margin + 1, std::abs(dy) + 2 * margin + 1, QImage::Format_ARGB32);
    scratch.fill(0);
    {
        QPainter painter(&scratch);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(QColor(Qt::black), penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawLine(from, from + QPoint(dx, dy));
    }
    Shape shape;
    for (int y = 0; y < scratch.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(scratch.constScanLine(y));
        for (int x = 0; x < scratch.width();) {
            if (row[x] == 0) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < scratch.width() && row[x] != 0) {
                ++x;
            }
            shape.push_back(Run{std::int16_t(y - from.y()), std::int16_t(start - from.x()),
                                std::int16_t(x - 1 - from.x())});
        }
    }
    return shape;
}
