#pragma once
// Decoding image files held in memory and encoding bitmaps for the five picture types.
#include <QByteArray>
#include <QImage>
#include <QString>

#include "imaging/GdiplusHelpers.h"

namespace imaging {

// An image encoder: MIME type, class id and the picture type it writes.
struct Encoder {
    const char* mimeType;
    CLSID clsid;
    int pictureType;
};

// The decoded first image of a BMP, PNG, JPEG, GIF, TIFF or ICO file in a storage format a bitmap
// can have; a null image for anything else, a truncated or corrupt file, or one beyond the limits.
QImage DecodeImage(const char* data, qint64 size);
// The installed encoder with this MIME type (ASCII case ignored), or null.
const Encoder* FindEncoder(const QString& mimeType);
// The encoder of a picture type (types outside 1..4 select BMP), or null when it is missing.
const Encoder* EncoderForPictureType(int pictureType);
// The image encoded by the encoder; empty when encoding fails.
QByteArray EncodeImage(const QImage& image, const Encoder& encoder);
// The image as a GIF file (first 256 colours exact, more through a colour cube); empty on failure.
QByteArray EncodeGif(const QImage& image);

} // namespace imaging
