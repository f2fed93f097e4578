/*
 * Maps a whole disk file read-only through a view that lasts until the destructor unmaps it;
 * m_data and m_size are set only once the view exists.
 */
#include "common/MappedFile.h"

#include <windows.h>

#include "WinText_win32.h"

CMappedFile::CMappedFile(const std::string& path) {
    HANDLE file = CreateFileW(Utf8ToWin(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    LARGE_INTEGER size{};
    // An empty file cannot be mapped, and a size beyond SIZE_MAX would be cut short in m_size on a
    // 32-bit build.
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) && size.QuadPart > 0 &&
        std::uint64_t(size.QuadPart) <= std::uint64_t(SIZE_MAX)) {
        if (HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr)) {
            // Offset and length of zero map the file from start to end.
            if (void* data = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0)) {
                m_data = static_cast<const char*>(data);
                m_size = std::size_t(size.QuadPart);
            }
            CloseHandle(mapping); // the view keeps the mapping alive
        }
    }
    CloseHandle(file);
}

CMappedFile::~CMappedFile() {
    if (m_data) {
        UnmapViewOfFile(m_data);
    }
}
