// The chart window's drawing: the background layer, the front layer composed on every paint and
// the one copy to the screen.
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QRect>
#include <QRegion>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "WaveSpline.h"
#include "WaveText.h"
#include "WaveTextItem.h"
#include "chart/WaveWnd.h"
#include "imaging/GdiplusQt.h"

namespace {

// A painter over a pixel layer, wrapped without copying.
QImage LayerImage(std::uint32_t* pixels, int width, int height) {
    // The image writes straight into the caller's buffer and doesn't own it, so the pixels must
    // outlive both the image and any painter on it. Rows are packed: the stride is exactly width *
    // 4 bytes.
    return QImage(reinterpret_cast<uchar*>(pixels), width, height, width * 4, QImage::Format_ARGB32);
}

// Drops the points outside the plot; the right and bottom edges count as outside.
void DropOutside(CPtrArrayCtrl& points, const RECT& plot) {
    // Compacts in place: kept never runs ahead of i, so SetAt only overwrites slots that have
    // already been read, and the surviving points keep their order.
    int kept = 0;
    const int count = points.GetCount();
    for (int i = 0; i < count; ++i) {
        void* item = points.GetAt(i);
        const POINT p = UnpackWavePoint(item);
        if (p.x >= plot.left && p.x < plot.right && p.y >= plot.top && p.y < plot.bottom) {
            points.SetAt(kept++, item);
        }
    }
    // The slots from kept onwards hold leftovers of the compaction and are cut off from the end.
    while (points.GetCount() > kept) {
        points.RemoveAt(points.GetCount() - 1);
    }
}

// Keeps the first and last points and, between them, only points at least spacing pixels to
// the right of the last one kept.
void ThinPoints(CPtrArrayCtrl& points, int spacing) {
    const int count = points.GetCount();
    if (count < 2) {
        return;
    }
    // The first point stays in slot 0 untouched, so writing starts at slot 1. With spacing 3, x
    // values 0, 1, 2, 3, 5, 7, 8 become 0, 3, 7, 8: 5 is closer than 3 to the kept 3, and 8 stays
    // because it is last.
    int kept = 1;
    int referenceX = UnpackWavePoint(points.GetAt(0)).x;
    for (int i = 1; i < count; ++i) {
        void* item = points.GetAt(i);
        const int x = UnpackWavePoint(item).x;
        const bool last = i == count - 1;
        // The last point is exempt from the spacing test so that the curve still reaches its
        // newest end; it may therefore sit closer than spacing to its neighbour.
        if (!last && x < referenceX + spacing) {
            continue;
        }
        points.SetAt(kept++, item);
        if (!last) {
            referenceX = x;
        }
    }
    while (points.GetCount() > kept) {
        points.RemoveAt(points.GetCount() - 1);
    }
}

} // namespace

// ---- Screen and front layer ---------------------------------------------------------------

void CWaveWnd::paintEvent(QPaintEvent* event) {
    // Cleared before the buffers are read, so a report arriving during this paint asks again.
    m_repaintPending.store(false, std::memory_order_release);
    QPainter screen(this);
    if (!m_pFrontPixels) {
        screen.fillRect(rect(), wave::ColorFromRef(m_crBack));
        return;
    }
    if (event != nullptr && PaintLinesIntoDevice(screen, event->region())) {
        return;
    }
    RenderFrame();
    m_bFrontStale = false;
    // One block copy of the whole front layer; like a screen copy it ignores the alpha byte.
    const QImage view(reinterpret_cast<const uchar*>(m_pFrontPixels), m_nClientWidth, m_nClientHeight,
                      m_nClientWidth * 4, QImage::Format_RGB32);
    screen.setCompositionMode(QPainter::CompositionMode_Source);
    screen.drawImage(0, 0, view);
}

