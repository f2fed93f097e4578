#pragma once
// A file mapped for reading: a day's session log is some 70 MB, and reading it into memory of our
// own (zero-filled, then copied from the page cache) took most of the time a recording took to open.
// MappedFile.cpp maps with mmap, MappedFile_win32.cpp with a file mapping object.
#include <cstddef>
#include <string>
#include <string_view>

class CMappedFile {
public:
    // path is UTF-8.
    explicit CMappedFile(const std::string& path);
    ~CMappedFile();
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;

    // The file's bytes; empty when it could not be mapped (or is empty).
    std::string_view Text() const { return m_data ? std::string_view(m_data, m_size) : std::string_view(); }

private:
    const char* m_data = nullptr;
    std::size_t m_size = 0;
};
