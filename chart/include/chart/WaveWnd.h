#pragma once
// The waveform chart window: up to 256 curves over a plot framed by four optional axis strips,
// drawn double-buffered through two 32-bit pixel layers of the window's size. The background
// layer (fills, plot picture, grid, labels, text overlays) is rebuilt only when something it
// shows changed; the front layer is composed from it on every paint and copied to the screen once.
#include <QFont>
#include <QString>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chart/WaveBuffer.h"
#include "chart/WaveCoordinate.h"
#include "chart/WaveLineRaster.h"
#include "chart/WaveTypes.h"
#include "common/BaseTypes.h"
#include "common/Containers.h"
#include "common/PixelLayer.h"
#include "common/Threads.h"
#include "imaging/GdiplusHelpers.h"

class QImage;
class QLabel;
class QPainter;

// Drawing hooks of the chart, called on the UI thread while it draws.
class IWaveDrawHandler {
public:
    // After the fills, picture and grid, before the labels: the background pixels (0xAARRGGBB,
    // stride bytes per row) and copies of the strip and plot rectangles.
    virtual void OnDrawBackground(std::uint32_t* pixels, int width, int height, int stride, const RECT* left,
                                  const RECT* top, const RECT* right, const RECT* bottom, const RECT* plot,
                                  void* context) = 0;
    // Before curve index is drawn: a copy of the plot rectangle and the curve's packed points.
    virtual void OnDrawCurve(int curve, const RECT* plot, CPtrArrayCtrl& points, void* context) = 0;

protected:
    ~IWaveDrawHandler() = default;
};

// Supplies the value tip's text in place of the per-curve formats.
class IWaveTipHandler {
public:
    // The tip for sample sampleNumber of curve, whose value is value.
    virtual QString GetTipText(int curve, int sampleNumber, double value, void* context) = 0;

protected:
    ~IWaveTipHandler() = default;
};

// One curve slot.
struct WaveCurve {
    BOOL bVisible = 1;
    COLORREF crColor = 0;
    CWaveBuffer buffer;
    CPtrArrayCtrl points;
};

// One axis strip.
struct WaveAxisStrip {
    BOOL bVisible = 0;
    int nSize = 0;
    CWaveCoordinate coord;
    RECT rect;
};

// A text drawn over the plot (in the background layer).
struct WaveTextItem;

class CWaveWnd : public QWidget {
    Q_OBJECT

public:
    explicit CWaveWnd(QWidget* parent = nullptr);
    ~CWaveWnd() override;

    // ---- Curves and samples
    // Curve slots in use (clamped to 1 .. 256); slots 0 .. n-1 become visible.
    void SetCurveCount(int n);
    int GetCurveCount() const { return m_nCurveCount; }
    void ShowCurve(int curve, BOOL on);
    BOOL IsCurveVisible(int curve) const;
    void SetCurveColor(int curve, COLORREF colour);
    COLORREF GetCurveColor(int curve) const;
    // Pen width of all curves in pixels.
    void SetCurveWidth(int pixels);
    // Cardinal splines (on) or polylines (off).
    void SetSmoothCurve(BOOL on);
    // At most about n points across the plot width; 0 or less switches thinning off.
    void SetMaxCurvePoints(int n);
    // The sample buffer of a slot, for appending from any thread; null outside 0 .. 255.
    CWaveBuffer* GetCurveBuffer(int curve);
    // Sample encoding of all buffers.
    void SetSampleType(int type);
    // Value range of all buffers and both value strips (also what a view reset restores).
    void SetValueRange(double minValue, double maxValue);
    // Samples across the plot at zoom 1 (below 1 counts as 1); resets the view.
    void SetWindowLength(int n);
    void SetWholeWindowsOnly(BOOL on);
    // Time-axis values at the plot's left and right edges; resets the view.
    void SetXRange(double first, double last);

