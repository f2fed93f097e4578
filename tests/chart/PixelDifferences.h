#pragma once
// What the pixel-exact chart tests report when two pictures differ.
#include <QImage>
#include <QPoint>
#include <string>

// "" when expected and actual hold the same pixels; else how many differ and where the first one is.
inline std::string PixelDifferences(const QImage& expected, const QImage& actual) {
    int count = 0;
    QPoint first;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            if (expected.pixel(x, y) != actual.pixel(x, y) && count++ == 0) {
                first = QPoint(x, y);
            }
        }
    }
    if (count == 0) {
        return "";
    }
    return std::to_string(count) + " pixels differ, the first at (" + std::to_string(first.x()) + ", " +
           std::to_string(first.y()) + ")";
}
