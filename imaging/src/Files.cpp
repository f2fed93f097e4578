// Loading, saving and converting image files and resources; encoder and picture-type lookup.
#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>

#include "BitmapObject.h"
#include "Codecs.h"
#include "Text.h"
#include "common/Files.h"
#include "common/System.h"

namespace {

// Encoded files above this are not read.
constexpr qint64 kMaxFileBytes = qint64(512) << 20;

GpBitmap* DecodeBytes(const char* data, qint64 size) {
    return imaging::NewBitmap(imaging::DecodeImage(data, size));
}

GpBitmap* DecodeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0 || file.size() > kMaxFileBytes) {
        return nullptr;
    }
    if (const uchar* mapped = file.map(0, file.size())) {
        GpBitmap* bitmap = DecodeBytes(reinterpret_cast<const char*>(mapped), file.size());
        file.unmap(const_cast<uchar*>(mapped));
        return bitmap;
    }
    const QByteArray bytes = file.readAll();
    return DecodeBytes(bytes.constData(), bytes.size());
}

bool EqualsAsciiNoCase(const wchar_t* a, const wchar_t* b) {
    for (; *a && *b; ++a, ++b) {
        if (std::towlower(wint_t(*a)) != std::towlower(wint_t(*b))) {
            return false;
        }
    }
    return *a == *b;
}

// Extensions given to converted files, by picture type (types outside 1..4 write BMP).
const wchar_t* ConvertedExtension(int pictureType) {
    static const wchar_t* const kExtensions[] = {L"bmp", L"jpg", L"gif", L"tif", L"png"};
    return kExtensions[pictureType >= 1 && pictureType <= 4 ? pictureType : 0];
}

// Creates path as a new file (never replacing one) and writes the bytes. EEXIST in errno when the
// name is taken; a file that could not be written completely is removed again.
bool WriteNewFile(const std::wstring& path, const QByteArray& bytes) {
    const QString name = QString::fromStdWString(path);
    int error = 0;
    std::FILE* file = CreateNewFileUtf8(name.toStdString(), error, 0666);
    if (file == nullptr) {
        errno = error;
        return false;
    }
    const bool written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file) == size_t(bytes.size());
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        QFile::remove(name);
        errno = EIO;
        return false;
    }
    return true;
}

// The folder part of a path, with its trailing separator, or "" for a bare file name. Windows
// takes '\\' as well as '/'.
std::wstring FolderOf(const wchar_t* path) {
    const std::wstring whole(path);
#ifdef _WIN32
    const size_t slash = whole.find_last_of(L"/\\");
#else
    const size_t slash = whole.rfind(L'/');
#endif
    return slash == std::wstring::npos ? std::wstring() : whole.substr(0, slash + 1);
}

// A new "Temp_" name in folder, written into destination; false when it does not fit.
bool NextConvertedName(const std::wstring& folder, const wchar_t* extension, wchar_t* destination) {
    wchar_t name[MAX_PATH];
    if (!GetFileNameByDateW(name, extension, L"Temp_", L"", 0, 0, 0, MAX_PATH)) {
        return false;
    }
    const std::wstring full = folder + name;
    if (full.size() >= size_t(MAX_PATH)) {
        return false;
    }
    std::wmemcpy(destination, full.c_str(), full.size() + 1);
    return true;
}

int SavedPictureType(const wchar_t* path) {
    // The name's picture type maps "tif" to PNG, but a file named .tif must hold TIFF: every
    // program opening it goes by that name.
    wchar_t extension[260] = {};
    if (GetFileExtNameW(path, extension, 260) && EqualsAsciiNoCase(extension, L"tif")) {
        return GpPictureTiff;
    }
    return Gdiplus_GetPictureTypeByFileNameW(path);
}

} // namespace

