// Saving through each encoder and loading back, and converting files beside their source.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "ImagingTestSupport.h"

using namespace imaging_test;

namespace {

// 60 x 40, opaque, 150 colours: within what a GIF palette holds exactly.
ARGB Opaque(int x, int y) {
    // Blocks of 4 x 4 pixels share a colour: 15 red steps times 10 green steps give the 150. The
    // largest values, 14 * 17 = 238 and 9 * 25 = 225, stay within a byte, so no channel spills
    // into the next. Pixel (20, 20) has red 85 and green 125.
    return 0xFF000000u | (ARGB((x / 4) * 17) << 16) | (ARGB((y / 4) * 25) << 8) | 0x40u;
}

// The same picture with a transparent left column band and a half-transparent corner.
ARGB WithAlpha(int x, int y) {
    // The cutout checks below read (2, 2) inside this band and (20, 20) outside it; moving the
    // edge means moving those points.
    if (x < 6) {
        return 0x00000000u;
    }
    // The corner covers x 50 to 59 and y 30 to 39 and keeps the opaque colour with alpha 128. The
    // alpha check reads (55, 35), which lies in it.
    return x >= 50 && y >= 30 ? (Opaque(x, y) & 0x00FFFFFFu) | 0x80000000u : Opaque(x, y);
}

// A flag that is false skips or loosens a check; it does not demand that the encoder loses
// anything.
struct RoundTrip {
    const char* extension;
    const char* readerFormat; // what an independent reader must recognise
    bool lossless;
    bool keepsAlpha;  // full alpha channel
    bool keepsCutout; // fully transparent pixels stay transparent
};

// Formats with full alpha also set keepsCutout, so they go through both transparency checks; GIF
// goes through the cutout check only.
const RoundTrip kRoundTrips[] = {
    {"bmp", "bmp", true, false, false},
    {"jpg", "jpeg", false, false, false},
    {"gif", "gif", true, false, true},
    // "tif" is no picture type of its own (it counts as PNG), yet the file holds what its name says.
    {"tif", "tiff", true, true, true},
    {"TIF", "tiff", true, true, true},
    {"tiff", "tiff", true, true, true},
    {"png", "png", true, true, true},
    {"txt", "png", true, true, true}, // every other extension is PNG
};

// The opaque picture is saved by wide path and loaded by narrow path, the cutout the other way
// round, so both path forms of saving and loading must agree on the file meant.
TEST(SaveBitmapToFile, EveryEncoderRoundTrips) {
    QTemporaryDir dir;
    BitmapPtr opaque = MakeBitmap(60, 40, Opaque);
    BitmapPtr cutout = MakeBitmap(60, 40, WithAlpha);
    for (const auto& c : kRoundTrips) {
        SCOPED_TRACE(c.extension);
        const QString path = dir.filePath(QStringLiteral("picture.") + c.extension);
        ASSERT_EQ(Gdiplus_SaveBitmapToFileW(opaque.get(), path.toStdWString().c_str()), 1);
        // For the "txt" row the name gives the reader no hint, so the answer has to come from the
        // file's content.
        EXPECT_EQ(QImageReader(path).format(), QByteArray(c.readerFormat));
        BitmapPtr back(Gdiplus_LoadBitmapFromFileA(path.toUtf8().constData()));
        ASSERT_TRUE(back);
        ASSERT_EQ(GpBitmap_Width(back.get()), 60);
        ASSERT_EQ(GpBitmap_Height(back.get()), 40);
        // Steps of 3 are shorter than the 4-pixel blocks, so every block is sampled at least once
        // in each direction.
        for (int y = 0; y < 40; y += 3) {
            for (int x = 0; x < 60; x += 3) {
                const ARGB got = GpBitmap_GetPixel(back.get(), x, y);
                if (c.lossless) {
                    ASSERT_EQ(got, Opaque(x, y)) << x << "," << y;
                } else {
                    // Blue is the same in the whole picture and is left out of the lossy
                    // comparison.
                    ASSERT_NEAR(RedOf(got), RedOf(Opaque(x, y)), 24) << x << "," << y;
                    ASSERT_NEAR(GreenOf(got), GreenOf(Opaque(x, y)), 24) << x << "," << y;
                }
            }
        }

        const QString cutPath = dir.filePath(QStringLiteral("cutout.") + c.extension);
        ASSERT_EQ(Gdiplus_SaveBitmapToFileA(cutout.get(), cutPath.toUtf8().constData()), 1);
        BitmapPtr cutBack(Gdiplus_LoadBitmapFromFileW(cutPath.toStdWString().c_str()));
        ASSERT_TRUE(cutBack);
        if (c.keepsCutout) {
            // Only alpha is compared, since the colour beneath a fully transparent pixel need not
            // survive.
            EXPECT_EQ(AlphaOf(GpBitmap_GetPixel(cutBack.get(), 2, 2)), 0);
            EXPECT_EQ(GpBitmap_GetPixel(cutBack.get(), 20, 20), Opaque(20, 20));
        }
        if (c.keepsAlpha) {
            // Half-transparent colour may round by a step or two through premultiplied storage.
            const ARGB got = GpBitmap_GetPixel(cutBack.get(), 55, 35);
            // Green shows the rounding: 200 at alpha 128 is stored premultiplied as 100, which
            // comes back as 199.
            EXPECT_EQ(AlphaOf(got), AlphaOf(WithAlpha(55, 35)));
            EXPECT_NEAR(RedOf(got), RedOf(WithAlpha(55, 35)), 2);
            EXPECT_NEAR(GreenOf(got), GreenOf(WithAlpha(55, 35)), 2);
        }
    }
}

TEST(SaveBitmapToFile, GifOfManyColoursStaysClose) {
    QTemporaryDir dir;
    // Red and green alone make all 64 * 64 = 4096 pixels different, far beyond the 256 colours of
    // a GIF palette, so the encoder has to approximate.
    BitmapPtr rich = MakeBitmap(64, 64, [](int x, int y) {
        return 0xFF000000u | ARGB(x * 4) << 16 | ARGB(y * 4) << 8 | ARGB((x + y) * 2);
    });
    const QString path = dir.filePath(QStringLiteral("rich.gif"));
    ASSERT_EQ(Gdiplus_SaveBitmapToFileW(rich.get(), path.toStdWString().c_str()), 1);
    BitmapPtr back(Gdiplus_LoadBitmapFromFileW(path.toStdWString().c_str()));
    ASSERT_TRUE(back);
    // Walks the diagonal on which red rises while green falls, so both channels are checked from 0
    // to 252.
    for (int i = 0; i < 64; i += 7) {
        const ARGB want = GpBitmap_GetPixel(rich.get(), i, 63 - i);
        const ARGB got = GpBitmap_GetPixel(back.get(), i, 63 - i);
        EXPECT_NEAR(RedOf(got), RedOf(want), 26);
        EXPECT_NEAR(GreenOf(got), GreenOf(want), 22);
    }
}

TEST(SaveBitmapToFile, IndexedAndDeepFormatsSave) {
    QTemporaryDir dir;
    for (int format : {GpPixelFormat1bppIndexed, GpPixelFormat8bppIndexed, GpPixelFormat16bppGrayScale,
                       GpPixelFormat16bppRGB565, GpPixelFormat24bppRGB}) {
        SCOPED_TRACE(format);
        // Nine pixels do not fill whole bytes at 1 bit each, and at 24 bits make 27 bytes, so rows
        // need padding. The pixels are never set, which is why only the size is checked after
        // loading.
        BitmapPtr bitmap(Gdiplus_CreateBitmap(9, 7, format));
        for (const char* extension : {"bmp", "png", "gif", "tif", "jpg"}) {
            const QString path = dir.filePath(QStringLiteral("f%1.%2").arg(format).arg(extension));
            ASSERT_EQ(Gdiplus_SaveBitmapToFileW(bitmap.get(), path.toStdWString().c_str()), 1) << extension;
            BitmapPtr back(Gdiplus_LoadBitmapFromFileW(path.toStdWString().c_str()));
            ASSERT_TRUE(back) << extension;
            EXPECT_EQ(GpBitmap_Width(back.get()), 9);
        }
    }
}

TEST(SaveBitmapToFile, FailingSaveKeepsTheOldFileAndStoresTheStatus) {
    QTemporaryDir dir;
    BitmapPtr bitmap(Gdiplus_CreateColorBmp(4, 4, 0xFF00FF00));
    // Without a bitmap there is nowhere to store a status, so the return value is all that can be
    // checked.
    EXPECT_EQ(Gdiplus_SaveBitmapToFileW(nullptr, L"x.png"), 0);
    EXPECT_EQ(Gdiplus_SaveBitmapToFileW(bitmap.get(), nullptr), 0);
    EXPECT_EQ(Gdiplus_BitmapLastError(bitmap.get()), GpInvalidParameter);
    // Reading the status above also reset it, so the code read next can only come from this call.
    EXPECT_EQ(Gdiplus_SaveBitmapToFileA(bitmap.get(), nullptr), 0);
    EXPECT_EQ(Gdiplus_BitmapLastError(bitmap.get()), GpInvalidParameter);

    // A folder that is really a file: no one can write below it.
    const QString notAFolder = dir.filePath(QStringLiteral("plain-file"));
    // A name without an extension is saved too, which leaves an ordinary file where the next path
    // expects a folder.
    ASSERT_EQ(Gdiplus_SaveBitmapToFileW(bitmap.get(), notAFolder.toStdWString().c_str()), 1);
    const std::wstring below = (notAFolder + QStringLiteral("/x.png")).toStdWString();
    // A path below a regular file fails for every user, so unlike the locked folder this case
    // needs no check of rights.
    EXPECT_EQ(Gdiplus_SaveBitmapToFileW(bitmap.get(), below.c_str()), 0);
    EXPECT_EQ(Gdiplus_BitmapLastError(bitmap.get()), GpWin32Error);
    // The second read finds GpOk because the first one took the status; a caller gets each failure
    // once.
    EXPECT_EQ(Gdiplus_BitmapLastError(bitmap.get()), GpOk);

    // An existing file in a folder that cannot be written keeps its old contents.
    const QString folder = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString path = folder + QStringLiteral("/kept.png");
    ASSERT_EQ(Gdiplus_SaveBitmapToFileW(bitmap.get(), path.toStdWString().c_str()), 1);
    const qint64 before = QFileInfo(path).size();
    // Without write permission no entry can be created or replaced in the folder, though the file
    // in it may itself still be writable. A save that overwrote the file in place could therefore
    // succeed and fail this test.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    // Root passes this check whatever the mode says; the save would then succeed, so the
    // expectations below have to be left out.
    const bool permissionsHold = ::access(folder.toUtf8().constData(), W_OK) != 0;
    BitmapPtr other(Gdiplus_CreateColorBmp(40, 40, 0xFF0000FF));
    if (permissionsHold) {
        EXPECT_EQ(Gdiplus_SaveBitmapToFileW(other.get(), path.toStdWString().c_str()), 0);
        EXPECT_EQ(Gdiplus_BitmapLastError(other.get()), GpWin32Error);
        EXPECT_EQ(QFileInfo(path).size(), before);
    }
    // Must run on every path, or the temporary folder could not be removed. That is why the checks
    // above are EXPECT and not ASSERT, which would return before this line.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!permissionsHold) {
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    }
}

