/*
 * Paints a label with a background colour, an optional still or animated picture and text over it,
 * composed off screen and then copied to the widget. Setters change the fields and ask for an
 * update; paintEvent later reads them through DrawItem. Without a picture, Composed reuses
 * finished images as long as CurrentLook is unchanged; with one, a single buffer is redrawn at
 * each paint. GIF frames come from a timer that steps the decoder, whose canvas the shown bitmap
 * points into, so the bitmap has to go before the decoder is unloaded. Line heights and figure
 * widths are cached too and depend on the font generation, area and resolution.
 */
#include "controls/ColorStatic.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QTimerEvent>
#include <algorithm>
#include <string_view>

#include "common/Containers.h"
#include "common/Strings.h"
#include "controls/ColorStaticLayout.h"
#include "controls/UiFonts.h"
#include "imaging/GdiplusQt.h"

namespace {

const QString kFontFace = QStringLiteral("宋体");
constexpr int kDefaultFramePeriodMs = 100;
// Lines measured and kept by one label at most (a label of distances sees a few hundred).
constexpr std::size_t kMaxLineHeights = 4096;
// Compositions one label keeps (each the label's size: a few tens of KiB for a number).
constexpr std::size_t kMaxComposed = 32;
// Stands in for numeric lines in the height cache. As a named object it lets LineHeight bind a
// reference to it without building a string.
const QString kOneFigure = QStringLiteral("0");

// COLORREF keeps red in the lowest byte, unlike QRgb, so the channels are taken out one by one:
// RGB(255, 0, 0) is 0x0000FF, which read as a QRgb value would be blue.
QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

COLORREF ToColorRef(const QColor& c) {
    return RGB(BYTE(c.red()), BYTE(c.green()), BYTE(c.blue()));
}

// Any value other than AlignNear and AlignFar centres the text.
Qt::Alignment HorizontalFlag(int align) {
    switch (align) {
    case AlignNear:
        return Qt::AlignLeft;
    case AlignFar:
        return Qt::AlignRight;
    default:
        return Qt::AlignHCenter;
    }
}

Qt::Alignment VerticalFlag(int align) {
    switch (align) {
    case AlignNear:
        return Qt::AlignTop;
    case AlignFar:
        return Qt::AlignBottom;
    default:
        return Qt::AlignVCenter;
    }
}

// Frees the block that DevideStringByCharListW returns with its own release function instead of
// delete.
struct WideBlockDeleter {
    void operator()(wchar_t* block) const { Internal_DelArrayW(block); }
};

} // namespace

CColorStatic::CColorStatic(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // All painting happens in paintEvent over an off-screen image: no erase beforehand.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_crBkColor = ToColorRef(palette().color(QPalette::Button));
    m_crTextColor = ToColorRef(palette().color(QPalette::ButtonText));
    // The first font is regular; SetFontSize, and so InitDisplay, switches to bold.
    m_pFont = MakeFont(12, false);
}

CColorStatic::~CColorStatic() {
    m_gifTimer.stop();
    // The animation frame refers to the decoder's canvas: release it before the decoder goes.
    m_pBitmap.reset();
    m_GifDecoder.Unload();
}

std::unique_ptr<QFont> CColorStatic::MakeFont(int points, bool bold) {
    if (points <= 0) {
        return nullptr; // no usable size: the label shows no text
    }
    return std::make_unique<QFont>(MakeUiFont(kFontFace, points, bold));
}

// Puts the look back to centred text, black, with evenly spread lines and no picture. A null text
// keeps the text the label already has, while an empty one clears it. The GIF loop settings are
// not touched.
void CColorStatic::InitDisplay(COLORREF bkColor, const wchar_t* text, int fontSize, int align) {
    m_rcText = RECT{};
    SetFontSize(fontSize);
    m_nAlign = align;
    m_nLineAlign = AlignCenter;
    m_bLineLimit = false;
    m_nLineSpace = 0;
    m_crTextColor = RGB(0, 0, 0);
    ClearImage();
    m_crBkColor = bkColor;
    if (text) {
        setText(QString::fromWCharArray(text));
    }
    update();
}

void CColorStatic::SetFontSize(int size) {
    m_pFont = MakeFont(size, true);
    // The new generation outdates both the composed images and the widest figure. The line heights
    // are cleared by hand, because LineHeight checks only the area and the resolution.
    ++m_fontGeneration;
    m_lineHeights.clear();
    update();
}