    // ---- Background
    // Fill outside the plot.
    void SetBackColor(COLORREF colour);
    // Fill the plot at all; mode 1 uses the plot picture when there is one, else the colour.
    void SetPlotBackground(BOOL show, int mode, COLORREF colour);
    // Keeps a copy of image (null: no picture); the scaled copy follows at RecreateBuffers.
    void SetPlotImage(const GpBitmap* image);
    void ShowGrid(BOOL on);
    // Grid rows, pattern length and the 0xAARRGGBB words of the grid and centre lines.
    void SetGridStyle(int rows, int dash, std::uint32_t gridPixel, std::uint32_t centrePixel);
    // Shows or hides a strip (WaveAxis) with its width (left, right) or height (top, bottom).
    void ShowAxis(int strip, BOOL show, int size);
    // The labels of a strip (WaveAxis); null for another number.
    CWaveCoordinate* GetAxis(int strip);
    // Adds a text drawn over the plot: rect (empty: the whole plot) is limited to the plot; font
    // family, size in pixels and GpFont* style; GpAlign* alignments; colour 0xAARRGGBB.
    void AddTextItem(const std::wstring& text, const RECT& rect, const std::wstring& family, float sizePx,
                     int style, int alignment, int lineAlignment, ARGB colour);
    // Removes every text overlay.
    void RemoveAllTextItems();
    int GetTextItemCount() const;
    void SetDrawHandler(IWaveDrawHandler* handler, void* context);

    // ---- Hint over the plot
    // A short message drawn over the plot and its curves in a box of its own (empty: none), e.g.
    // why no data arrives. It is no sample and no part of the background, and it is the chart's
    // accessible description while shown (assistive technology is told of each change). UI thread.
    void SetHintText(const QString& text);
    const QString& GetHintText() const { return m_hintText; }

    // ---- Counter text and markers
    // The received-windows counter drawn into the plot.
    void ShowCounter(BOOL on);
    void SetCounterPrefix(const QString& prefix);
    void SetCounterFont(const QFont& font);
    void SetCounterColor(COLORREF colour);
    // DrawText format bits (WAVE_DT_*) of the counter inside the plot.
    void SetCounterFormat(unsigned format);
    // Bars from the highest curve down to the plot bottom at the marked sample numbers.
    void EnableMarkers(BOOL on);
    void AddMarker(int sampleNumber);
    void ClearMarkers();
    // Bar width in pixels and its 0xAARRGGBB word.
    void SetMarkerStyle(int width, std::uint32_t pixel);

    // ---- Mouse interaction (all off by default)
    // The wheel zooms the value range; Ctrl + wheel zooms the time axis.
    void EnableMouseZoom(BOOL value, BOOL time);
    // Dragging moves the value range (vertical) and pans through history (horizontal).
    void EnableMouseDrag(BOOL value, BOOL time);
    // A tip that follows the pointer and shows the nearest curve's sample.
    void EnableValueTip(BOOL on);
    // The tip format of a slot: one integer conversion (sample number), then one floating one
    // (value), e.g. "#%d: %.1f cm". Other formats give no text.
    void SetValueTipFormat(int curve, const QString& format);
    void SetTipTextHandler(IWaveTipHandler* handler, void* context);
    // Creates the tip window (parent: the chart) if it does not exist yet.
    void EnsureToolTip();

    // ---- Repainting
    // Marks the background for rebuilding and schedules a repaint (UI thread). Changes made
    // through the chart's setters or a strip's labels rebuild it at the next paint anyway.
    void Redraw();
    // Re-creates both layers for the stored client size, re-scales the plot picture, Redraw.
    void RecreateBuffers();
    // Stores the widget's current size as the client size the layers are made for.
    void TakeClientSize();
    // Marks a repaint as wanted without queueing anything (any thread). True when none was
    // pending: then the caller sees to it that the UI thread calls UpdateIfRepaintPending soon,
    // for example from an event it posts anyway.
    bool MarkRepaintPending() { return !m_repaintPending.exchange(true, std::memory_order_acq_rel); }
    // UI thread: schedules the repaint a MarkRepaintPending asked for, if it has not happened yet.
    void UpdateIfRepaintPending();
    // True from a repaint request until the next paint starts.
    bool IsRepaintPending() const { return m_repaintPending.load(std::memory_order_acquire); }