TEST(ConvertImageFormat, WritesANewTempFileBesideTheSource) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.png"));
    BitmapPtr picture = MakeBitmap(30, 20, Opaque);
    ASSERT_EQ(Gdiplus_SaveBitmapToFileW(picture.get(), source.toStdWString().c_str()), 1);
    // Types 0 to 4 select the five formats; 9 and -3 stand for values above and below that range,
    // which fall back to BMP.
    const struct {
        int type;
        const char* extension;
        const char* readerFormat;
    } cases[] = {{1, ".jpg", "jpeg"}, {0, ".bmp", "bmp"}, {2, ".gif", "gif"}, {3, ".tif", "tiff"},
                 {4, ".png", "png"},  {9, ".bmp", "bmp"}, {-3, ".bmp", "bmp"}};
    // Three of the cases end in .bmp, so their names can differ only in the part before the
    // extension.
    QStringList written;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The call is given no buffer length, so the caller has to bring enough room for the whole
        // path.
        wchar_t destination[MAX_PATH] = L"";
        ASSERT_EQ(Gdiplus_ConvertImageFormatW(source.toStdWString().c_str(), destination, c.type), 1);
        const QFileInfo out(QString::fromWCharArray(destination));
        EXPECT_EQ(out.absolutePath(), QFileInfo(source).absolutePath());
        EXPECT_TRUE(out.fileName().startsWith(QStringLiteral("Temp_")));
        EXPECT_TRUE(out.fileName().endsWith(QLatin1String(c.extension)));
        EXPECT_EQ(QImageReader(out.filePath()).format(), QByteArray(c.readerFormat));
        EXPECT_EQ(QImageReader(out.filePath()).size(), QSize(30, 20));
        EXPECT_FALSE(written.contains(out.fileName())) << "a name was used twice";
        written << out.fileName();
    }
}

