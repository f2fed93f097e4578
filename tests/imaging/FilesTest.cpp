// Picture types, encoder lookup, loading from files, memory and resources, and bad input.
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "ImagingTestSupport.h"
#include "imaging/GdiplusQt.h"

using namespace imaging_test;

namespace {

// Passes file names, MIME types, whole and damaged picture bytes and resource numbers to the
// library and checks what comes back. Sample PNG files come from the test data folder. Other input
// is built in memory, with Qt encoding PNG, JPEG and BMP and the library itself saving GIF and
// TIFF, and is then cut short or patched. A refused picture shows as a null bitmap, a failed
// encoder lookup as 0.
const std::string kPngSuite = std::string(ZELK_TESTDATA_DIR) + "/pngsuite/";

BitmapPtr FromBytes(const QByteArray& bytes) {
    return BitmapPtr(Gdiplus_LoadBitmapFromData(bytes.constData(), size_t(bytes.size())));
}

bool SameClsid(const CLSID& a, const CLSID& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(PictureType, ByExtensionIgnoringCase) {
    // Type 4 is also the answer for a name without a known extension, and .tif gets it while .tiff
    // gives 3. In "dir.jpg/file" the dot belongs to a folder, so it does not count as an
    // extension.
    const struct {
        const wchar_t* path;
        int type;
    } cases[] = {
        {L"a.bmp", 0},        {L"/x/y/a.BMP", 0},   {L"photo.JPG", 1}, {L"photo.jpeg", 1},
        {L"anim.Gif", 2},     {L"scan.tiff", 3},    {L"scan.tif", 4},  {L"notes.txt", 4},
        {L"no_extension", 4}, {L"dir.jpg/file", 4}, {L"", 4},          {nullptr, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path ? QString::fromWCharArray(c.path).toStdString() : "null");
        EXPECT_EQ(Gdiplus_GetPictureTypeByFileNameW(c.path), c.type);
        const std::string narrow = c.path ? QString::fromWCharArray(c.path).toStdString() : "";
        // Null is passed on separately because a std::string cannot hold it; narrow is just empty
        // in that case.
        EXPECT_EQ(Gdiplus_GetPictureTypeByFileNameA(c.path ? narrow.c_str() : nullptr), c.type);
    }
}

TEST(Encoders, AllFiveAreFoundByMimeTypeAndPictureType) {
    // The order must match the picture type numbers 0 to 4, because the loop uses one index for
    // both lookups.
    const wchar_t* mimeTypes[] = {L"image/bmp", L"image/jpeg", L"image/gif", L"image/tiff", L"image/png"};
    CLSID byType[5]{};
    for (int type = 0; type < 5; ++type) {
        SCOPED_TRACE(type);
        CLSID byMime{};
        ASSERT_EQ(Gdiplus_GetEncoderClsidByFormatTypeW(mimeTypes[type], &byMime), 1);
        ASSERT_EQ(Gdiplus_GetEncoderClsidByPictureType(type, &byType[type]), 1);
        EXPECT_TRUE(SameClsid(byMime, byType[type]));
        // Each new identifier is compared with the earlier ones, so after the loop all five are
        // known to differ. They stay in byType for the checks further down.
        for (int other = 0; other < type; ++other) {
            EXPECT_FALSE(SameClsid(byType[other], byType[type]));
        }
    }
    CLSID upper{};
    EXPECT_EQ(Gdiplus_GetEncoderClsidByFormatTypeA("IMAGE/PNG", &upper), 1);
    EXPECT_TRUE(SameClsid(upper, byType[4]));
    // Types outside 1..4 select BMP.
    for (int type : {7, -1, 5}) {
        CLSID clsid{};
        ASSERT_EQ(Gdiplus_GetEncoderClsidByPictureType(type, &clsid), 1);
        EXPECT_TRUE(SameClsid(clsid, byType[0])) << type;
    }
    CLSID none{};
    EXPECT_EQ(Gdiplus_GetEncoderClsidByFormatTypeW(L"image/x-unknown", &none), 0);
    EXPECT_EQ(Gdiplus_GetEncoderClsidByFormatTypeW(nullptr, &none), 0);
    EXPECT_EQ(Gdiplus_GetEncoderClsidByFormatTypeA(nullptr, &none), 0);
}

TEST(LoadBitmapFromFile, LoadsRealFilesAndRefusesMissingOnes) {
    const std::wstring path = QString::fromStdString(kPngSuite + "basn6a08.png").toStdWString();
    BitmapPtr wide(Gdiplus_LoadBitmapFromFileW(path.c_str()));
    ASSERT_TRUE(wide);
    EXPECT_EQ(GpBitmap_Width(wide.get()), 32);
    EXPECT_EQ(GpBitmap_PixelFormat(wide.get()), GpPixelFormat32bppARGB);
    BitmapPtr narrow(Gdiplus_LoadBitmapFromFileA((kPngSuite + "basn6a08.png").c_str()));
    ASSERT_TRUE(narrow);
    EXPECT_EQ(GpBitmap_GetPixel(narrow.get(), 3, 7), GpBitmap_GetPixel(wide.get(), 3, 7));

    EXPECT_EQ(Gdiplus_LoadBitmapFromFileW(nullptr), nullptr);
    EXPECT_EQ(Gdiplus_LoadBitmapFromFileA(nullptr), nullptr);
    EXPECT_EQ(Gdiplus_LoadBitmapFromFileW(L"/no/such/picture.png"), nullptr);
    // A folder is not a file.
    EXPECT_EQ(Gdiplus_LoadBitmapFromFileA(ZELK_TESTDATA_DIR), nullptr);
}

TEST(LoadBitmapFromFile, PathsWithNonAsciiNames) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("人体图片.png"));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(kPngSuite + "basn2c08.png"), path));
    // The temporary wide string lives until the end of this statement, so its pointer stays valid
    // during the call.
    BitmapPtr wide(Gdiplus_LoadBitmapFromFileW(path.toStdWString().c_str()));
    // The narrow form receives the name as UTF-8 bytes and must open the same file.
    BitmapPtr narrow(Gdiplus_LoadBitmapFromFileA(path.toUtf8().constData()));
    EXPECT_TRUE(wide);
    EXPECT_TRUE(narrow);
}