std::uint32_t* CWaveWnd::DevicePixelsOf(QPainter& screen, const QRegion& region, int* stride) const {
    // Only a whole repaint of the chart may write straight into the window's image: every pixel
    // of the chart's rectangle is then its own (no sibling left out of the region, every child
    // painted again over it), and nothing outside that rectangle is touched.
    if (region.rectCount() != 1 || region.boundingRect() != rect()) {
        return nullptr;
    }
    QPaintEngine* engine = screen.paintEngine();
    QPaintDevice* device = engine != nullptr ? engine->paintDevice() : nullptr;
    if (device == nullptr || device->devType() != QInternal::Image) {
        return nullptr;
    }
    auto* image = static_cast<QImage*>(device);
    const QImage::Format format = image->format();
    if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
         format != QImage::Format_ARGB32_Premultiplied) ||
        image->devicePixelRatio() != 1.0) {
        return nullptr;
    }
    // The window's image holds the chart at a whole-pixel offset, unscaled.
    const QTransform transform = screen.deviceTransform();
    if (transform.type() > QTransform::TxTranslate) {
        return nullptr;
    }
    const int dx = int(transform.dx());
    const int dy = int(transform.dy());
    if (dx != transform.dx() || dy != transform.dy() || dx < 0 || dy < 0 ||
        dx + m_nClientWidth > image->width() || dy + m_nClientHeight > image->height()) {
        return nullptr;
    }
    *stride = int(image->bytesPerLine() / 4);
    return reinterpret_cast<std::uint32_t*>(image->bits() + std::size_t(dy) * image->bytesPerLine()) + dx;
}

bool CWaveWnd::PaintLinesIntoDevice(QPainter& screen, const QRegion& region) {
    // A frame of nothing but the background and opaque polylines is drawn where the window's
    // image holds the chart: one copy of the background and the lines, instead of composing the
    // front layer (putting back the pixels under the last lines, drawing the new ones) and
    // copying all of it again. Anything else is composed in the front layer first.
    if (m_bShowMarkers || m_bShowCounter || !m_hintText.isEmpty() || m_bSmooth || !m_pBackPixels ||
        (m_bTipEnabled && m_bTipShown)) {
        return false;
    }
    int stride = 0;
    std::uint32_t* pixels = DevicePixelsOf(screen, region, &stride);
    if (pixels == nullptr) {
        return false;
    }
    if (m_bBackDirty || StripsChangedSinceBackground()) {
        RenderBackground();
        m_bBackDirty = 0;
        for (int strip = 0; strip < 4; ++strip) {
            m_stripRevisions[strip] = m_axes[strip].coord.GetRevision();
        }
    }
    for (int i = 0; i < m_nCurveCount; ++i) {
        if (m_curves[i].bVisible) {
            BuildPoints(m_curves[i]);
        }
    }
    const std::size_t rowBytes = std::size_t(m_nClientWidth) * 4;
    for (int y = 0; y < m_nClientHeight; ++y) {
        std::memcpy(pixels + std::size_t(y) * stride, m_pBackPixels + std::size_t(y) * m_nClientWidth, rowBytes);
    }
    for (int i = 0; i < m_nCurveCount; ++i) {
        WaveCurve& curve = m_curves[i];
        if (!curve.bVisible) {
            continue;
        }
        if (m_pDrawHandler) {
            const RECT plot = m_rcPlot;
            m_pDrawHandler->OnDrawCurve(i, &plot, curve.points, m_pDrawContext);
        }
        // The painter over the window's image draws what the raster cannot, as it would over
        // the front layer.
        DrawCurve(screen, curve.points, curve.crColor, pixels, stride);
    }
    // The front layer still holds an older frame: the next composition there starts from the
    // whole background, and FrontImage() composes it anew when asked.
    m_lineRaster.Forget();
    m_bFrontOnlyLines = false;
    m_bFrontStale = true;
    return true;
}

QImage CWaveWnd::FrontImage() {
    if (!m_pFrontPixels) {
        return QImage();
    }
    if (m_bFrontStale) {
        RenderFrame();
        m_bFrontStale = false;
    }
    return QImage(reinterpret_cast<const uchar*>(m_pFrontPixels), m_nClientWidth, m_nClientHeight,
                  m_nClientWidth * 4, QImage::Format_ARGB32);
}

