/*
 * Checks the colour label by painting it into images and measuring the pixels. Render produces the
 * image, and IsInk, InkRuns and CountPixels reduce it to runs of inked rows or columns, or to a
 * count of one exact colour. MeasureInkMargins finds how far glyph ink sits inside its line box,
 * so the spacing tests can tell layout gaps from font spacing. The animation tests poll the
 * painted colour while the event loop runs, and the last test checks font metrics without a label.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "GifFixture.h"
#include "controls/ColorStatic.h"
#include "controls/UiFonts.h"
#include "imaging/GdiplusQt.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kGreen = RGB(0, 160, 0);

// RGB32 fixes alpha at 255, so pixels compare equal to qRgb values and two renders can be compared
// as whole images.
QImage Render(CColorStatic& label) {
    return label.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Sums the differences of the three channels so that faint antialiased edges do not count. On
// white, grey 220 gives 3 * 35 = 105 and is background, while grey 214 gives 3 * 41 = 123 and is
// ink.
bool IsInk(QRgb pixel, QRgb background) {
    return std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background)) +
               std::abs(qBlue(pixel) - qBlue(background)) >
           120;
}

// Rows (or columns) of the image that hold ink, as [first, last] runs.
std::vector<std::pair<int, int>> InkRuns(const QImage& image, QRgb background, bool rows) {
    std::vector<std::pair<int, int>> runs;
    const int outer = rows ? image.height() : image.width();
    const int inner = rows ? image.width() : image.height();
    bool inRun = false;
    // Both ends of a run are inclusive: ink in rows 3, 4, 5 and 9 gives {3, 5} and {9, 9}, and an
    // image without ink gives an empty list.
    for (int i = 0; i < outer; ++i) {
        bool ink = false;
        for (int j = 0; j < inner && !ink; ++j) {
            ink = IsInk(rows ? image.pixel(j, i) : image.pixel(i, j), background);
        }
        if (ink && !inRun) {
            runs.push_back({i, i});
        } else if (ink) {
            runs.back().second = i;
        }
        inRun = ink;
    }
    return runs;
}

int CountPixels(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            n += image.pixel(x, y) == colour;
        }
    }
    return n;
}

struct BitmapDeleter {
    void operator()(GpBitmap* b) const { Gdiplus_DeleteBitmap(b); }
};
using Bitmap = std::unique_ptr<GpBitmap, BitmapDeleter>;

// 20 x 20: red left half, blue right half.
Bitmap SplitPicture() {
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::red);
    for (int y = 0; y < 20; ++y) {
        for (int x = 10; x < 20; ++x) {
            image.setPixel(x, y, qRgb(0, 0, 255));
        }
    }
    return Bitmap(Gdiplus_BitmapFromImage(image));
}

bool IsRed(QRgb p) {
    return qRed(p) > 200 && qGreen(p) < 40 && qBlue(p) < 40;
}
bool IsBlue(QRgb p) {
    return qBlue(p) > 200 && qRed(p) < 40 && qGreen(p) < 40;
}

TEST(ColorStatic, StretchedImageFillsTheControlDistorted) {
    CColorStatic label;
    label.resize(200, 50);
    label.InitDisplay(kGreen, L"", 40, AlignFar);
    {
        Bitmap source = SplitPicture();
        label.SetImage(source.get());
    } // the label keeps its own copy
    ASSERT_NE(label.GetImage(), nullptr);
    const QImage shown = Render(label);
    // Letter-boxing would leave green bands left and right of a 50 x 50 picture.
    EXPECT_EQ(CountPixels(shown, qRgb(0, 160, 0)), 0);
    // The 20 x 20 picture grows 10 times in width and 2.5 times in height, which puts the seam at
    // x = 100. The probes at 95 and 105 stay five pixels clear of it, and the others sit near the
    // corners.
    for (QPoint p : {QPoint(1, 1), QPoint(1, 48), QPoint(95, 25)}) {
        EXPECT_TRUE(IsRed(shown.pixel(p))) << p.x() << "," << p.y();
    }
    for (QPoint p : {QPoint(198, 1), QPoint(198, 48), QPoint(105, 25)}) {
        EXPECT_TRUE(IsBlue(shown.pixel(p))) << p.x() << "," << p.y();
    }
}

TEST(ColorStatic, NullImageShowsTheBackground) {
    CColorStatic label;
    label.resize(60, 40);
    label.InitDisplay(kGreen, L"", 40, AlignFar);
    Bitmap source = SplitPicture();
    label.SetImage(source.get());
    label.SetImage(nullptr);
    EXPECT_EQ(label.GetImage(), nullptr);
    EXPECT_EQ(CountPixels(Render(label), qRgb(0, 160, 0)), 60 * 40);
}

TEST(ColorStatic, InitDisplayKeepsTextForNullAndClearsItForEmpty) {
    CColorStatic label;
    label.resize(120, 60);
    label.setText(QStringLiteral("厘米"));
    // Null means keep the present text here, while an empty string clears it.
    label.InitDisplay(kWhite, nullptr, 30, AlignNear);
    EXPECT_EQ(label.GetWindowText(), L"厘米");
    EXPECT_GT(CountPixels(Render(label), qRgb(0, 0, 0)), 0);

    label.InitDisplay(kWhite, L"", 30, AlignNear);
    EXPECT_EQ(label.GetWindowText(), L"");
    EXPECT_EQ(CountPixels(Render(label), qRgb(255, 255, 255)), 120 * 60);

    label.SetWindowText(L"460");
    EXPECT_EQ(label.text(), QStringLiteral("460"));
    // Unlike InitDisplay, SetWindowText treats null as empty text, so 460 is erased.
    label.SetWindowText(nullptr);
    EXPECT_EQ(label.GetWindowText(), L"");
}

TEST(ColorStatic, TextIsBlackAfterInitDisplayWhateverTheDesktopSays) {
    const QPalette saved = QApplication::palette();
    QPalette red = saved;
    red.setColor(QPalette::ButtonText, Qt::red);
    red.setColor(QPalette::Button, QColor(10, 20, 30));
    // The label is built while the altered palette is in force, and the old one returns at once so
    // that other tests keep their colours. The two checks below then show that the label holds the
    // colours it found at construction.
    QApplication::setPalette(red);
    CColorStatic label;
    QApplication::setPalette(saved);
    EXPECT_EQ(label.GetTextColor(), RGB(255, 0, 0));
    EXPECT_EQ(label.GetBkColor(), RGB(10, 20, 30));

    label.resize(160, 80);
    label.InitDisplay(kWhite, L"88", 40, AlignCenter);
    EXPECT_EQ(label.GetTextColor(), RGB(0, 0, 0));
    const QImage shown = Render(label);
    // Guards the loop below, which a blank white image would pass as well.
    EXPECT_GT(CountPixels(shown, qRgb(0, 0, 0)), 50);
    // Black text blended into white gives equal red, green and blue; a leftover of the red palette
    // would break that equality.
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb p = shown.pixel(x, y);
            ASSERT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p))
                << "coloured pixel at " << x << "," << y;
        }
    }
}

TEST(ColorStatic, FontFollowsTheLayoutScaleInBold) {
    CColorStatic label;
    ASSERT_NE(label.GetFont(), nullptr);
    EXPECT_EQ(label.GetFont()->pointSize(), 12);
    EXPECT_FALSE(label.GetFont()->bold());

    label.resize(300, 120);
    // Font sizes are a base of 40 times a scale, truncated: 40 * 0.8 gives 32 here and 40 * 1.25
    // gives 50 below.
    label.InitDisplay(kWhite, L"460", int(std::trunc(40 * 0.8)), AlignFar);
    EXPECT_EQ(label.GetFont()->pointSize(), 32);
    EXPECT_TRUE(label.GetFont()->bold());
    const auto small = InkRuns(Render(label), qRgb(255, 255, 255), true);

    label.SetFontSize(int(std::trunc(40 * 1.25)));
    EXPECT_EQ(label.GetFont()->pointSize(), 50);
    EXPECT_TRUE(label.GetFont()->bold());
    const auto large = InkRuns(Render(label), qRgb(255, 255, 255), true);
    ASSERT_EQ(small.size(), 1u);
    ASSERT_EQ(large.size(), 1u);
    const double ratio = double(large[0].second - large[0].first) / (small[0].second - small[0].first);
    // Ink height should grow with the point size: 50 / 32 is about 1.56, and the tolerance accepts
    // roughly 1.41 to 1.71 to allow for pixel rounding.
    EXPECT_NEAR(ratio, 50.0 / 32.0, 0.15);

    label.SetFontSize(0);
    EXPECT_EQ(label.GetFont(), nullptr);
    EXPECT_EQ(CountPixels(Render(label), qRgb(255, 255, 255)), 300 * 120) << "no font, no text";
}

// Where one line's ink sits inside its line box: rows above the ink (top aligned) and below it
// (bottom aligned), measured with the text drawn as one block.
struct InkMargins {
    int above = 0;
    int below = 0;
};

// Paints the line against the top edge and then against the bottom edge of the label. The line
// must leave ink, because front() and back() need at least one run.
InkMargins MeasureInkMargins(const wchar_t* line, int height) {
    CColorStatic label;
    label.resize(120, height);
    label.InitDisplay(kWhite, line, 20, AlignCenter);
    label.SetLineSpace(-1);
    label.SetTextAlign(AlignCenter, AlignNear);
    const auto top = InkRuns(Render(label), qRgb(255, 255, 255), true);
    label.SetTextAlign(AlignCenter, AlignFar);
    const auto bottom = InkRuns(Render(label), qRgb(255, 255, 255), true);
    // With the text at the top, the first ink row is itself the upper margin. With it at the
    // bottom, a last ink row of 194 in a height of 200 leaves 200 - 1 - 194 = 5 rows below.
    return {top.front().first, height - 1 - bottom.back().second};
}

TEST(ColorStatic, TwoLinesCentredWithEqualGaps) {
    const int height = 200;
    const InkMargins m = MeasureInkMargins(L"88", height);
    CColorStatic label;
    label.resize(120, height);
    label.InitDisplay(kWhite, L"88\n88", 20, AlignCenter);
    const auto lines = InkRuns(Render(label), qRgb(255, 255, 255), true);
    ASSERT_EQ(lines.size(), 2u);
    // Taking the margins off turns distances between ink into gaps between line boxes. With
    // margins of 4 above and 5 below and ink in rows 53-69 and 128-144, above is 53 - 4 = 49,
    // between is 128 - 69 - 1 - 4 - 5 = 49 and below is 199 - 144 - 5 = 50.
    const int above = lines[0].first - m.above;
    const int between = lines[1].first - lines[0].second - 1 - m.above - m.below;
    const int below = height - 1 - lines[1].second - m.below;
    EXPECT_GT(above, 20);
    EXPECT_NEAR(between, above, 1.5);
    EXPECT_NEAR(below, above, 1.5);
}

// A label that shows one text after another (a stream of distances) paints each as a label
// given only that text would, also after its font, its text area or its size changed between two
// paints of the same lines.
TEST(ColorStatic, PaintsEachTextAsAFreshLabelAfterItsFontAreaOrSizeChanged) {
    // Builds the reference image from a label that has painted nothing before, so no state from an
    // earlier paint can reach it. A null area leaves the text rectangle untouched.
    const auto fresh = [](const wchar_t* text, int fontSize, QSize size, const RECT* area) {
        CColorStatic label;
        label.resize(size);
        label.InitDisplay(kWhite, text, fontSize, AlignCenter);
        if (area) {
            label.SetTextRect(*area);
        }
        return Render(label);
    };
    CColorStatic label;
    label.resize(120, 200);
    label.InitDisplay(kWhite, L"88\n88", 20, AlignCenter);
    // The first text comes back in third place, so a line layout kept from the text before it
    // would show as a difference.
    for (const wchar_t* text : {L"88\n88", L"1\n234", L"88\n88", L"460"}) {
        label.SetWindowText(text);
        EXPECT_EQ(Render(label), fresh(text, 20, QSize(120, 200), nullptr)) << QString::fromWCharArray(text).toStdString();
    }
    label.SetWindowText(L"88\n88");
    label.SetFontSize(40);
    EXPECT_EQ(Render(label), fresh(L"88\n88", 40, QSize(120, 200), nullptr)) << "after the font grew";
    // "88 88" fits the width of the whole label on one line, and takes two in the narrow area.
    label.resize(400, 300);
    label.SetWindowText(L"88 88\n8");
    EXPECT_EQ(Render(label), fresh(L"88 88\n8", 40, QSize(400, 300), nullptr)) << "after a resize";
    const RECT narrow{0, 0, 90, 300};
    label.SetTextRect(narrow);
    EXPECT_EQ(Render(label), fresh(L"88 88\n8", 40, QSize(400, 300), &narrow)) << "in a narrow text area";
    // Colours, alignment and line gap, each changed after the same text was painted.
    const std::vector<std::function<void(CColorStatic&)>> changes = {
        [](CColorStatic& target) { target.SetTextColor(kGreen); },
        [](CColorStatic& target) { target.SetBkColor(RGB(0, 0, 90)); },
        [](CColorStatic& target) { target.SetTextAlign(AlignNear, AlignCenter); },
        [](CColorStatic& target) { target.SetLineSpace(9); },
        [](CColorStatic& target) { target.SetTextAlign(AlignNear, AlignFar); },
    };
    // Changes add up: by round n the label has had changes 1 to n with a paint between them, while
    // the reference label gets the same n in the same order before its first paint. In round 3
    // that is text colour, background and alignment.
    for (std::size_t n = 1; n <= changes.size(); ++n) {
        const QImage before = Render(label);
        changes[n - 1](label);
        CColorStatic other;
        other.resize(400, 300);
        other.InitDisplay(kWhite, L"88 88\n8", 40, AlignCenter);
        other.SetTextRect(narrow);
        for (std::size_t i = 0; i < n; ++i) {
            changes[i](other);
        }
        const QImage after = Render(label);
        // Without this check, a change with no visible effect would let the comparison below pass
        // for nothing.
        EXPECT_NE(after, before) << "change " << n << " showed nothing";
        EXPECT_EQ(after, Render(other)) << "after change " << n;
    }
}

TEST(ColorStatic, FarLineAlignmentEndsOneGapAboveTheBottom) {
    const int height = 200;
    const InkMargins m = MeasureInkMargins(L"88", height);
    CColorStatic label;
    label.resize(120, height);
    label.InitDisplay(kWhite, L"88\n88", 20, AlignCenter);
    label.SetTextAlign(AlignCenter, AlignFar);
    label.SetLineSpace(12);
    const auto lines = InkRuns(Render(label), qRgb(255, 255, 255), true);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(height - 1 - lines[1].second - m.below, 12, 1.5);
    EXPECT_NEAR(lines[1].first - lines[0].second - 1 - m.above - m.below, 12, 1.5);
}

TEST(ColorStatic, HorizontalAlignmentNearCentreFar) {
    CColorStatic label;
    label.resize(240, 80);
    const struct {
        int align;
        const char* name;
    } cases[] = {{AlignNear, "near"}, {AlignCenter, "centre"}, {AlignFar, "far"}};
    for (const auto& c : cases) {
        label.InitDisplay(kWhite, L"460", 20, c.align);
        // Passing false scans columns. The digits may form several runs, so the text reaches from
        // the start of the first to the end of the last.
        const auto columns = InkRuns(Render(label), qRgb(255, 255, 255), false);
        ASSERT_FALSE(columns.empty()) << c.name;
        const int left = columns.front().first;
        const int right = 239 - columns.back().second;
        switch (c.align) {
        case AlignNear:
            EXPECT_LE(left, 4) << c.name;
            EXPECT_GT(right, 100) << c.name;
            break;
        case AlignFar:
            EXPECT_LE(right, 4) << c.name;
            EXPECT_GT(left, 100) << c.name;
            break;
        default:
            EXPECT_NEAR(left, right, 2) << c.name;
        }
    }
}

TEST(ColorStatic, GifFramesStepOnTheAnimationTimer) {
    const std::vector<QColor> colours = {Qt::red, Qt::green, Qt::blue};
    const std::vector<std::uint8_t> gif = MakeSolidFramesGif(colours, 4, 4, 5);
    for (BOOL rewind : {0, 1}) {
        SCOPED_TRACE(rewind);
        CColorStatic label;
        label.resize(16, 16);
        label.InitDisplay(kWhite, L"", 12, AlignCenter);
        label.show();
        // The zero turns looping off, and it is set before loading so that it governs the
        // animation from its first frame.
        label.SetGifLoop(0, rewind);
        ASSERT_EQ(label.LoadGifFromMemory(gif.data(), gif.size(), 40), 1);
        EXPECT_EQ(label.IsAnimating(), 1);

        // Starts with the first frame and gains an entry when the colour differs from the last
        // one, so repeated polls of one frame count once.
        std::vector<QRgb> seen{Render(label).pixel(8, 8)};
        QElapsedTimer clock;
        clock.start();
        // The time limit makes a stuck animation fail the checks below instead of hanging the run;
        // qWait runs the event loop, without which timers would not fire.
        while (label.IsAnimating() && clock.elapsed() < 5000) {
            QTest::qWait(5);
            const QRgb now = Render(label).pixel(8, 8);
            if (now != seen.back()) {
                seen.push_back(now);
            }
        }
        EXPECT_EQ(label.IsAnimating(), 0) << "a non-looping animation ends";
        // The last step decodes the last frame; rewinding then goes straight back to the first.
        const std::vector<QRgb> expected =
            rewind ? std::vector<QRgb>{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(255, 0, 0)}
                   : std::vector<QRgb>{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
        EXPECT_EQ(seen, expected);
    }
}

TEST(ColorStatic, LoopingGifKeepsGoingUntilTheImageChanges) {
    const std::vector<std::uint8_t> gif = MakeSolidFramesGif({Qt::red, Qt::blue}, 4, 4, 5);
    CColorStatic label;
    label.resize(16, 16);
    label.InitDisplay(kGreen, L"", 12, AlignCenter);
    label.show();
    ASSERT_EQ(label.LoadGifFromMemory(gif.data(), gif.size(), 10), 1);
    int changes = 0;
    QRgb last = Render(label).pixel(8, 8);
    QElapsedTimer clock;
    clock.start();
    // With two frames, four changes mean red, blue, red, blue, red, so the animation has started
    // over. SetGifLoop is not called here, so looping is the default.
    while (changes < 4 && clock.elapsed() < 5000) {
        QTest::qWait(3);
        const QRgb now = Render(label).pixel(8, 8);
        changes += now != last;
        last = now;
    }
    EXPECT_GE(changes, 4) << "red and blue alternate";
    label.SetImage(nullptr);
    EXPECT_EQ(label.IsAnimating(), 0);
    EXPECT_EQ(Render(label).pixel(8, 8), qRgb(0, 160, 0));

    const char garbage[] = "GIF89a but not really";
    // The data opens like a GIF but is not one. A failed load returns 0 and leaves the emptied
    // label with no picture and no animation.
    EXPECT_EQ(label.LoadGifFromMemory(garbage, sizeof garbage), 0);
    EXPECT_EQ(label.LoadGifFromFile("/nonexistent/picture.gif"), 0);
    EXPECT_EQ(label.IsAnimating(), 0);
    EXPECT_EQ(label.GetImage(), nullptr);
}

TEST(ColorStatic, ReportsItsTextAsAStaticText) {
    CColorStatic label;
    label.InitDisplay(kWhite, L"460", 40, AlignFar);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&label);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::StaticText);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("460"));
    label.SetWindowText(L"123");
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("123"));
    Bitmap picture = SplitPicture();
    label.SetImage(picture.get());
    EXPECT_EQ(iface->role(), QAccessible::StaticText) << "a picture keeps the role";
}

} // namespace

// A label measures one line of figures that cannot wrap by the height of "0": on the window's
// font at the sizes its number labels take, every such line of a distance is exactly as high.
TEST(ColorStatic, EveryShortLineOfFiguresIsAsHighAsZero) {
    std::vector<QString> lines;
    for (int n = -50; n <= 1200; ++n) {
        lines.push_back(QString::number(n));
    }
    lines.push_back(QStringLiteral("12.5"));
    lines.push_back(QStringLiteral("0.000"));
    for (const int points : {10, 15, 20, 30, 40, 60, 80}) {
        const QFontMetricsF metrics(MakeUiFont(QStringLiteral("宋体"), points));
        qreal widest = 0;
        // The widest character bounds a line's width: n characters at their plain advances take at
        // most n times this value.
        for (const QChar c : QStringLiteral("0123456789-.")) {
            widest = std::max(widest, metrics.horizontalAdvance(c));
        }
        // The area is one character wider than the line needs, plus 0 to 2 pixels depending on its
        // length, so nothing wraps: "12.5" gets 5 * widest + 1.
        for (const QString& line : lines) {
            // The widths the label's fast path takes such a line in, and a little more.
            const QRectF area(0, 0, (line.size() + 1) * widest + (line.size() % 3), 400);
            // The heights must match exactly because the label uses the one in place of the other,
            // and a difference would shift the text.
            EXPECT_EQ(metrics.boundingRect(area, Qt::TextWordWrap, line).height(),
                      metrics.boundingRect(area, Qt::TextWordWrap, QStringLiteral("0")).height())
                << line.toStdString() << " at " << points << " points";
        }
    }
}
