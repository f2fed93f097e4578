#pragma once
// An indicator label that paints itself: an image stretched over the whole control or a flat
// background colour, then its text in a bold font of its own, aligned horizontally and vertically,
// as one block or line by line. It can also play an animated GIF on its animation timer.
// Everything is composed off screen and copied to the screen in one step, so it never flickers.
#include <QBasicTimer>
#include <QImage>
#include <QLabel>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/BaseTypes.h"
#include "common/GifDecoder.h"
#include "imaging/GdiplusHelpers.h"

// Text alignments of the label, horizontal and vertical alike.
enum ColorStaticAlign { AlignNear = 0, AlignCenter = 1, AlignFar = 2 };

class CColorStatic : public QLabel {
    Q_OBJECT
public:
    // Defaults: no image, the desktop's button-face background and button-text colour, a 12-point
    // regular "宋体" font, text centred both ways and drawn as one block.
    explicit CColorStatic(QWidget* parent = nullptr);
    ~CColorStatic() override;

    // Sets the label up for display: whole-control text area, a bold font of fontSize points,
    // horizontal alignment align (0 near, 1 centre, 2 far) with lines centred vertically, text laid
    // out line by line with an automatic gap, black text, no image (any animation stops), the
    // background colour bkColor; text replaces the window text unless null ("" clears it).
    void InitDisplay(COLORREF bkColor, const wchar_t* text, int fontSize, int align);
    // Replaces the font by a bold one of size points.
    void SetFontSize(int size);
    // Shows a deep copy of source stretched over the control (null: the background colour); any
    // animation stops. The caller keeps source.
    void SetImage(const GpBitmap* source);

    // The window text, shown on the next repaint.
    void SetWindowText(const wchar_t* text);
    std::wstring GetWindowText() const;

    // Loads an animated GIF, shows its first frame and steps one frame every framePeriodMs
    // milliseconds (0 or less: the GIF's own delay, 100 ms when it has none). Returns 0 (and
    // shows the background) for a file or block that does not decode.
    BOOL LoadGifFromFile(const char* path, int framePeriodMs = 0);
    BOOL LoadGifFromMemory(const void* data, std::size_t size, int framePeriodMs = 0);
    // loop 1: the animation repeats; 0: it ends after the last frame, back on the first frame
    // when rewind is 1.
    void SetGifLoop(BOOL loop, BOOL rewind);
    // 1 while the animation timer runs.
    BOOL IsAnimating() const { return m_gifTimer.isActive() ? 1 : 0; }

    // Text colour and background colour as colour references 0x00BBGGRR.
    void SetTextColor(COLORREF colour);
    COLORREF GetTextColor() const { return m_crTextColor; }
    void SetBkColor(COLORREF colour);
    COLORREF GetBkColor() const { return m_crBkColor; }
    // Horizontal and vertical (line) alignment, each 0 near, 1 centre, 2 far.
    void SetTextAlign(int horizontal, int vertical);
    // -1: one block; 0: line by line with an automatic gap; above 0: line by line, this gap.
    void SetLineSpace(int pixels);
    // The area the text is laid out in; an empty rectangle means the whole control.
    void SetTextRect(const RECT& rect);
    // The current font; null when none could be made.
    const QFont* GetFont() const { return m_pFont.get(); }
    // The image shown, owned by the label; null when the background colour shows.
    const GpBitmap* GetImage() const { return m_pBitmap.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    struct BitmapDeleter {
        void operator()(GpBitmap* bitmap) const { Gdiplus_DeleteBitmap(bitmap); }
    };
    using BitmapPtr = std::unique_ptr<GpBitmap, BitmapDeleter>;

    void DrawItem(QPainter& painter, const QRect& item);
    void DrawTextLines(QPainter& painter, const QString& text, const QRectF& area);
    void ClearImage();
    BOOL StartGif(int framePeriodMs);
    void ShowGifFrame();
    void StepAnimation();
    static std::unique_ptr<QFont> MakeFont(int points, bool bold);

    // The height a line of text takes in the text area, measured once per line for the font,
    // area and device it was measured for.
    float LineHeight(const QString& line, const QRectF& area, const QPaintDevice* device);
    // A line of figures (digits, '-', '.') that fits the text area's width whatever its figures.
    bool IsShortFigureLine(const QString& line, const QRectF& area, const QPaintDevice* device);

    BitmapPtr m_pBitmap;
    CGifDecoder m_GifDecoder;
    COLORREF m_crBkColor = 0;
    BOOL m_bGifLoop = 1;
    BOOL m_bGifRewind = 0;
    std::unique_ptr<QFont> m_pFont;
    COLORREF m_crTextColor = 0;
    int m_nAlign = AlignCenter;
    int m_nLineAlign = AlignCenter;
    bool m_bLineLimit = true;
    RECT m_rcText{};
    int m_nLineSpace = -1;
    QBasicTimer m_gifTimer;
    // Everything but the text that a composition without a picture depends on.
    struct Look {
        COLORREF background = 0, textColour = 0;
        int fontGeneration = 0, align = 0, lineAlign = 0, lineSpace = 0;
        bool lineLimit = false;
        int textLeft = 0, textTop = 0, textRight = 0, textBottom = 0;
        QSize pixels;
        qreal ratio = 1.0;
        bool operator==(const Look&) const = default;
    };
    Look CurrentLook() const;
    // The composition of text in the current look: kept for the last few texts (a label of
    // distances shows the same numbers again and again), so one shown again is not laid out again.
    const QImage& Composed(const QString& text);

    // The off-screen image a paint composes in, kept from paint to paint.
    QImage m_buffer;
    int m_fontGeneration = 0;
    Look m_composedLook;
    std::vector<std::pair<QString, QImage>> m_composed; // most recently shown first
    // LineHeight's measurements and what they hold for.
    std::unordered_map<QString, float> m_lineHeights;
    QRectF m_lineHeightsArea;
    int m_lineHeightsDpi = 0;
    // The font's widest figure, for the font of generation m_figureWidthFont on a device of
    // m_figureWidthDpi.
    qreal m_widestFigure = 0;
    int m_figureWidthFont = -1;
    int m_figureWidthDpi = 0;
};
