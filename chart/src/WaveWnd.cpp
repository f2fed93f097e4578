// The chart window: construction, configuration, layout, layers and repaint scheduling.
#include "chart/WaveWnd.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMetaObject>
#include <QPalette>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "WaveText.h"
#include "WaveTextItem.h"
#include "WaveWndAccessible.h"

CWaveWnd::CWaveWnd(QWidget* parent)
    : QWidget(parent), m_curves(std::make_unique<WaveCurve[]>(WAVE_MAX_CURVES)),
      m_strTipFormat(WAVE_MAX_CURVES) {
    InstallWaveWndAccessibility();
    // Every pixel comes from the front layer: no erase, no system background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Moves without a button pressed feed the value tip and the leave tracking.
    setMouseTracking(true);
    if (qGuiApp) {
        // Without an application object there is no palette to read, and m_crBack keeps its
        // initial value.
        m_crBack = wave::RefFromColor(QGuiApplication::palette().color(QPalette::Button));
    }
    for (int i = 0; i < WAVE_MAX_CURVES; ++i) {
        // Curve 7 takes entry [2][1]; the pairs repeat after 50 curves.
        m_curves[i].crColor = gCommonColorTable[i % 5][(i / 5) % 10];
    }
    struct StripDefault {
        int strip, size;
        BOOL vertical, afterPlot;
        int labels;
        double min, max;
    };
    static constexpr StripDefault kDefaults[] = {
        {AxisLeft, 40, 1, 0, 5, -32767.0, 32767.0},
        {AxisRight, 40, 1, 1, 5, -32767.0, 32767.0},
        {AxisTop, 20, 0, 0, 22, 0.0, 63.0},
        {AxisBottom, 20, 0, 1, 22, 0.0, 63.0},
    };
    for (const StripDefault& d : kDefaults) {
        WaveAxisStrip& s = Strip(d.strip);
        s.nSize = d.size;
        s.coord.SetOrientation(d.vertical, d.afterPlot);
        s.coord.SetLabelCount(d.labels);
        s.coord.SetRange(d.min, d.max);
        if (!d.vertical) {
            s.coord.SetWrap(0.0, 63.0, 63.0);
        }
    }
}

CWaveWnd::~CWaveWnd() {
    CAutoBaseLock guard(m_textLock);
    m_textItems.clear();
}

WaveAxisStrip& CWaveWnd::Strip(int strip) {
    // A bad index lands on the nearest end strip instead of outside the array. ShowAxis and
    // GetAxis turn such an index away before they get here.
    return m_axes[std::clamp(strip, 0, 3)];
}

const WaveAxisStrip& CWaveWnd::Strip(int strip) const {
    return m_axes[std::clamp(strip, 0, 3)];
}

// ---- Hint over the plot ----------------------------------------------------------------------

void CWaveWnd::SetHintText(const QString& text) {
    // An unchanged text costs neither a repaint nor an accessibility event.
    if (text == m_hintText) {
        return;
    }
    m_hintText = text;
    // The hint is drawn on the front layer, so the background need not be marked dirty.
    update();
    NotifyWaveWndDescriptionChanged(this);
}

// ---- Curves and samples -------------------------------------------------------------------

void CWaveWnd::SetCurveCount(int n) {
    // At least one curve stays in use. Curves below the count become visible again even if
    // ShowCurve hid them; those above it keep their flag, but the drawing loops stop before them.
    m_nCurveCount = std::clamp(n, 1, WAVE_MAX_CURVES);
    for (int i = 0; i < m_nCurveCount; ++i) {
        m_curves[i].bVisible = 1;
    }
}

void CWaveWnd::ShowCurve(int curve, BOOL on) {
    if (curve >= 0 && curve < WAVE_MAX_CURVES) {
        m_curves[curve].bVisible = on ? 1 : 0;
    }
}

BOOL CWaveWnd::IsCurveVisible(int curve) const {
    return curve >= 0 && curve < WAVE_MAX_CURVES ? m_curves[curve].bVisible : 0;
}

void CWaveWnd::SetCurveColor(int curve, COLORREF colour) {
    if (curve >= 0 && curve < WAVE_MAX_CURVES) {
        m_curves[curve].crColor = colour;
    }
}

COLORREF CWaveWnd::GetCurveColor(int curve) const {
    return curve >= 0 && curve < WAVE_MAX_CURVES ? m_curves[curve].crColor : 0;
}