// Refills the curve's points from its buffer for the current plot and zoom. Dropping comes before
// thinning, so the first and last points that ThinPoints protects are ones inside the plot.
void CWaveWnd::BuildPoints(WaveCurve& curve) {
    curve.points.RemoveAll();
    curve.buffer.BuildCurvePoints(m_rcPlot, m_dZoom, curve.points);
    DropOutside(curve.points, m_rcPlot);
    if (m_nMaxPoints > 0) {
        // Integer division makes this a target and not a hard cap: a plot 800 wide with a limit of
        // 300 gives spacing 2, which can leave about 400 points. A limit above the plot width
        // gives 0 and no thinning.
        const int spacing = m_rcPlot.Width() / m_nMaxPoints;
        if (spacing >= 1) {
            ThinPoints(curve.points, spacing);
        }
    }
}

void CWaveWnd::RenderFrame() {
    if (!m_pFrontPixels || !m_pBackPixels) {
        return;
    }
    bool rebuilt = false;
    if (m_bBackDirty || StripsChangedSinceBackground()) {
        RenderBackground();
        m_bBackDirty = 0;
        for (int strip = 0; strip < 4; ++strip) {
            m_stripRevisions[strip] = m_axes[strip].coord.GetRevision();
        }
        rebuilt = true;
    }
    for (int i = 0; i < m_nCurveCount; ++i) {
        if (m_curves[i].bVisible) {
            BuildPoints(m_curves[i]);
        }
    }
    // When the last frame added nothing but polylines to an unchanged background, putting back
    // the pixels under them restores the background at a fraction of a whole-layer copy.
    if (!rebuilt && m_bFrontOnlyLines) {
        m_lineRaster.Erase(m_pFrontPixels, m_pBackPixels, m_nClientWidth, m_nClientHeight);
    } else {
        std::memcpy(m_pFrontPixels, m_pBackPixels, std::size_t(m_nClientWidth) * m_nClientHeight * 4);
        m_lineRaster.Forget();
    }
    // A frame with the hint is followed by one from the whole background: the box is drawn over
    // what lies under it, once, and a removed hint leaves nothing.
    m_bFrontOnlyLines = !m_bShowMarkers && !m_bShowCounter && m_hintText.isEmpty();
    if (m_bShowMarkers) {
        DrawMarkers();
    }
    std::int64_t windows = 0;
    {
        QImage front = LayerImage(m_pFrontPixels, m_nClientWidth, m_nClientHeight);
        QPainter painter(&front);
        for (int i = 0; i < m_nCurveCount; ++i) {
            WaveCurve& curve = m_curves[i];
            if (!curve.bVisible) {
                continue;
            }
            if (m_pDrawHandler) {
                const RECT plot = m_rcPlot;
                m_pDrawHandler->OnDrawCurve(i, &plot, curve.points, m_pDrawContext);
            }
            DrawCurve(painter, curve.points, curve.crColor, m_pFrontPixels, m_nClientWidth);
            windows = std::max(windows, curve.buffer.GetWindowsReceived());
        }
        if (m_bShowCounter) {
            DrawCounter(painter, windows);
        }
        if (!m_hintText.isEmpty()) {
            DrawHint(painter);
        }
    }
    if (m_bTipEnabled && m_bTipShown && m_tip && m_tip->isVisible()) {
        UpdateValueTip();
    }
}