void CColorStatic::SetImage(const GpBitmap* source) {
    ClearImage();
    if (source) {
        m_pBitmap.reset(Gdiplus_CopyBitmap(source));
    }
    update();
}

void CColorStatic::SetWindowText(const wchar_t* text) {
    setText(text ? QString::fromWCharArray(text) : QString());
}

std::wstring CColorStatic::GetWindowText() const {
    return text().toStdWString();
}

void CColorStatic::SetTextColor(COLORREF colour) {
    m_crTextColor = colour;
    update();
}

void CColorStatic::SetBkColor(COLORREF colour) {
    m_crBkColor = colour;
    update();
}

void CColorStatic::SetTextAlign(int horizontal, int vertical) {
    m_nAlign = horizontal;
    m_nLineAlign = vertical;
    update();
}

void CColorStatic::SetLineSpace(int pixels) {
    m_nLineSpace = pixels;
    update();
}

void CColorStatic::SetTextRect(const RECT& rect) {
    m_rcText = rect;
    update();
}

// Also ends a running animation. It asks for no repaint, so each caller follows it with update().
void CColorStatic::ClearImage() {
    m_gifTimer.stop();
    m_pBitmap.reset();
    m_GifDecoder.Unload();
}

BOOL CColorStatic::LoadGifFromFile(const char* path, int framePeriodMs) {
    // The old picture goes before the new one is tried, so after a failed load the label shows
    // only its background and text.
    ClearImage();
    if (!path || !m_GifDecoder.LoadFromFile(path)) {
        update();
        return 0;
    }
    return StartGif(framePeriodMs);
}

BOOL CColorStatic::LoadGifFromMemory(const void* data, std::size_t size, int framePeriodMs) {
    ClearImage();
    if (!data || !m_GifDecoder.LoadFromMemory(data, size)) {
        update();
        return 0;
    }
    return StartGif(framePeriodMs);
}

// StepAnimation reads both flags at every step, so a change reaches a running animation. Once the
// timer has stopped, switching looping on does not restart it; only a new load does.
void CColorStatic::SetGifLoop(BOOL loop, BOOL rewind) {
    m_bGifLoop = loop;
    m_bGifRewind = rewind;
}

BOOL CColorStatic::StartGif(int framePeriodMs) {
    if (!m_GifDecoder.DecNextFrame(false)) {
        m_GifDecoder.Unload();
        update();
        return 0;
    }
    ShowGifFrame();
    update();
    if (m_GifDecoder.GetFrameCount() > 1) {
        // One period serves the whole animation: the caller's if positive, else the decoder's
        // delay, else the default. With framePeriodMs 0 and a delay of 40 it is 40 ms; with both 0
        // it is 100 ms.
        int period = framePeriodMs > 0 ? framePeriodMs : m_GifDecoder.GetFrameDelayMs();
        m_gifTimer.start(period > 0 ? period : kDefaultFramePeriodMs, this);
    }
    return 1;
}

void CColorStatic::ShowGifFrame() {
    // Drops the old view of the canvas before a new one is made. A row is width * 4 bytes, four
    // per ARGB pixel, so a 100 pixel wide frame has rows of 400 bytes.
    m_pBitmap.reset();
    const int width = m_GifDecoder.GetGifWidth();
    // The bitmap shows the decoder's canvas in place; each step recomposes that canvas.
    m_pBitmap.reset(Gdiplus_LoadBitmapFromImageBits(m_GifDecoder.GetGifFrameBuffer(), width,
                                                    m_GifDecoder.GetGifHeight(), width * 4,
                                                    GpPixelFormat32bppARGB));
}

void CColorStatic::StepAnimation() {
    m_GifDecoder.DecNextFrame(false);
    // Index 0 right after a step counts as the end of a pass, which ends the animation unless
    // looping is on.
    const bool lastStep = m_GifDecoder.GetCurFrameIndex() == 0 && m_bGifLoop == 0;
    // Decodes the first frame again so that the animation rests on it; with any value but 1 the
    // label keeps the frame the step above produced.
    if (lastStep && m_bGifRewind == 1) {
        m_GifDecoder.ResetGifFrameIndex();
        m_GifDecoder.DecNextFrame(false);
    }
    ShowGifFrame();
    update();
    if (lastStep) {
        m_gifTimer.stop();
    }
}

