// Decoding with size limits and the encoder table.
#include "Codecs.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <array>
#include <cstring>

#include "BitmapObject.h"
#include "FileChecks.h"

namespace imaging {
namespace {

// Qt's image reader name of a file, told by its first bytes; null for anything the library does
// not decode (the reader's own guessing would also accept headerless formats such as TGA).
const char* SniffFormat(const char* data, qint64 size) {
    const auto startsWith = [&](const char* magic, size_t length) {
        return size >= qint64(length) && std::memcmp(data, magic, length) == 0;
    };
    if (startsWith("\x89PNG\r\n\x1a\n", 8)) {
        return "png";
    }
    if (startsWith("\xFF\xD8\xFF", 3)) {
        return "jpeg";
    }
    if (startsWith("GIF87a", 6) || startsWith("GIF89a", 6)) {
        return "gif";
    }
    if (startsWith("BM", 2)) {
        return "bmp";
    }
    if (startsWith("II*\0", 4) || startsWith("MM\0*", 4)) {
        return "tiff";
    }
    if (startsWith("\0\0\1\0", 4)) {
        return "ico";
    }
    return nullptr;
}

// Formats whose cut-off files Qt's decoders would turn into pictures.
bool Complete(const char* format, const char* data, qint64 size) {
    if (std::strcmp(format, "jpeg") == 0) {
        return JpegComplete(data, size);
    }
    if (std::strcmp(format, "bmp") == 0) {
        return BmpComplete(data, size);
    }
    if (std::strcmp(format, "gif") == 0) {
        return GifFirstFrameComplete(data, size);
    }
    return true;
}

// Makes the pixels of the colour key transparent in a 16-bit picture.
QImage WithColourKey(const QImage& image, const PngColourKey& key) {
    QImage out = image.convertToFormat(QImage::Format_RGBA64);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgba64*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            if (row[x].red() == key.rgb[0] && row[x].green() == key.rgb[1] && row[x].blue() == key.rgb[2]) {
                row[x] = QRgba64::fromRgba64(0, 0, 0, 0);
            }
        }
    }
    return out;
}

constexpr CLSID MakeClsid(uint16_t kind) {
    return CLSID{0x5A454C4Bu, 0x494D, kind, {0x8A, 0x11, 0x00, 0x26, 0x20, 0x0A, 0x4D, 0x47}};
}

// The encoders in lookup order, with the Qt writer behind each (GIF is written with giflib).
struct EncoderEntry {
    Encoder encoder;
    const char* qtName;
};
constexpr std::array<EncoderEntry, 5> kEncoders{{
    {{"image/bmp", MakeClsid(0), GpPictureBmp}, "bmp"},
    {{"image/jpeg", MakeClsid(1), GpPictureJpeg}, "jpeg"},
    {{"image/gif", MakeClsid(2), GpPictureGif}, nullptr},
    {{"image/tiff", MakeClsid(3), GpPictureTiff}, "tiff"},
    {{"image/png", MakeClsid(4), GpPicturePng}, "png"},
}};

bool Installed(const EncoderEntry& entry) {
    return entry.qtName == nullptr || QImageWriter::supportedImageFormats().contains(entry.qtName);
}

const EncoderEntry* EntryOf(const Encoder& encoder) {
    for (const auto& entry : kEncoders) {
        if (&entry.encoder == &encoder) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

namespace {

// Decodes with the reader of the format, refusing a huge declared size before any pixel memory is
// asked for.
QImage ReadLimited(const char* data, qint64 size, const char* format) {
    QByteArray bytes = QByteArray::fromRawData(data, size);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // The format is known from the bytes already: the reader is not to ask every image format
    // plugin installed (loading each) whether it knows them better.
    reader.setDecideFormatFromContent(false);
    reader.setAutoDetectImageFormat(false);
    reader.setAllocationLimit(int(kMaxPixelBytes >> 20));
    const QSize declared = reader.size();
    if (declared.isValid() && !SizeAllowed(declared.width(), declared.height(), 32)) {
        return {};
    }
    QImage image;
    if (!reader.read(&image) || image.isNull() || !SizeAllowed(image.width(), image.height(), 32)) {
        return {};
    }
    return image;
}

} // namespace

QImage DecodeImage(const char* data, qint64 size) {
    const char* format = data && size > 0 ? SniffFormat(data, size) : nullptr;
    if (!format || !Complete(format, data, size)) {
        return {};
    }
    // Qt garbles 16-bit truecolour PNGs with a colour key: decode without the key, then apply it.
    if (std::strcmp(format, "png") == 0) {
        if (const auto key = PngTransparentRgb16(data, size)) {
            const QByteArray withoutKey =
                QByteArray(data, key->chunkAt) +
                QByteArray(data + key->chunkAt + key->chunkBytes, size - key->chunkAt - key->chunkBytes);
            const QImage image = ReadLimited(withoutKey.constData(), withoutKey.size(), format);
            return image.isNull() ? QImage() : Normalised(WithColourKey(image, *key));
        }
    }
    return Normalised(ReadLimited(data, size, format));
}

const Encoder* FindEncoder(const QString& mimeType) {
    for (const auto& entry : kEncoders) {
        if (mimeType.compare(QLatin1String(entry.encoder.mimeType), Qt::CaseInsensitive) == 0) {
            return Installed(entry) ? &entry.encoder : nullptr;
        }
    }
    return nullptr;
}

const Encoder* EncoderForPictureType(int pictureType) {
    const int type = pictureType >= 1 && pictureType <= 4 ? pictureType : GpPictureBmp;
    const auto& entry = kEncoders[size_t(type)];
    return Installed(entry) ? &entry.encoder : nullptr;
}

QByteArray EncodeImage(const QImage& image, const Encoder& encoder) {
    const EncoderEntry* entry = EntryOf(encoder);
    if (!entry || image.isNull()) {
        return {};
    }
    if (!entry->qtName) {
        return EncodeGif(image);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, entry->qtName);
    if (!writer.write(image)) {
        return {};
    }
    return out;
}

} // namespace imaging
