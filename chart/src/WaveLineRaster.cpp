#include "chart/WaveLineRaster.h"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cstdlib>

namespace {

// Beyond this many kept capsules (only reachable with points that jump about far more than a
// chart's history does) the cache starts afresh rather than grow without bound.
constexpr std::size_t kMaxShapes = 16384;

std::uint64_t ShapeKey(int dx, int dy) {
    return (std::uint64_t(std::uint32_t(dx)) << 32) | std::uint32_t(dy);
}

} // namespace

bool CWaveLineRaster::DrawPolyline(std::uint32_t* pixels, int width, int height, const QPoint* points,
                                   int count, int penWidth, std::uint32_t argb) {
    // A one-pixel pen takes the engine's thin-line path, which leaves out a segment's last pixel
    // where a polyline has a joint: its segments do not add up to the polyline.
    if (!pixels || width <= 0 || height <= 0 || count < 2 || penWidth < 2) {
        return false;
    }
    for (int i = 1; i < count; ++i) {
        const int dx = points[i].x() - points[i - 1].x();
        const int dy = points[i].y() - points[i - 1].y();
        if (dx <= 0 || dx > width || std::abs(dy) > height) {
            return false;
        }
    }
    if (penWidth != m_penWidth) {
        m_shapes.clear();
        m_penWidth = penWidth;
    }
    if (m_shapes.size() > kMaxShapes) {
        m_shapes.clear();
    }
    for (int i = 1; i < count; ++i) {
        const QPoint from = points[i - 1];
        for (const Run& run : ShapeOf(points[i].x() - from.x(), points[i].y() - from.y())) {
            const int y = from.y() + run.dy;
            if (y < 0 || y >= height) {
                continue;
            }
            const int x0 = std::max(from.x() + run.x0, 0);
            const int x1 = std::min(from.x() + run.x1, width - 1);
            if (x0 <= x1) {
                std::uint32_t* row = pixels + std::size_t(y) * width;
                std::fill(row + x0, row + x1 + 1, argb);
            }
        }
    }
    return true;
}

const CWaveLineRaster::Shape& CWaveLineRaster::ShapeOf(int dx, int dy) {
    const std::uint64_t key = ShapeKey(dx, dy);
    auto found = m_shapes.find(key);
    if (found == m_shapes.end()) {
        found = m_shapes.emplace(key, StrokeShape(dx, dy, m_penWidth)).first;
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
            shape.push_back(Run{y - from.y(), start - from.x(), x - 1 - from.x()});
        }
    }
    return shape;
}