void CWaveWnd::SetCurveWidth(int pixels) {
    // Without smoothing, widths from 2 to 255 can go through the line raster. It refuses any other
    // width, and DrawCurve then falls back to the painter.
    m_nCurveWidth = pixels;
}

void CWaveWnd::SetSmoothCurve(BOOL on) {
    m_bSmooth = on ? 1 : 0;
}

void CWaveWnd::SetMaxCurvePoints(int n) {
    // BuildPoints divides the plot width by this number to get the least spacing: 800 pixels and
    // 100 points keep points 8 pixels apart. Zero, a negative number or one above the plot width
    // turns thinning off.
    m_nMaxPoints = n;
}

CWaveBuffer* CWaveWnd::GetCurveBuffer(int curve) {
    return curve >= 0 && curve < WAVE_MAX_CURVES ? &m_curves[curve].buffer : nullptr;
}

void CWaveWnd::SetSampleType(int type) {
    // Covers the curves beyond the current count too, so that one brought in later by
    // SetCurveCount already has the same type.
    for (int i = 0; i < WAVE_MAX_CURVES; ++i) {
        m_curves[i].buffer.SetSampleType(type);
    }
}

void CWaveWnd::SetValueRange(double minValue, double maxValue) {
    m_dDefMin = minValue;
    m_dDefMax = maxValue;
    SetAllValueRanges(minValue, maxValue);
    Redraw();
}

void CWaveWnd::SetWindowLength(int n) {
    // DrawMarkers divides by the window length, so it must not reach zero. Samples are numbered
    // from 0, so a length of 64 gives the time strips the range 0 to 63.
    n = std::max(n, 1);
    m_nWindowLength = n;
    m_dZoom = 1.0;
    m_nViewOffset = 0;
    m_dXFirst = 0.0;
    m_dXLast = n - 1;
    for (int i = 0; i < WAVE_MAX_CURVES; ++i) {
        m_curves[i].buffer.SetWindowLength(n);
    }
    SetTimeStripRange(0.0, n - 1);
    Strip(AxisTop).coord.SetWrap(0.0, n - 1, n);
    Strip(AxisBottom).coord.SetWrap(0.0, n - 1, n);
    Redraw();
}

void CWaveWnd::SetWholeWindowsOnly(BOOL on) {
    for (int i = 0; i < WAVE_MAX_CURVES; ++i) {
        m_curves[i].buffer.SetWholeWindowsOnly(on);
    }
}

void CWaveWnd::SetXRange(double first, double last) {
    m_dXFirst = first;
    m_dXLast = last;
    // The new range is shown from its start: zoom, offset and the view of each buffer go back
    // together, so that curves and time labels agree. The window length stays as it was.
    m_dZoom = 1.0;
    m_nViewOffset = 0;
    for (int i = 0; i < WAVE_MAX_CURVES; ++i) {
        m_curves[i].buffer.SetViewOffset(0);
        m_curves[i].buffer.SetViewPages(1);
    }
    SetTimeStripRange(first, last);
    Strip(AxisTop).coord.SetWrap(first, last, -1.0);
    Strip(AxisBottom).coord.SetWrap(first, last, -1.0);
    Redraw();
}

// ---- Background settings ----------------------------------------------------------------

void CWaveWnd::SetBackColor(COLORREF colour) {
    m_crBack = colour;
    // Only marks the background: the next paint rebuilds it, but none is requested here. Several
    // settings can thus be changed in a row and shown by one Redraw.
    m_bBackDirty = 1;
}

void CWaveWnd::SetPlotBackground(BOOL show, int mode, COLORREF colour) {
    m_bShowPlotBack = show ? 1 : 0;
    m_nPlotBackMode = mode;
    m_crPlotBack = colour;
    m_bBackDirty = 1;
}

void CWaveWnd::SetPlotImage(const GpBitmap* image) {
    m_pPlotImage.reset(image ? Gdiplus_CopyBitmap(image) : nullptr);
    m_bBackDirty = 1;
}

void CWaveWnd::ShowGrid(BOOL on) {
    m_bShowGrid = on ? 1 : 0;
    m_bBackDirty = 1;
}

void CWaveWnd::SetGridStyle(int rows, int dash, std::uint32_t gridPixel, std::uint32_t centrePixel) {
    m_nGridRows = rows;
    m_nGridDash = dash;
    m_dwGridPixel = gridPixel;
    m_dwCentrePixel = centrePixel;
    m_bBackDirty = 1;
}