    // ---- State, for the main window, tests and tools
    RECT GetPlotRect() const { return m_rcPlot; }
    RECT GetStripRect(int strip) const;
    int GetStripSize(int strip) const;
    BOOL IsStripVisible(int strip) const;
    QSize GetClientSize() const { return QSize(m_nClientWidth, m_nClientHeight); }
    double GetZoom() const { return m_dZoom; }
    int GetViewOffset() const { return m_nViewOffset; }
    int GetWindowLength() const { return m_nWindowLength; }
    double GetCellWidth() const { return m_dCellWidth; }
    double GetCellHeight() const { return m_dCellHeight; }
    BOOL IsBackDirty() const { return m_bBackDirty; }
    bool HasLayers() const { return m_front != nullptr; }
    const GpBitmap* GetPlotImage() const { return m_pPlotImage.get(); }
    const GpBitmap* GetScaledPlotImage() const { return m_pPlotImageScaled.get(); }
    // The tip window (null until created), whether the tip is active, and its text.
    QLabel* GetToolTipWindow() const { return m_tip.get(); }
    BOOL IsTipShown() const { return m_bTipShown; }
    BOOL IsTracking() const { return m_bTracking; }
    BOOL IsDragging() const { return m_bDragging; }
    // Composes the front layer as a paint does (without putting it on the screen).
    void RenderFrame();
    // The front layer's pixels as an image sharing its memory (null image without layers),
    // composed first when the last paint drew straight into the window's image.
    QImage FrontImage();

    // Draws the grid lines of a plot into 32-bit pixels (width x height, rows width x 4 apart).
    static void DrawGridOnBuffer(std::uint32_t* pixels, int width, int height, const RECT& plot,
                                 double cellWidth, double cellHeight, int dash, std::uint32_t gridPixel,
                                 std::uint32_t centrePixel);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct LayerDeleter {
        void operator()(PixelLayer* layer) const { DeleteHBitmap(layer); }
    };
    struct BitmapDeleter {
        void operator()(GpBitmap* bitmap) const { Gdiplus_DeleteBitmap(bitmap); }
    };
    using LayerPtr = std::unique_ptr<PixelLayer, LayerDeleter>;
    using BitmapPtr = std::unique_ptr<GpBitmap, BitmapDeleter>;

    WaveAxisStrip& Strip(int strip);
    const WaveAxisStrip& Strip(int strip) const;
    bool AnyCurveVisible() const;
    // True when a strip's labels changed after the background was last built.
    bool StripsChangedSinceBackground() const;
    bool InteractionEnabled() const;
    void CalcLayout();
    void ResetView();
    // Rendering (WaveWndRender.cpp)
    void RenderBackground();
    void DrawStripLabels(QPainter& painter);
    void DrawTextItems(QPainter& painter);
    void BuildPoints(WaveCurve& curve);
    void DrawMarkers();
    // Draws a curve's points with the painter, or straight into pixels (rows stride words apart,
    // what the painter paints into) where the line raster can.
    void DrawCurve(QPainter& painter, const CPtrArrayCtrl& points, COLORREF colour, std::uint32_t* pixels,
                   int stride);
    void DrawCounter(QPainter& painter, std::int64_t windows);
    void DrawHint(QPainter& painter);
    // Interaction (WaveWndMouse.cpp)
    void DragValueStep(const POINT& p);
    void DragTimeStep(const POINT& p);
    void ZoomTime(const POINT& p, int delta);
    void ZoomValue(const POINT& p, int delta);
    void SetAllValueRanges(double minValue, double maxValue);
    void SetAllViewOffsets(int offset);
    void SetTimeStripRange(double first, double last);
    void UpdateValueTip();
    QString TipText(int curve, int sampleNumber, double value) const;
    void ShowTip(const QString& text);
    void HideTip();

