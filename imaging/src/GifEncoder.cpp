// GIF writing through giflib: a palette of at most 256 entries, one of them transparent when the
// picture has see-through pixels.
#include <QHash>
#include <gif_lib.h>
#include <memory>
#include <vector>

#include "Codecs.h"

namespace imaging {
namespace {

// Pixels with alpha below this are written as the transparent entry.
constexpr int kAlphaCut = 128;

// A picture as palette numbers. Each index points into palette, which Quantise keeps to at most
// 256 entries so that an index fits in one byte.
struct IndexedPicture {
    std::vector<GifByteType> indices; // width * height, row by row
    std::vector<GifColorType> palette;
    // -1 means no pixel is see-through; otherwise it is the entry Quantise added last.
    int transparentIndex = -1;
};

GifColorType ColourOf(QRgb rgb) {
    return GifColorType{GifByteType(qRed(rgb)), GifByteType(qGreen(rgb)), GifByteType(qBlue(rgb))};
}

// Index into a 6 x 7 x 6 colour cube (252 entries) for pictures with too many colours.
int CubeIndex(QRgb rgb) {
    // Adding 127 rounds to the nearest level: red 128 gives (640 + 127) / 255 = 3. Red and blue
    // have levels 0..5, green 0..6.
    const int r = (qRed(rgb) * 5 + 127) / 255;
    const int g = (qGreen(rgb) * 6 + 127) / 255;
    const int b = (qBlue(rgb) * 5 + 127) / 255;
    // Must follow the loop order in CubePalette, with blue changing fastest. Pure red gives (5 * 7
    // + 0) * 6 + 0 = 210, and white gives the last entry, 251.
    return (r * 7 + g) * 6 + b;
}

std::vector<GifColorType> CubePalette() {
    std::vector<GifColorType> palette;
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 7; ++g) {
            for (int b = 0; b < 6; ++b) {
                palette.push_back(GifColorType{GifByteType(r * 255 / 5), GifByteType(g * 255 / 6),
                                               GifByteType(b * 255 / 5)});
            }
        }
    }
    return palette;
}

// Exact palette when the opaque colours fit beside the transparent entry, else the colour cube.
IndexedPicture Quantise(const QImage& argb) {
    IndexedPicture out;
    const int w = argb.width();
    const int h = argb.height();
    out.indices.resize(size_t(w) * size_t(h));
    bool seeThrough = false;
    // Maps each opaque colour to its palette index, numbered in order of first appearance.
    QHash<QRgb, int> exact;
    bool fits = true;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (qAlpha(row[x]) < kAlphaCut) {
                seeThrough = true;
            } else if (fits && !exact.contains(row[x] | 0xFF000000u)) {
                exact.insert(row[x] | 0xFF000000u, int(exact.size()));
                // The limit is 255, not 256, because a see-through pixel may still turn up and
                // need an entry. A picture with 256 opaque colours therefore goes to the cube even
                // without transparency. After that no more colours are collected, but the loop
                // runs on to find see-through pixels.
                fits = exact.size() <= 255;
            }
        }
    }
    if (fits) {
        out.palette.resize(size_t(exact.size()));
        // A hash has no useful order, so each colour is placed by its stored index.
        for (auto it = exact.cbegin(); it != exact.cend(); ++it) {
            out.palette[size_t(it.value())] = ColourOf(it.key());
        }
    } else {
        out.palette = CubePalette();
    }
    if (seeThrough) {
        out.transparentIndex = int(out.palette.size());
        out.palette.push_back(GifColorType{0, 0, 0});
    }
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p = row[x];
            int index = out.transparentIndex;
            if (qAlpha(p) >= kAlphaCut) {
                // The key needs the same forced alpha as in the first pass, or the lookup would
                // miss and return 0. Pixels of one colour with alpha 200 and 255 thus share an
                // entry.
                index = fits ? exact.value(p | 0xFF000000u) : CubeIndex(p);
            }
            out.indices[size_t(y) * size_t(w) + size_t(x)] = GifByteType(index);
        }
    }
    return out;
}

// Called by giflib for each piece of output. UserData is the byte array given to EGifOpen, and
// returning the full length reports success.
int AppendBytes(GifFileType* gif, const GifByteType* bytes, int length) {
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), length);
    return length;
}

struct MapDeleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

bool WriteGif(GifFileType* gif, IndexedPicture& picture, int width, int height) {
    // GIF colour tables hold a power of two entries, at least 2.
    int bits = 1;
    // Five colours give 3 bits and a table of 8; a single colour still gets 1 bit and 2 entries.
    while ((1 << bits) < int(picture.palette.size())) {
        ++bits;
    }
    // GifMakeMapObject reads 1 << bits entries from the array, so without this padding it would
    // read past the end.
    picture.palette.resize(size_t(1) << bits, GifColorType{0, 0, 0});
    std::unique_ptr<ColorMapObject, MapDeleter> map(GifMakeMapObject(1 << bits, picture.palette.data()));
    if (!map) {
        return false;
    }
    // Transparency needs the GIF89a version, and the version goes out with the screen descriptor,
    // so it must be set first.
    EGifSetGifVersion(gif, picture.transparentIndex >= 0);
    if (EGifPutScreenDesc(gif, width, height, bits, 0, map.get()) != GIF_OK) {
        return false;
    }
    // The graphics control extension applies to the image that follows it, so it has to be written
    // before the image descriptor.
    if (picture.transparentIndex >= 0) {
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, picture.transparentIndex};
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&gcb, extension);
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) != GIF_OK) {
            return false;
        }
    }
    // The null colour map makes the image use the global table from the screen descriptor.
    if (EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) != GIF_OK) {
        return false;
    }
    for (int y = 0; y < height; ++y) {
        if (EGifPutLine(gif, picture.indices.data() + size_t(y) * size_t(width), width) != GIF_OK) {
            return false;
        }
    }
    return true;
}

} // namespace

QByteArray EncodeGif(const QImage& image) {
    // GIF sizes are 16-bit.
    if (image.isNull() || image.width() > 65535 || image.height() > 65535) {
        return {};
    }
    // ARGB32 is not premultiplied, so Quantise can read rows as QRgb and compare true colours
    // whatever their alpha.
    IndexedPicture picture = Quantise(image.convertToFormat(QImage::Format_ARGB32));
    QByteArray out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendBytes, &error);
    if (!gif) {
        return {};
    }
    const bool written = WriteGif(gif, picture, image.width(), image.height());
    // Closing writes the trailer and frees the writer whatever happened before.
    const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
    // After a failure out may hold part of a file, so the caller gets an empty array instead.
    if (!written || !closed) {
        return {};
    }
    return out;
}

} // namespace imaging