void CWaveWnd::ShowAxis(int strip, BOOL show, int size) {
    if (strip < AxisLeft || strip > AxisBottom) {
        return;
    }
    Strip(strip).bVisible = show ? 1 : 0;
    // The next CalcLayout zeroes the size of a hidden strip, so showing it again needs the size
    // passed anew.
    Strip(strip).nSize = size;
    Redraw();
}

CWaveCoordinate* CWaveWnd::GetAxis(int strip) {
    // Hands out the live coordinate. A change of its revision makes the next frame rebuild the
    // background, without the dirty flag being set, but the caller still has to request the
    // repaint.
    return strip >= AxisLeft && strip <= AxisBottom ? &Strip(strip).coord : nullptr;
}

RECT CWaveWnd::GetStripRect(int strip) const {
    return Strip(strip).rect;
}

int CWaveWnd::GetStripSize(int strip) const {
    return Strip(strip).nSize;
}

BOOL CWaveWnd::IsStripVisible(int strip) const {
    return Strip(strip).bVisible;
}

void CWaveWnd::AddTextItem(const std::wstring& text, const RECT& rect, const std::wstring& family,
                           float sizePx, int style, int alignment, int lineAlignment, ARGB colour) {
    auto item = std::make_unique<WaveTextItem>();
    item->text = text;
    item->rect = rect;
    item->font.reset(GpFont_Create(family.c_str(), sizePx, style));
    item->format.reset(GpStringFormat_Create(0, alignment, lineAlignment));
    item->colour = colour;
    // The font and format are made before the lock is taken. DrawTextItems holds the same lock
    // while it walks the list, so the list cannot change under it.
    CAutoBaseLock guard(m_textLock);
    m_textItems.push_back(std::move(item));
    m_bBackDirty = 1;
}

void CWaveWnd::RemoveAllTextItems() {
    CAutoBaseLock guard(m_textLock);
    m_textItems.clear();
    m_bBackDirty = 1;
}

int CWaveWnd::GetTextItemCount() const {
    CAutoBaseLock guard(m_textLock);
    return int(m_textItems.size());
}

void CWaveWnd::SetDrawHandler(IWaveDrawHandler* handler, void* context) {
    // The handler is kept as a plain pointer and is not owned: it must outlive its use here or be
    // replaced by null first. It is called during painting, once per background and once per
    // visible curve.
    m_pDrawHandler = handler;
    m_pDrawContext = context;
    m_bBackDirty = 1;
}

// ---- Counter and markers ------------------------------------------------------------------

void CWaveWnd::ShowCounter(BOOL on) {
    // The counter lives on the front layer, so the background stays valid. While it is on,
    // PaintLinesIntoDevice declines and each frame is composed in the front layer.
    m_bShowCounter = on ? 1 : 0;
}

void CWaveWnd::SetCounterPrefix(const QString& prefix) {
    m_strCounterPrefix = prefix;
}

void CWaveWnd::SetCounterFont(const QFont& font) {
    m_counterFont = font;
    // Until this is set, DrawCounter uses the widget's own font.
    m_bCounterFontSet = true;
}

void CWaveWnd::SetCounterColor(COLORREF colour) {
    m_crCounter = colour;
}

void CWaveWnd::SetCounterFormat(unsigned format) {
    m_nCounterFormat = format;
}

void CWaveWnd::EnableMarkers(BOOL on) {
    m_bShowMarkers = on ? 1 : 0;
}

void CWaveWnd::AddMarker(int sampleNumber) {
    m_markers.push_back(sampleNumber);
}

void CWaveWnd::ClearMarkers() {
    m_markers.clear();
}

void CWaveWnd::SetMarkerStyle(int width, std::uint32_t pixel) {
    m_nMarkerWidth = width;
    m_dwMarkerPixel = pixel;
}

// ---- Layout and layers --------------------------------------------------------------------