void CWaveWnd::DrawCurve(QPainter& painter, const CPtrArrayCtrl& points, COLORREF colour, std::uint32_t* pixels,
                         int stride) {
    const int count = points.GetCount();
    // A line needs two points: one point draws nothing, as a polyline or a spline would.
    if (count < 2) {
        return;
    }
    m_scratch.resize(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const POINT p = UnpackWavePoint(points.GetAt(i));
        m_scratch[std::size_t(i)] = QPoint(p.x, p.y);
    }
    const QColor pen = wave::ColorFromRef(colour); // opaque: 0xFF000000 | R << 16 | G << 8 | B
    if (m_bSmooth) {
        m_bFrontOnlyLines = false;
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(pen, m_nCurveWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(wave::CardinalSplinePath(m_scratch.data(), count, 0.5));
        return;
    }
    if (m_lineRaster.DrawPolyline(pixels, stride, m_nClientWidth, m_nClientHeight, m_scratch.data(), count,
                                  m_nCurveWidth, pen.rgba())) {
        return;
    }
    m_bFrontOnlyLines = false;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(pen, m_nCurveWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(m_scratch.data(), count);
}

void CWaveWnd::DrawCounter(QPainter& painter, std::int64_t windows) {
    const QString text = m_strCounterPrefix + QString::number(qlonglong(windows));
    painter.setFont(m_bCounterFontSet ? m_counterFont : font());
    painter.setPen(wave::ColorFromRef(m_crCounter));
    wave::DrawTextInRect(painter, m_rcPlot, m_nCounterFormat, text);
}

void CWaveWnd::DrawHint(QPainter& painter) {
    const int pw = m_rcPlot.Width();
    const int ph = m_rcPlot.Height();
    if (pw <= 0 || ph <= 0) {
        return;
    }
    // A dark, mostly opaque box in the middle of the plot, clear of the labels in its corners:
    // readable over the plot picture and the curve, which stays visible around and, faintly, under it.
    QFont hintFont = font();
    // The text height follows the plot height within limits: 320 pixels give 20, 100 would give 6
    // and is raised to 10, 600 would give 37 and is cut to 28.
    hintFont.setPixelSize(std::clamp(ph / 16, 10, 28));
    painter.setFont(hintFont);
    const int margin = std::max(4, hintFont.pixelSize() / 2);
    const QRect plot(m_rcPlot.left, m_rcPlot.top, pw, ph);
    // The text area is inset further than the box later grows around the text. With margin 10 the
    // inset is 30 and 20 pixels while the box adds 10 and 5, so the box keeps a gap to the plot's
    // edge.
    const QRect textArea = plot.adjusted(3 * margin, 2 * margin, -3 * margin, -2 * margin);
    if (textArea.width() <= 0 || textArea.height() <= 0) {
        return;
    }
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;
    // Measures the wrapped text without drawing it, so the box can be sized and painted first;
    // text too tall for the area is limited to it.
    const QRect text = painter.boundingRect(textArea, flags, m_hintText).intersected(textArea);
    const QRect box = text.adjusted(-margin, -margin / 2, margin, margin / 2).intersected(plot);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(32, 32, 32, 215));
    painter.drawRoundedRect(box, margin / 2.0, margin / 2.0);
    painter.setPen(QColor(255, 255, 255));
    painter.drawText(text, flags, m_hintText);
}

// Draws each marker as a vertical bar from the highest visible curve at its column down to the
// plot's bottom. It writes raw pixels, so every coordinate has to be clamped to the plot here.
void CWaveWnd::DrawMarkers() {
    const int pw = m_rcPlot.Width();
    const int ph = m_rcPlot.Height();
    if (pw <= 0 || ph <= 0) {
        return;
    }
    // Pixels per sample position: a plot 800 wide over a window of 400 gives 2, so marker 100
    // lands in column 200, counted from the plot's left edge.
    const double scale = double(pw) / m_nWindowLength;
    for (const int k : m_markers) {
        const double column = std::trunc(k * scale);
        if (column < 0 || column >= pw) {
            continue; // no curve has a sample outside the plot
        }
        // Starting at ph means only rows above the plot's bottom count. Rows grow downwards, so
        // the smallest wins: curves at rows 120 and 80 give a bar starting at 80. If no visible
        // curve has a sample here, no bar is drawn.
        double top = ph;
        bool found = false;
        for (int i = 0; i < m_nCurveCount; ++i) {
            int number = 0, type = 0;
            double value = 0.0, row = 0.0;
            if (m_curves[i].bVisible &&
                m_curves[i].buffer.GetSampleAt(m_rcPlot, m_dZoom, int(column), &number, &type, &value,
                                               &row) &&
                row < top) {
                top = row;
                found = true;
            }
        }
        if (!found) {
            continue;
        }
        const int half = m_nMarkerWidth / 2;
        // Centres the bar on the marker. At position 100 with width 4, x0 is 98 and x1 is 102,
        // both inclusive, which is why the fill ends at x1 + 1. The clamps keep bars near an edge
        // inside the plot.
        const int x0 = int(std::clamp(std::trunc(k * scale - half), 0.0, double(pw - 1)));
        const int x1 = std::clamp(x0 + m_nMarkerWidth, 0, pw - 1);
        for (int y = m_rcPlot.top + int(top); y < m_rcPlot.bottom; ++y) {
            std::uint32_t* row = m_pFrontPixels + std::size_t(y) * m_nClientWidth;
            std::fill(row + m_rcPlot.left + x0, row + m_rcPlot.left + x1 + 1, m_dwMarkerPixel);
        }
    }
}

// ---- Background layer ---------------------------------------------------------------------

bool CWaveWnd::StripsChangedSinceBackground() const {
    // Any difference counts, not just a higher number; the stored values are those RenderFrame
    // took after the last rebuild.
    for (int strip = 0; strip < 4; ++strip) {
        if (m_axes[strip].coord.GetRevision() != m_stripRevisions[strip]) {
            return true;
        }
    }
    return false;
}

// Paints the background from the bottom up: whole layer, plot picture or colour, grid, the
// handler's drawing, strip labels, text items. CalcLayout has to come first because everything
// after it relies on the plot and strip rectangles.
void CWaveWnd::RenderBackground() {
    CalcLayout();
    const int w = m_nClientWidth;
    const int h = m_nClientHeight;
    DrawColorOnBuffer(m_crBack, m_pBackPixels, RECT{0, 0, w, h}, w * 4, h);
    if (m_bShowPlotBack) {
        const RECT source{0, 0, m_rcPlot.Width(), m_rcPlot.Height()};
        // The picture is copied straight to the plot's top-left pixel, using the layer's own
        // stride: with w 800, top 10 and left 40 the target starts 8040 pixels in. If any
        // condition or the copy itself fails, the plain plot colour is used.
        const bool picture =
            m_nPlotBackMode == 1 && m_pPlotImageScaled && !source.IsEmpty() &&
            Gdiplus_GetBitmapBuffer(m_pPlotImageScaled.get(), &source, WAVE_PIXEL_FORMAT_ARGB32,
                                    m_pBackPixels + std::size_t(m_rcPlot.top) * w + m_rcPlot.left, w * 4);
        if (!picture) {
            DrawColorOnBuffer(m_crPlotBack, m_pBackPixels, m_rcPlot, w * 4, h);
        }
    }
    if (m_bShowGrid) {
        DrawGridOnBuffer(m_pBackPixels, w, h, m_rcPlot, m_dCellWidth, m_dCellHeight, m_nGridDash,
                         m_dwGridPixel, m_dwCentrePixel);
    }
    if (m_pDrawHandler) {
        // The handler receives copies of the rectangles, so changing them does not alter the
        // chart's layout.
        RECT strips[4] = {Strip(AxisLeft).rect, Strip(AxisTop).rect, Strip(AxisRight).rect,
                          Strip(AxisBottom).rect};
        RECT plot = m_rcPlot;
        m_pDrawHandler->OnDrawBackground(m_pBackPixels, w, h, w * 4, &strips[0], &strips[1], &strips[2],
                                         &strips[3], &plot, m_pDrawContext);
    }
    // The painter is opened only after all direct pixel writes, so labels and text items lie over
    // whatever the handler drew.
    QImage back = LayerImage(m_pBackPixels, w, h);
    QPainter painter(&back);
    DrawStripLabels(painter);
    DrawTextItems(painter);
}

void CWaveWnd::DrawStripLabels(QPainter& painter) {
    painter.setBackgroundMode(Qt::TransparentMode);
    for (const int strip : {AxisLeft, AxisTop, AxisRight, AxisBottom}) {
        const WaveAxisStrip& s = Strip(strip);
        if (!s.bVisible) {
            continue;
        }
        painter.setFont(s.coord.GetFont());
        painter.setPen(wave::ColorFromRef(s.coord.GetTextColor()));
        s.coord.DrawLabels(painter);
    }
}

void CWaveWnd::DrawTextItems(QPainter& painter) {
    // Held until the function returns, so the list and its items stay unchanged under this lock
    // while they are drawn.
    CAutoBaseLock guard(m_textLock);
    if (m_textItems.empty()) {
        return;
    }
    GpGraphics* graphics = Gdiplus_CreateGraphicsFromPainter(&painter);
    for (const auto& item : m_textItems) {
        // An item with an empty rectangle gets the whole plot; otherwise BoundRect derives the
        // target from its rectangle and the plot. Items with no text or an empty target are
        // skipped.
        RECT target = m_rcPlot;
        if (!item->rect.IsEmpty()) {
            BoundRect(&target, item->rect, m_rcPlot);
        }
        if (item->text.empty() || target.IsEmpty()) {
            continue;
        }
        const GpRectF layout{float(target.left), float(target.top), float(target.Width()),
                             float(target.Height())};
        Gdiplus_DrawText(graphics, item->text.c_str(), &layout, GpColor{item->colour}, item->format.get(),
                         item->font.get());
    }
    // Pairs with the creation above; the loop only ever continues, so this is always reached once
    // the graphics object exists.
    GpGraphics_Delete(graphics);
}

// Draws grid lines at whole cells, centred in the plot, plus one line through the middle in each
// direction.
void CWaveWnd::DrawGridOnBuffer(std::uint32_t* pixels, int width, int height, const RECT& plot,
                                double cellWidth, double cellHeight, int dash, std::uint32_t gridPixel,
                                std::uint32_t centrePixel) {
    const int w = plot.Width();
    const int h = plot.Height();
    // Written as a negated comparison so that a NaN cell size is rejected along with zero and
    // negative ones, before the divisions below.
    if (!pixels || w <= 0 || h <= 0 || !(cellWidth > 0.0) || !(cellHeight > 0.0)) {
        return;
    }
    const int nx = int(std::trunc(w / cellWidth));
    // Half of what the whole cells leave over shifts the grid to the centre: width 805 with cells
    // of 100 gives nx 8, a remainder of 5 and ox 2, so lines fall at 2, 102 and so on up to 802.
    const int ox = (w - int(std::trunc(nx * cellWidth))) / 2;
    const int ny = int(std::trunc(h / cellHeight));
    const int oy = (h - int(std::trunc(ny * cellHeight))) / 2;
    // At least 1, so that the pattern vectors are never empty when dash is zero or negative.
    const int length = std::max(dash, 1);
    const std::vector<std::uint32_t> grid(std::size_t(length), gridPixel);
    const std::vector<std::uint32_t> centre(std::size_t(length), centrePixel);
    auto line = [&](POINT a, POINT b, const std::vector<std::uint32_t>& pattern) {
        DrawLineOnBuffer(pixels, a, b, width, height, width * 4, 4, length, pattern.data(), 0);
    };
    // Inclusive of ny, because ny cells need ny + 1 lines to be closed on both sides.
    for (int j = 0; j <= ny; ++j) {
        const int y = plot.top + int(std::trunc(j * cellHeight + oy));
        line(POINT{plot.left, y}, POINT{plot.right, y}, grid);
    }
    // Drawn after the horizontal grid lines so that it covers one falling on the same row; the
    // vertical centre line follows its grid lines for the same reason.
    line(POINT{plot.left, plot.top + h / 2}, POINT{plot.right, plot.top + h / 2}, centre);
    for (int i = 0; i <= nx; ++i) {
        const int x = plot.left + int(std::trunc(i * cellWidth + ox));
        line(POINT{x, plot.top}, POINT{x, plot.bottom}, grid);
    }
    line(POINT{plot.left + w / 2, plot.top}, POINT{plot.left + w / 2, plot.bottom}, centre);
}
