// The pictures built into the program and placed beside it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>

namespace {

// Loads pictures from the program's resources and from the Image folder beside the executable,
// then checks that they exist and have fixed sizes. The plot pictures are also sampled pixel by
// pixel: At turns a pixel into an Rgb, and the colour predicates judge it by thresholds, so small
// shade differences still pass.
struct Rgb {
    int r, g, b;
};

Rgb At(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return {c.red(), c.green(), c.blue()};
}

bool IsWhite(Rgb c) {
    return c.r > 245 && c.g > 245 && c.b > 245;
}
bool IsBlue(Rgb c) {
    return c.b > 150 && c.b > c.r + 60;
}
// Overlaps IsBlue: (130, 190, 240) satisfies both. White fails because its blue does not exceed
// its red by more than 30.
bool IsLightBlue(Rgb c) {
    return c.b > 200 && c.r > 120 && c.b > c.r + 30;
}
bool IsOrange(Rgb c) {
    return c.r > 200 && c.g > 100 && c.g < 190 && c.b < 90;
}

// 198, and 298 with its captions in English.
TEST(Artwork, PlotPictureIsInTheProgramResources) {
  // A failed ASSERT leaves the whole test, so if 198 does not load, 298 is not examined.
  for (const char* number : {"198", "298"}) {
    SCOPED_TRACE(number);
    const QImage plot(QStringLiteral(":/PNG/") + QLatin1String(number));
    ASSERT_FALSE(plot.isNull());
    EXPECT_EQ(plot.size(), QSize(1156, 500));

    // Field white inside each of the twelve cells.
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 4; ++row) {
            // The cell's centre shifted by 20 right and 10 down; column 1, row 0 gives (597, 72).
            const int x = 1156 * col / 3 + 1156 / 6 + 20;
            const int y = 500 * row / 4 + 500 / 8 + 10;
            EXPECT_TRUE(IsWhite(At(plot, x, y))) << col << "," << row;
        }
    }
    // Two solid light-blue column lines, unbroken from top to bottom.
    for (int x : {1156 / 3, 1156 * 2 / 3}) {
        int lit = 0;
        // 380 rows are sampled, so a single pixel of another colour fails the count.
        for (int y = 60; y < 440; ++y) {
            lit += IsLightBlue(At(plot, x, y)) ? 1 : 0;
        }
        EXPECT_EQ(lit, 380) << "column line at " << x;
    }
    // Three dashed row lines: partly drawn, partly white along their length.
    for (int y : {125, 250, 375}) {
        int drawn = 0;
        // These 340 samples stay left of the column line at x = 385. A solid line would count 340
        // and a missing one 0, both outside the limits.
        for (int x = 20; x < 360; ++x) {
            drawn += IsWhite(At(plot, x, y)) ? 0 : 1;
        }
        EXPECT_GT(drawn, 100) << "row line at " << y;
        EXPECT_LT(drawn, 300) << "row line at " << y << " is not dashed";
    }
    EXPECT_TRUE(IsBlue(At(plot, 1, 250)));
    EXPECT_TRUE(IsBlue(At(plot, 1154, 250)));
    EXPECT_TRUE(IsOrange(At(plot, 578, 498)));
    // Captions: ink near the top-left and bottom-right corners, none in the top-right one.
    auto inkIn = [&](QRect r) {
        int ink = 0;
        // QRect's right() and bottom() are inclusive, hence <=; the first rectangle covers x 10 to
        // 119.
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                ink += IsWhite(At(plot, x, y)) ? 0 : 1;
            }
        }
        return ink;
    };
    EXPECT_GT(inkIn(QRect(10, 8, 110, 36)), 50);
    EXPECT_GT(inkIn(QRect(1040, 450, 105, 40)), 50);
    EXPECT_EQ(inkIn(QRect(1040, 8, 105, 36)), 0);
  }
}

TEST(Artwork, IconIsInTheProgramResources) {
    const QImage icon(QStringLiteral(":/ICON/128"));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(256, 256));
}

TEST(Artwork, PresencePicturesSitBesideTheProgram) {
    const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/Image"));
    QImage first;
    for (const char* name : {"HumanNobody.png", "HumanMotion.png", "HumanMotionLess.png"}) {
        const QImage picture(folder.filePath(QString::fromLatin1(name)));
        ASSERT_FALSE(picture.isNull()) << name;
        EXPECT_EQ(picture.size(), QSize(228, 220)) << name;
        // The first picture loaded, HumanNobody.png, becomes the reference that the later ones
        // must differ from.
        if (first.isNull()) {
            first = picture;
        } else {
            EXPECT_NE(picture, first) << name << " looks like the nobody picture";
        }
    }
}

} // namespace