// A PNG whose header declares the given size (valid CRC), with no image data.
QByteArray PngHeaderOnly(quint32 width, quint32 height) {
    // Starting from a real 1 x 1 file gives a correct signature and chunk layout. Only the size at
    // bytes 16 to 23 and the CRC at 29 to 32 are rewritten.
    QImage tiny(1, 1, QImage::Format_RGB32);
    tiny.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    tiny.save(&buffer, "png");
    // IHDR data starts at byte 16; its CRC (over type and data) follows at 29.
    for (int i = 0; i < 4; ++i) {
        // PNG stores numbers with the highest byte first: 100000 is 0x000186A0, so the shifts 24,
        // 16, 8 and 0 write 00 01 86 A0.
        png[16 + i] = char(width >> (24 - 8 * i));
        png[20 + i] = char(height >> (24 - 8 * i));
    }
    // The CRC has to match the new size, or a decoder could refuse the file for its checksum and
    // the declared size would go untested.
    quint32 crc = 0xFFFFFFFFu;
    // Bytes 12 to 28 are the 4 bytes of the chunk type and the 13 bytes of IHDR data.
    for (int i = 12; i < 29; ++i) {
        crc ^= quint8(png[i]);
        for (int k = 0; k < 8; ++k) {
            // The mask 0u - (crc & 1u) is all ones when the lowest bit is set and zero otherwise,
            // so the polynomial is mixed in only when a 1 is shifted out.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) {
        png[29 + i] = char(crc >> (24 - 8 * i));
    }
    return png;
}

QByteArray Encoded(const char* format) {
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            // The largest values are 63 * 4 = 252 and 47 * 5 = 235, which fit in a byte. x * y
            // reaches 2961 and needs the mask.
            image.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) & 0xFF));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A picture saved by the library itself (for the formats Qt cannot write).
