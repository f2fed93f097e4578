// The chart of the figures as a person opens it: the PNG decoded by Qt (any standard reader would
// do) and the SVG read as XML, each showing the points, the crosses of what had no value and the
// texts given.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QXmlStreamReader>

#include "tuning/FigurePlot.h"

namespace {

FigurePlot Sample(bool withMissed) {
    FigurePlot plot;
    plot.title = "Figures against nOffTime <sweep> & more";
    plot.xLabel = "nOffTime";
    plot.xTicks = {{20, "20"}, {40, "40"}, {60, "60"}};
    PlotPanel latency;
    latency.title = "clear latency (s)";
    latency.points = {{20, 1.0}, {40, 2.0}, {60, 3.05}};
    latency.line = {{20, 1.0}, {40, 2.0}, {60, 3.05}};
    if (withMissed) {
        latency.missed = {40};
    }
    PlotPanel empty;
    empty.title = "drop-outs (s)";
    plot.panels = {latency, empty};
    plot.notes = {"1: a.dat", "2: b.dat"};
    return plot;
}

int CountColour(const QImage& image, QRgb colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
        }
    }
    return count;
}

TEST(FigurePlot, PngDecodesWithItsPointsAndCrosses) {
    const QRgb point = qRgb(0x1F, 0x6F, 0xD6);
    const QRgb missed = qRgb(0xC0, 0x39, 0x2B);
    const QRgb line = qRgb(0xF5, 0x8A, 0x1F);
    for (bool withMissed : {false, true}) {
        const std::vector<std::uint8_t> png = FigurePlotPng(Sample(withMissed));
        QImage image;
        ASSERT_TRUE(image.loadFromData(png.data(), int(png.size()), "PNG")) << "a PNG a reader accepts";
        EXPECT_EQ(image.width(), 960);
        EXPECT_GT(image.height(), 2 * 150);
        // Three dots of about 49 pixels each, the median line, a cross only where asked for.
        EXPECT_GE(CountColour(image, point), 3 * 40);
        EXPECT_GT(CountColour(image, line), 100);
        EXPECT_EQ(CountColour(image, missed) > 0, withMissed);
        // Mostly white: a chart, not noise (the encoder's runs are right).
        EXPECT_GT(CountColour(image, qRgb(255, 255, 255)), image.width() * image.height() * 3 / 4);
        // Small, as a chart of few colours should be.
        EXPECT_LT(png.size(), std::size_t(image.width() * image.height() / 4));
    }
}

TEST(FigurePlot, SvgIsXmlWithEscapedTextsAndOneCirclePerPoint) {
    const std::string svg = FigurePlotSvg(Sample(true));
    QXmlStreamReader xml(QByteArray::fromStdString(svg));
    int circles = 0;
    QStringList texts;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            if (xml.name() == QStringLiteral("circle")) {
                ++circles;
            } else if (xml.name() == QStringLiteral("text")) {
                texts << xml.readElementText();
            }
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(circles, 3);
    EXPECT_TRUE(texts.contains(QStringLiteral("Figures against nOffTime <sweep> & more")));
    EXPECT_TRUE(texts.contains(QStringLiteral("clear latency (s)")));
    EXPECT_TRUE(texts.contains(QStringLiteral("60")));
    EXPECT_TRUE(texts.contains(QStringLiteral("2: b.dat")));
    // The y axis reaches past the largest value at a round step.
    EXPECT_TRUE(texts.contains(QStringLiteral("4"))) << texts.join(QStringLiteral("|")).toStdString();
}

} // namespace