void CColorStatic::timerEvent(QTimerEvent* event) {
    // While the label is hidden the timer keeps running but no frame is decoded, so the animation
    // goes on from the same frame when it is shown again.
    if (event->timerId() == m_gifTimer.timerId() && isVisible()) {
        StepAnimation();
    }
    QLabel::timerEvent(event);
}

void CColorStatic::paintEvent(QPaintEvent*) {
    if (!m_pBitmap) {
        // The reference points into m_composed and holds only until the next call of Composed, so
        // it is drawn at once.
        const QImage& composed = Composed(text());
        QPainter screen(this);
        screen.drawImage(0, 0, composed);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // DrawItem covers the whole image: what the last paint left in it does not show.
    if (m_buffer.size() != size() * ratio || m_buffer.devicePixelRatio() != ratio) {
        m_buffer = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        m_buffer.setDevicePixelRatio(ratio);
    }
    {
        // The inner scope ends this painter before the image is drawn to the screen.
        QPainter offscreen(&m_buffer);
        DrawItem(offscreen, rect());
    }
    QPainter screen(this);
    screen.drawImage(0, 0, m_buffer);
}

void CColorStatic::DrawItem(QPainter& painter, const QRect& item) {
    // Transparent parts of a picture show the background colour.
    painter.fillRect(item, ToQColor(m_crBkColor));
    const QImage* image = m_pBitmap ? Gdiplus_BitmapImage(m_pBitmap.get()) : nullptr;
    if (image && !image->isNull()) {
        // Stretched over the whole control: the aspect ratio is not kept.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(item), *image, QRectF(image->rect()));
    }
    const QString content = text();
    // This return also guards the measuring code: LineHeight and IsShortFigureLine dereference
    // m_pFont without a check and are reached only past this point.
    if (!m_pFont || content.isEmpty()) {
        return;
    }
    const RECT& r = m_rcText;
    // An empty text rectangle means the whole control.
    const QRectF area = r.IsEmpty() ? QRectF(item) : QRectF(r.left, r.top, r.Width(), r.Height());
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(*m_pFont);
    painter.setPen(ToQColor(m_crTextColor));
    // A negative line space leaves line breaks, wrapping and placement to one drawText call; zero
    // or more goes through DrawTextLines, which places every line itself.
    if (m_nLineSpace < 0) {
        const int flags = int(HorizontalFlag(m_nAlign) | VerticalFlag(m_nLineAlign)) | Qt::TextWordWrap;
        // The clip set below must not outlast this text, so the painter's state is saved and put
        // back.
        painter.save();
        if (m_bLineLimit) {
            painter.setClipRect(area); // only what fits the text area shows
        }
        painter.drawText(area, flags, content);
        painter.restore();
        return;
    }
    DrawTextLines(painter, content, area);
}

// Splits the text at line feeds, measures each piece at the width of the area, gets the tops from
// LayoutLineTops and draws each piece in a rectangle of its own. A piece that wraps simply has a
// taller rectangle.
void CColorStatic::DrawTextLines(QPainter& painter, const QString& content, const QRectF& area) {
    const std::wstring wide = content.toStdWString();
    CPtrArrayCtrl pieces;
    std::unique_ptr<wchar_t, WideBlockDeleter> block(
        DevideStringByCharListW(wide.c_str(), int(wide.size()), L"\n", 1, 0, pieces, -1));
    const int count = pieces.GetCount();
    if (!block || count == 0) {
        return;
    }
    QStringList lines;
    std::vector<float> heights;
    for (int i = 0; i < count; ++i) {
        // fromWCharArray copies the characters, so the lines do not depend on the split block.
        const QString line = QString::fromWCharArray(static_cast<const wchar_t*>(pieces.GetAt(i)));
        lines.push_back(line);
        // An empty line measures nothing; it still takes its gap.
        heights.push_back(line.isEmpty() ? 0.0f : LineHeight(line, area, painter.device()));
    }
    const std::vector<float> tops = LayoutLineTops(heights, area, m_nLineSpace, m_nLineAlign);
    const int flags = int(HorizontalFlag(m_nAlign) | VerticalFlag(m_nLineAlign)) | Qt::TextWordWrap;
    for (int i = 0; i < count; ++i) {
        if (!lines[i].isEmpty()) {
            painter.drawText(QRectF(area.left(), tops[i], area.width(), heights[i]), flags, lines[i]);
        }
    }
}

float CColorStatic::LineHeight(const QString& line, const QRectF& area, const QPaintDevice* device) {
    // A label showing a stream of numbers measures each number once, not at every paint.
    const int dpi = device ? device->logicalDpiY() : 0;
    // Wrapping makes a height depend on the area's width, and the resolution changes the font's
    // pixels, so a change of either empties the cache. A full cache is emptied as a whole too,
    // which costs only new measuring.
    if (area != m_lineHeightsArea || dpi != m_lineHeightsDpi || m_lineHeights.size() >= kMaxLineHeights) {
        m_lineHeights.clear();
        m_lineHeightsArea = area;
        m_lineHeightsDpi = dpi;
    }
    // A number too short to wrap takes one line of the font's figures, as high as any other such
    // line: "0" is measured for all of them, so a stream of new distances lays none out.
    const QString& measured = IsShortFigureLine(line, area, device) ? kOneFigure : line;
    const auto found = m_lineHeights.find(measured);
    if (found != m_lineHeights.end()) {
        return found->second;
    }
    const QFontMetricsF metrics(*m_pFont, device);
    const auto height = float(metrics.boundingRect(area, Qt::TextWordWrap, measured).height());
    m_lineHeights.emplace(measured, height);
    return height;
}

// True only when the line is sure to stay on one row, so that its height can be taken from "0". A
// false result is harmless: the line is then measured itself.
bool CColorStatic::IsShortFigureLine(const QString& line, const QRectF& area, const QPaintDevice* device) {
    if (line.isEmpty() || line.size() > 16) {
        return false;
    }
    for (const QChar c : line) {
        if (!(c.unicode() >= u'0' && c.unicode() <= u'9') && c != u'-' && c != u'.') {
            return false;
        }
    }
    // Wider than the widest figure of the font times their count, the line cannot wrap.
    const int dpi = device ? device->logicalDpiY() : 0;
    // Measures the twelve characters again only after a font or resolution change.
    if (m_figureWidthFont != m_fontGeneration || m_figureWidthDpi != dpi) {
        const QFontMetricsF metrics(*m_pFont, device);
        qreal widest = 0;
        for (const char c : std::string_view("0123456789-.")) {
            widest = std::max(widest, metrics.horizontalAdvance(QChar(c)));
        }
        // The test below multiplies this by one more than the line's length: with a widest figure
        // of 8 pixels, "12.5" needs (4 + 1) * 8 = 40 pixels of width to count as short.
        m_widestFigure = widest;
        m_figureWidthFont = m_fontGeneration;
        m_figureWidthDpi = dpi;
    }
    // A margin of a figure for the engine's rounding.
    return (line.size() + 1) * m_widestFigure <= area.width();
}

// Holds what a picture-free image depends on besides its text. A new setting that DrawItem uses
// has to be added here, or Composed would go on returning images made with the old value.
CColorStatic::Look CColorStatic::CurrentLook() const {
    Look look;
    look.background = m_crBkColor;
    look.textColour = m_crTextColor;
    look.fontGeneration = m_fontGeneration;
    look.align = m_nAlign;
    look.lineAlign = m_nLineAlign;
    look.lineSpace = m_nLineSpace;
    look.lineLimit = m_bLineLimit;
    look.textLeft = m_rcText.left;
    look.textTop = m_rcText.top;
    look.textRight = m_rcText.right;
    look.textBottom = m_rcText.bottom;
    look.ratio = devicePixelRatioF();
    look.pixels = size() * look.ratio;
    return look;
}

// content has to equal text(): it is only the key of the entry, while DrawItem reads the text from
// the label itself.
const QImage& CColorStatic::Composed(const QString& content) {
    const Look look = CurrentLook();
    if (!(look == m_composedLook)) {
        m_composed.clear();
        m_composedLook = look;
    }
    const auto found = std::find_if(m_composed.begin(), m_composed.end(),
                                    [&](const auto& entry) { return entry.first == content; });
    if (found != m_composed.end()) {
        // Moves the hit to the front and keeps the order of the rest: finding C in A, B, C gives
        // C, A, B. The last entry is thus the one unused for longest, which is dropped below when
        // the list is full.
        std::rotate(m_composed.begin(), found, found + 1);
        return m_composed.front().second;
    }
    QImage image(look.pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(look.ratio);
    {
        // The painter has to end before the image is moved into the list.
        QPainter offscreen(&image);
        DrawItem(offscreen, rect());
    }
    if (m_composed.size() >= kMaxComposed) {
        m_composed.pop_back();
    }
    m_composed.emplace(m_composed.begin(), content, std::move(image));
    return m_composed.front().second;
}