    int m_nClientWidth = 0;
    int m_nClientHeight = 0;
    BOOL m_bSmooth = 1;
    int m_nMaxPoints = -1;
    BOOL m_bShowPlotBack = 1;
    int m_nPlotBackMode = 0;
    COLORREF m_crPlotBack = 0;
    BitmapPtr m_pPlotImage;
    BitmapPtr m_pPlotImageScaled;
    int m_nCurveWidth = 3;
    BOOL m_bShowGrid = 1;
    int m_nGridRows = 16;
    int m_nGridDash = 1;
    std::uint32_t m_dwGridPixel = 0x00007F40;
    std::uint32_t m_dwCentrePixel = 0x00FF0000;
    int m_nCurveCount = 1;
    std::unique_ptr<WaveCurve[]> m_curves;
    LayerPtr m_front;
    std::uint32_t* m_pFrontPixels = nullptr;
    LayerPtr m_back;
    std::uint32_t* m_pBackPixels = nullptr;
    COLORREF m_crBack = 0;
    RECT m_rcPlot;
    double m_dCellWidth = 8.0;
    double m_dCellHeight = 8.0;
    BOOL m_bBackDirty = 0;
    double m_dXFirst = 0.0;
    double m_dXLast = 63.0;
    int m_nWindowLength = 64;
    int m_nViewOffset = 0;
    double m_dZoom = 1.0;
    double m_dDefMin = -32767.0;
    double m_dDefMax = 32767.0;
    WaveAxisStrip m_axes[4];
    unsigned m_stripRevisions[4] = {}; // the strips' revisions the background was built with

    // Mouse interaction
    BOOL m_bWheelValue = 0;
    BOOL m_bDragValue = 0;
    BOOL m_bWheelTime = 0;
    BOOL m_bDragTime = 0;
    POINT m_ptDrag;
    BOOL m_bDragging = 0;
    BOOL m_bFirstStepX = 1;
    BOOL m_bFirstStepY = 1;
    BOOL m_bTipEnabled = 0;
    BOOL m_bTipShown = 0;
    POINT m_ptMouse{-1, -1};
    BOOL m_bTracking = 0;
    std::unique_ptr<QLabel> m_tip;
    std::vector<QString> m_strTipFormat;
    IWaveTipHandler* m_pTipHandler = nullptr;
    void* m_pTipContext = nullptr;

    // Counter text
    BOOL m_bShowCounter = 0;
    QString m_strCounterPrefix;
    QFont m_counterFont;
    bool m_bCounterFontSet = false;
    COLORREF m_crCounter = 0;
    unsigned m_nCounterFormat = 0;

    // Text overlays
    mutable CBaseLock m_textLock;
    std::vector<std::unique_ptr<WaveTextItem>> m_textItems;

    // Hint over the plot (front layer only)
    QString m_hintText;

    // Markers
    BOOL m_bShowMarkers = 0;
    int m_nMarkerWidth = 3;
    std::uint32_t m_dwMarkerPixel = 0x00FFFF00;
    std::vector<int> m_markers;

    IWaveDrawHandler* m_pDrawHandler = nullptr;
    void* m_pDrawContext = nullptr;

    std::atomic<bool> m_repaintPending{false};
    std::vector<QPoint> m_scratch; // one curve's points while it is drawn
    CWaveLineRaster m_lineRaster;  // polylines drawn straight into the front layer
    // The front layer is the background plus the line raster's polylines, nothing else.
    bool m_bFrontOnlyLines = false;
    // The last paint drew straight into the window's image, not into the front layer.
    bool m_bFrontStale = false;

    // The chart's first pixel in the image the painter paints into, with its rows' distance in
    // words, for a whole repaint of the chart unscaled at a whole-pixel offset; null otherwise.
    std::uint32_t* DevicePixelsOf(QPainter& screen, const QRegion& region, int* stride) const;
    // Paints a frame of background and polylines only straight into that image; false when the
    // frame needs the front layer.
    bool PaintLinesIntoDevice(QPainter& screen, const QRegion& region);
};