void CWaveWnd::CalcLayout() {
    for (WaveAxisStrip& s : m_axes) {
        if (!s.bVisible) {
            s.nSize = 0; // a hidden strip forgets its size
        }
    }
    const int w = m_nClientWidth;
    const int h = m_nClientHeight;
    const int l = Strip(AxisLeft).nSize;
    const int r = Strip(AxisRight).nSize;
    const int t = Strip(AxisTop).nSize;
    const int b = Strip(AxisBottom).nSize;
    // The side strips stop at the top and bottom ones, so the corners belong to no strip. A 400 by
    // 300 window with side strips of 40 and top and bottom strips of 20 leaves a plot of 320 by
    // 260.
    Strip(AxisLeft).rect = RECT{0, t, l, h - b};
    Strip(AxisRight).rect = RECT{w - r, t, w, h - b};
    Strip(AxisTop).rect = RECT{l, 0, w - r, t};
    Strip(AxisBottom).rect = RECT{l, h - b, w - r, h};
    m_rcPlot = RECT{l, t, w - r, h - b};
    for (WaveAxisStrip& s : m_axes) {
        s.coord.SetRect(s.rect);
    }
    // Cell sizes serve only the grid. RenderBackground runs this layout before drawing it, so a
    // grid switched on later still gets current cells.
    if (!m_bShowGrid) {
        return;
    }
    const double plotW = m_rcPlot.Width();
    const double plotH = m_rcPlot.Height();
    const double rowHeight = m_nGridRows > 0 ? plotH / m_nGridRows : 40.0;
    m_dCellHeight = std::clamp(rowHeight, 8.0, 40.0);
    // Clearing the lowest bit makes the column count even, so the plot's centre falls on a column
    // boundary. For a 320 by 260 plot with 10 rows, cells are 26 high, 12.3 columns become 12, and
    // each is about 26.7 wide.
    const int columns = int(std::trunc(plotW / m_dCellHeight)) & ~1;
    // A plot narrower than two cells gets one cell across its whole width.
    m_dCellWidth = columns > 0 ? plotW / columns : std::max(plotW, 1.0);
}

void CWaveWnd::TakeClientSize() {
    m_nClientWidth = width();
    m_nClientHeight = height();
}

void CWaveWnd::RecreateBuffers() {
    m_bFrontOnlyLines = false; // new layers: the next frame copies the whole background
    m_front.reset();
    m_back.reset();
    // The pixel pointers point into the bitmaps just released, so they are cleared with them.
    // Painting tests them for null before drawing on a layer.
    m_pFrontPixels = nullptr;
    m_pBackPixels = nullptr;
    if (m_nClientWidth <= 0 || m_nClientHeight <= 0) {
        return;
    }
    void* bits = nullptr;
    m_front.reset(CreateHBitmap(&bits, m_nClientWidth, m_nClientHeight, 32, 0, 0));
    m_pFrontPixels = static_cast<std::uint32_t*>(m_front ? bits : nullptr);
    bits = nullptr;
    m_back.reset(CreateHBitmap(&bits, m_nClientWidth, m_nClientHeight, 32, 0, 0));
    m_pBackPixels = static_cast<std::uint32_t*>(m_back ? bits : nullptr);
    if (!m_pFrontPixels || !m_pBackPixels) {
        // Too large a window for a layer: keep none rather than half a pair.
        m_front.reset();
        m_back.reset();
        m_pFrontPixels = m_pBackPixels = nullptr;
        return;
    }
    // The layout must come before the scaling below, which takes the picture's size from the plot
    // rectangle.
    CalcLayout();
    m_pPlotImageScaled.reset();
    if (m_pPlotImage) {
        m_pPlotImageScaled.reset(
            Gdiplus_ResizeBitmap(m_pPlotImage.get(), m_rcPlot.Width(), m_rcPlot.Height(), 0, 0));
    }
    Redraw();
}

void CWaveWnd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize size = event->size();
    // An unchanged size keeps the layers and what is drawn on them.
    if (size.width() == m_nClientWidth && size.height() == m_nClientHeight) {
        return;
    }
    m_nClientWidth = size.width();
    m_nClientHeight = size.height();
    RecreateBuffers();
}

// ---- Repainting ---------------------------------------------------------------------------

void CWaveWnd::Redraw() {
    // The flag makes the next frame rebuild the background. Since update() only queues a paint,
    // repeated calls before it runs normally cost one rebuild.
    m_bBackDirty = 1;
    update();
}

void CWaveWnd::UpdateIfRepaintPending() {
    // paintEvent clears the pending mark before it reads the buffers, so data arriving during a
    // paint can set it again and is picked up by a later call here.
    if (IsRepaintPending()) {
        update();
    }
}