TEST(ConvertImageFormat, NarrowFormReturnsTheUtf8PathAndFailuresWriteNothing) {
    QTemporaryDir dir;
    // Non-ASCII folder and file names make a narrow path read in any encoding but UTF-8 miss the
    // source.
    const QString folder = dir.filePath(QStringLiteral("图片"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString source = folder + QStringLiteral("/源.png");
    BitmapPtr picture = MakeBitmap(8, 8, Opaque);
    ASSERT_EQ(Gdiplus_SaveBitmapToFileW(picture.get(), source.toStdWString().c_str()), 1);

    char destination[MAX_PATH] = "";
    ASSERT_EQ(Gdiplus_ConvertImageFormatA(source.toUtf8().constData(), destination, 1), 1);
    const QString out = QString::fromUtf8(destination);
    EXPECT_TRUE(out.startsWith(folder + QStringLiteral("/Temp_")));
    EXPECT_TRUE(QFileInfo::exists(out));

    // Left uninitialised because it is passed only to calls that must fail, and is never read.
    wchar_t wide[MAX_PATH];
    EXPECT_EQ(Gdiplus_ConvertImageFormatW(nullptr, wide, 1), 0);
    EXPECT_EQ(Gdiplus_ConvertImageFormatW(source.toStdWString().c_str(), nullptr, 1), 0);
    EXPECT_EQ(Gdiplus_ConvertImageFormatA(nullptr, destination, 1), 0);
    const std::wstring missing = (folder + QStringLiteral("/missing.png")).toStdWString();
    // Both arguments are valid here, so the failure has to come from loading the source.
    EXPECT_EQ(Gdiplus_ConvertImageFormatW(missing.c_str(), wide, 1), 0);
    // The source and the one converted file are all the folder holds.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
}

} // namespace
