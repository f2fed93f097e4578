#include "common/System.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <filesystem>
#include <random>

#include "WinText_win32.h"

bool LocalTimeOf(std::time_t seconds, std::tm& local) {
    return localtime_s(&local, &seconds) == 0;
}

long UtcOffsetSecondsOf(const std::tm& local) {
    // The C runtime's _mkgmtime reads the fields as UTC: the difference to the real instant is
    // the offset in force at that time.
    std::tm copy = local;
    std::tm asUtc = local;
    const std::time_t instant = std::mktime(&copy);
    const std::time_t fieldsAsUtc = _mkgmtime(&asUtc);
    return instant == std::time_t(-1) || fieldsAsUtc == std::time_t(-1) ? 0 : long(fieldsAsUtc - instant);
}

long CurrentThreadNumber() {
    return long(GetCurrentThreadId());
}

std::string ProgramFileOfProcess(int pid) {
    std::wstring path(32768, L'\0');
    DWORD n = 0;
    if (pid == 0) {
        n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    } else if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid))) {
        n = DWORD(path.size());
        if (!QueryFullProcessImageNameW(process, 0, path.data(), &n)) {
            n = 0;
        }
        CloseHandle(process);
    }
    if (n == 0 || n >= path.size()) {
        return {};
    }
    path.resize(n);
    std::string utf8 = WinToUtf8(path.c_str());
    for (char& c : utf8) {
        if (c == '\\') {
            c = '/'; // one separator inside the program; Windows takes '/' everywhere
        }
    }
    return utf8;
}

std::size_t MemoryPageSize() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwPageSize > 0 ? std::size_t(info.dwPageSize) : 4096;
}

std::size_t SmallestThreadStack() {
    return 64 * 1024;
}

std::FILE* OpenFileUtf8(const std::string& path, const char* mode) {
    return _wfopen(Utf8ToWin(path).c_str(), Utf8ToWin(mode).c_str());
}

std::string MakeUniqueTempFolder(const std::string& prefix, const std::string& parent) {
    std::error_code error;
    const std::filesystem::path base =
        parent.empty() ? std::filesystem::temp_directory_path(error) : std::filesystem::u8path(parent);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path folder = base / (prefix + std::to_string(random()));
        if (CreateDirectoryW(folder.wstring().c_str(), nullptr)) {
            std::string utf8 = WinToUtf8(folder.wstring().c_str());
            for (char& c : utf8) {
                if (c == '\\') {
                    c = '/';
                }
            }
            return utf8;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            return {};
        }
    }
    return {};
}

void SetEnvironmentVariableUtf8(const char* name, const char* value) {
    const std::wstring wideName = Utf8ToWin(name);
    if (value != nullptr) {
        _wputenv_s(wideName.c_str(), Utf8ToWin(value).c_str());
    } else {
        _wputenv_s(wideName.c_str(), L"");
    }
}

bool PathExistsUtf8(const std::string& path) {
    return GetFileAttributesW(Utf8ToWin(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// A C stream over a Windows file handle; the stream owns the handle afterwards.
std::FILE* StreamOf(HANDLE file) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "wb");
    if (stream == nullptr) {
        _close(fd);
    }
    return stream;
}

} // namespace

std::FILE* OpenLockedForWriting(const std::string& path) {
    if (path.empty()) {
        return nullptr;
    }
    // Readers may look; no second writer gets in while this one has it open.
    HANDLE file = CreateFileW(Utf8ToWin(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    if (!SetEndOfFile(file)) {
        CloseHandle(file);
        return nullptr;
    }
    return StreamOf(file);
}

std::FILE* CreateNewFileUtf8(const std::string& path, int& error) {
    HANDLE file = CreateFileW(Utf8ToWin(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        error = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? EEXIST
                : code == ERROR_ACCESS_DENIED                             ? EACCES
                : code == ERROR_DISK_FULL                                 ? ENOSPC
                                                                          : ENOENT;
        return nullptr;
    }
    std::FILE* stream = StreamOf(file);
    if (stream == nullptr) {
        error = EIO;
        DeleteFileW(Utf8ToWin(path).c_str());
        return nullptr;
    }
    error = 0;
    return stream;
}