namespace zelk::gdi::inline common {
extern "C" {

BOOL Gdiplus_GetEncoderClsidByFormatTypeW(const wchar_t* mimeType, CLSID* clsid) {
    const imaging::Encoder* encoder = mimeType ? imaging::FindEncoder(imaging::FromWide(mimeType)) : nullptr;
    if (!encoder || !clsid) {
        return 0;
    }
    *clsid = encoder->clsid;
    return 1;
}

BOOL Gdiplus_GetEncoderClsidByFormatTypeA(const char* mimeType, CLSID* clsid) {
    const imaging::Encoder* encoder = mimeType ? imaging::FindEncoder(QString::fromUtf8(mimeType)) : nullptr;
    if (!encoder || !clsid) {
        return 0;
    }
    *clsid = encoder->clsid;
    return 1;
}

BOOL Gdiplus_GetEncoderClsidByPictureType(int pictureType, CLSID* clsid) {
    const imaging::Encoder* encoder = imaging::EncoderForPictureType(pictureType);
    if (!encoder || !clsid) {
        return 0;
    }
    *clsid = encoder->clsid;
    return 1;
}

int Gdiplus_GetPictureTypeByFileNameW(const wchar_t* path) {
    wchar_t extension[260] = L"";
    if (!path || !GetFileExtNameW(path, extension, 260)) {
        return GpPicturePng;
    }
    if (EqualsAsciiNoCase(extension, L"bmp")) {
        return GpPictureBmp;
    }
    if (EqualsAsciiNoCase(extension, L"jpeg") || EqualsAsciiNoCase(extension, L"jpg")) {
        return GpPictureJpeg;
    }
    if (EqualsAsciiNoCase(extension, L"gif")) {
        return GpPictureGif;
    }
    if (EqualsAsciiNoCase(extension, L"tiff")) {
        return GpPictureTiff;
    }
    return GpPicturePng;
}

int Gdiplus_GetPictureTypeByFileNameA(const char* path) {
    const auto wide = imaging::WidePath(path);
    return wide ? Gdiplus_GetPictureTypeByFileNameW(wide->c_str()) : GpPicturePng;
}

GpBitmap* Gdiplus_LoadBitmapFromData(const void* data, size_t size) {
    if (!data || size == 0 || size > size_t(kMaxFileBytes)) {
        return nullptr;
    }
    return DecodeBytes(static_cast<const char*>(data), qint64(size));
}

GpBitmap* Gdiplus_LoadBitmapFromFileW(const wchar_t* path) {
    if (!path || !IsFileExistW(path)) {
        return nullptr;
    }
    return DecodeFile(imaging::FromWide(path));
}

GpBitmap* Gdiplus_LoadBitmapFromFileA(const char* path) {
    const auto wide = imaging::WidePath(path);
    return wide ? Gdiplus_LoadBitmapFromFileW(wide->c_str()) : nullptr;
}

GpBitmap* Gdiplus_LoadBitmapFromResourceW(void* /*module*/, const wchar_t* type, unsigned int number) {
    if (!type || number == 0) {
        return nullptr;
    }
    // The type names one folder of the resource tree; it cannot climb out of it.
    const QString folder = imaging::FromWide(type);
    if (folder.isEmpty() || folder == u"." || folder == u".." || folder.contains(u'/') ||
        folder.contains(u'\\')) {
        return nullptr;
    }
    QFile resource(QStringLiteral(":/") + folder + u'/' + QString::number(number & 0xFFFFu));
    if (!resource.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    const QByteArray bytes = resource.readAll();
    return Gdiplus_LoadBitmapFromData(bytes.constData(), size_t(bytes.size()));
}

GpBitmap* Gdiplus_LoadBitmapFromResourceA(void* module, const char* type, int number) {
    if (!type || number <= 0) {
        return nullptr;
    }
    const std::wstring wide = QString::fromUtf8(type).toStdWString();
    return Gdiplus_LoadBitmapFromResourceW(module, wide.c_str(), unsigned(number));
}

BOOL Gdiplus_SaveBitmapToFileW(GpBitmap* bitmap, const wchar_t* path) {
    if (!bitmap) {
        return 0;
    }
    if (!path || !*path) {
        bitmap->status = GpInvalidParameter;
        return 0;
    }
    const imaging::Encoder* encoder = imaging::EncoderForPictureType(SavedPictureType(path));
    if (!encoder) {
        return 0;
    }
    const QByteArray bytes = imaging::EncodeImage(bitmap->image, *encoder);
    if (bytes.isEmpty()) {
        bitmap->status = GpGenericError;
        return 0;
    }
    // Written beside the target and renamed over it, so a failed save leaves the old file whole.
    QSaveFile file(imaging::FromWide(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        bitmap->status = GpWin32Error;
        return 0;
    }
    return 1;
}

BOOL Gdiplus_SaveBitmapToFileA(GpBitmap* bitmap, const char* path) {
    if (!bitmap) {
        return 0;
    }
    const auto wide = imaging::WidePath(path);
    if (!wide) {
        bitmap->status = GpInvalidParameter;
        return 0;
    }
    return Gdiplus_SaveBitmapToFileW(bitmap, wide->c_str());
}

BOOL Gdiplus_ConvertImageFormatW(const wchar_t* source, wchar_t* destination, int pictureType) {
    if (!source || !destination) {
        return 0;
    }
    const wchar_t* extension = ConvertedExtension(pictureType);
    const std::wstring folder = FolderOf(source);
    if (!NextConvertedName(folder, extension, destination)) {
        return 0;
    }
    GpBitmap* bitmap = Gdiplus_LoadBitmapFromFileW(source);
    if (!bitmap) {
        return 0;
    }
    const imaging::Encoder* encoder = imaging::EncoderForPictureType(pictureType);
    const QByteArray bytes = encoder ? imaging::EncodeImage(bitmap->image, *encoder) : QByteArray();
    Gdiplus_DeleteBitmap(bitmap);
    if (bytes.isEmpty()) {
        return 0;
    }
    // A name another program took in the meantime is never overwritten: take the next one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (WriteNewFile(destination, bytes)) {
            return 1;
        }
        if (errno != EEXIST || !NextConvertedName(folder, extension, destination)) {
            return 0;
        }
    }
    return 0;
}

BOOL Gdiplus_ConvertImageFormatA(const char* source, char* destination, int pictureType) {
    const auto wideSource = imaging::WidePath(source);
    if (!wideSource || !destination) {
        return 0;
    }
    wchar_t written[MAX_PATH];
    if (!Gdiplus_ConvertImageFormatW(wideSource->c_str(), written, pictureType)) {
        return 0;
    }
    // The caller learns where the file went, in UTF-8, in its MAX_PATH buffer.
    const QByteArray utf8 = QString::fromWCharArray(written).toUtf8();
    if (utf8.size() >= MAX_PATH) {
        QFile::remove(QString::fromWCharArray(written));
        return 0;
    }
    std::memcpy(destination, utf8.constData(), size_t(utf8.size()) + 1);
    return 1;
}

} // extern "C"
}  // namespace zelk::gdi::inline common
