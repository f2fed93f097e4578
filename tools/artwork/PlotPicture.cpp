// The plot background of the distance chart: a white field in three columns (matching the four
// time labels) and four rows (matching the five distance labels), framed blue at the sides and
// orange at the bottom, with the axis captions.
#include "Artwork.h"
#include "ArtworkPainter.h"

namespace artwork {

namespace {

constexpr int kWidth = 1156;
constexpr int kHeight = 500;
const QColor kColumnLine{0xA8, 0xD4, 0xF5};
const QColor kRowLine{0x9F, 0xB6, 0xCC};
const QColor kSideEdge{0x1F, 0x6F, 0xD6};
const QColor kBottomEdge{0xF5, 0x8A, 0x1F};
const QColor kCaption{0x4A, 0x5D, 0x73};
constexpr int kSideEdgeWidth = 4;
constexpr int kBottomEdgeWidth = 5;

} // namespace

QImage DrawPlotPicture(PlotCaptions captions) {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);

    // Whole-pixel lines: the picture is stretched onto the plot, so crisp edges matter more than
    // anti-aliasing here.
    p.setPen(QPen(kColumnLine, 2));
    for (int col = 1; col < 3; ++col) {
        const int x = kWidth * col / 3;
        p.drawLine(x, 0, x, kHeight - kBottomEdgeWidth);
    }
    QPen dashed(kRowLine, 2, Qt::CustomDashLine);
    dashed.setDashPattern({5, 4});
    p.setPen(dashed);
    for (int row = 1; row < 4; ++row) {
        const int y = kHeight * row / 4;
        p.drawLine(kSideEdgeWidth, y, kWidth - kSideEdgeWidth, y);
    }
    p.fillRect(0, 0, kSideEdgeWidth, kHeight, kSideEdge);
    p.fillRect(kWidth - kSideEdgeWidth, 0, kSideEdgeWidth, kHeight, kSideEdge);
    p.fillRect(0, kHeight - kBottomEdgeWidth, kWidth, kBottomEdgeWidth, kBottomEdge);

    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(CjkFont(22, false));
    p.setPen(kCaption);
    const int margin = 12;
    const bool english = captions == PlotCaptions::English;
    p.drawText(QRect(kSideEdgeWidth + margin, margin, 300, 40), Qt::AlignLeft | Qt::AlignTop,
               english ? QStringLiteral("distance (cm)") : QStringLiteral("距离(cm)"));
    p.drawText(
        QRect(kWidth - kSideEdgeWidth - margin - 300, kHeight - kBottomEdgeWidth - margin - 40, 300, 40),
        Qt::AlignRight | Qt::AlignBottom, english ? QStringLiteral("time (s)") : QStringLiteral("时间(s)"));
    p.end();
    return image;
}

} // namespace artwork