QByteArray SavedByLibrary(const char* extension) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture.") + extension);
    BitmapPtr bitmap =
        MakeBitmap(64, 48, [](int x, int y) { return 0xFF000000u | ARGB(x * 4) << 16 | ARGB(y * 5); });
    Gdiplus_SaveBitmapToFileW(bitmap.get(), path.toStdWString().c_str());
    QFile file(path);
    // The bytes are read into memory because the folder is deleted when dir goes out of scope. A
    // failed save gives an empty array, which the whole-file checks in the test below would
    // report.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(LoadBitmapFromData, RefusesBadBytesCleanly) {
    const QByteArray png = Encoded("png");
    const QByteArray gif = SavedByLibrary("gif");
    const QByteArray tiff = SavedByLibrary("tiff");
    const QByteArray jpeg = Encoded("jpeg");
    const QByteArray bmp = Encoded("bmp");
    // The width is at offset 18 with its lowest byte first. Only these four bytes change, so the
    // file holds far fewer pixels than it declares.
    QByteArray hugeBmp = bmp;
    hugeBmp[18] = char(0x00); // width 0x7FFF0000
    hugeBmp[19] = char(0x00);
    hugeBmp[20] = char(0xFF);
    hugeBmp[21] = char(0x7F);
    // Width 1409728518 and height 2143539200 at 32 bits: the pixel bytes do not fit in 64 bits.
    QByteArray wrappingBmp = bmp.left(64);
    // These bytes replace offsets 18 to 29: four of width, four of height, two of planes and two
    // of bits per pixel.
    const unsigned char wrapping[] = {0x06, 0xC0, 0x06, 0x54, 0x00, 0xD0, 0xC3, 0x7F, 0x01, 0x00, 0x20, 0x00};
    for (int i = 0; i < 12; ++i) {
        wrappingBmp[18 + i] = char(wrapping[i]);
    }
    // The explicit length 13 is needed because the literal contains zero bytes, and without it the
    // array would end at the first one.
    const QByteArray hugeGif = QByteArray("GIF89a\xff\xff\xff\xff\x00\x00\x00", 13) + QByteArray(32, '\0');
    // Some cuts follow from the formats. The closing PNG chunk takes 12 bytes, so removing 20 also
    // damages the chunk before it. The JPEG end marker is 2 bytes long. A BMP row of 64 pixels at
    // 3 bytes is 192 bytes and needs no padding.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"garbage", QByteArray("this is not a picture at all")},
        {"PNG signature only", png.left(8)},
        {"PNG cut in half", png.left(png.size() / 2)},
        {"PNG with its last chunks missing", png.left(png.size() - 20)},
        {"JPEG cut in half", jpeg.left(jpeg.size() / 2)},
        {"JPEG without its end marker", jpeg.left(jpeg.size() - 2)},
        {"BMP cut in half", bmp.left(bmp.size() / 2)},
        {"BMP missing its last row", bmp.left(bmp.size() - 64 * 3)},
        {"GIF cut in half", gif.left(gif.size() / 2)},
        {"GIF header only", gif.left(13)},
        {"TIFF cut in half", tiff.left(tiff.size() / 2)},
        {"TIFF header only", tiff.left(8)},
        {"BMP declaring 2147418112 pixels a row", hugeBmp},
        {"BMP whose pixel bytes do not fit in 64 bits", wrappingBmp},
        {"PNG declaring 100000 x 100000", PngHeaderOnly(100000, 100000)},
        {"PNG declaring 30000 x 30000", PngHeaderOnly(30000, 30000)},
        {"GIF declaring 65535 x 65535", hugeGif},
        {"headerless (TGA-like) bytes",
         QByteArray("\0\0\2\0\0\0\0\0\0\0\0\0\4\0\4\0\x20\0", 18) + QByteArray(64, '\x7f')},
    };
    // The intact files are loaded at the end of the test, since a loader that refused everything
    // would also pass this loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FromBytes(c.bytes), nullptr);
    }
    EXPECT_EQ(Gdiplus_LoadBitmapFromData(nullptr, 10), nullptr);
    EXPECT_EQ(Gdiplus_LoadBitmapFromData(png.constData(), 0), nullptr);
    // The whole files do load.
    EXPECT_TRUE(FromBytes(png));
    EXPECT_TRUE(FromBytes(jpeg));
    EXPECT_TRUE(FromBytes(bmp));
    EXPECT_TRUE(FromBytes(gif));
    EXPECT_TRUE(FromBytes(tiff));
}

TEST(LoadBitmapFromResource, FindsTypeAndNumberInTheProgramsResources) {
    BitmapPtr wide(Gdiplus_LoadBitmapFromResourceW(nullptr, L"PNG", 198));
    ASSERT_TRUE(wide);
    EXPECT_EQ(GpBitmap_Width(wide.get()), 32);
    EXPECT_EQ(Gdiplus_BitmapOK(wide.get()), 1);
    BitmapPtr narrow(Gdiplus_LoadBitmapFromResourceA(nullptr, "PNG", 198));
    EXPECT_TRUE(narrow);

    // The calls run while the array is being filled and leave raw pointers in it, so the loop
    // below has to release them.
    const struct {
        const char* name;
        GpBitmap* bitmap;
    } misses[] = {
        {"W: number 0", Gdiplus_LoadBitmapFromResourceW(nullptr, L"PNG", 0)},
        {"W: null type", Gdiplus_LoadBitmapFromResourceW(nullptr, nullptr, 198)},
        {"W: missing number", Gdiplus_LoadBitmapFromResourceW(nullptr, L"PNG", 199)},
        {"W: missing type", Gdiplus_LoadBitmapFromResourceW(nullptr, L"JPG", 198)},
        {"W: type leaving its folder", Gdiplus_LoadBitmapFromResourceW(nullptr, L"../PNG", 198)},
        {"W: corrupt resource", Gdiplus_LoadBitmapFromResourceW(nullptr, L"PNG", 7)},
        {"A: number -5", Gdiplus_LoadBitmapFromResourceA(nullptr, "PNG", -5)},
        {"A: number 0", Gdiplus_LoadBitmapFromResourceA(nullptr, "PNG", 0)},
        {"A: null type", Gdiplus_LoadBitmapFromResourceA(nullptr, nullptr, 198)},
    };
    for (const auto& m : misses) {
        EXPECT_EQ(m.bitmap, nullptr) << m.name;
        // Frees a bitmap that was loaded against expectation, so that a failed check does not leak
        // it as well.
        Gdiplus_DeleteBitmap(m.bitmap);
    }
    // The W form looks the resource up by the low 16 bits of the number.
    BitmapPtr high(Gdiplus_LoadBitmapFromResourceW(nullptr, L"PNG", 0x10000u + 198u));
    EXPECT_TRUE(high);
}

TEST(BitmapFromImage, CopiesTheImageIntoABitmapOfItsOwn) {
    QImage image(6, 4, QImage::Format_RGB888);
    image.fill(QColor(10, 20, 30));
    BitmapPtr bitmap(Gdiplus_BitmapFromImage(image));
    ASSERT_TRUE(bitmap);
    // Changing the source afterwards must not reach the bitmap, so the pixel read next still has
    // the first colour.
    image.fill(Qt::black);
    // 10, 20 and 30 are 0A, 14 and 1E in hex. The source format has no alpha, and the bitmap
    // reports the pixel as opaque.
    EXPECT_EQ(GpBitmap_GetPixel(bitmap.get(), 5, 3), 0xFF0A141Eu);
    const QImage* view = Gdiplus_BitmapImage(bitmap.get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->size(), QSize(6, 4));
    EXPECT_EQ(Gdiplus_BitmapImage(nullptr), nullptr);
    // A default-constructed QImage has no size or pixels, and the result is null instead of an
    // empty bitmap.
    EXPECT_EQ(Gdiplus_BitmapFromImage(QImage()), nullptr);
}

} // namespace
