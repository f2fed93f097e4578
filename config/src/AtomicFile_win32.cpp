// The atomic save on Windows: the new content goes to a temporary file beside the target, is
// flushed to disk (FlushFileBuffers) and replaces the target with MoveFileExW
// (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH). Paths are UTF-8 inside the program and
// wide for Windows. A read-only file is left as it is; a writable file in a folder that takes no
// new files is rewritten in place, as on Linux.
#include "config/AtomicFile.h"

#include <windows.h>

#include <string>

#include "common/System.h"

std::wstring Utf8ToWin(const std::string& text); // the utility layer's (WinText_win32.h)

namespace {

class CHandle {
public:
    explicit CHandle(HANDLE handle) : m_handle(handle) {}
    ~CHandle() {
        if (Valid()) {
            CloseHandle(m_handle);
        }
    }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
    bool Valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    HANDLE Get() const { return m_handle; }
    bool Close() {
        const bool ok = !Valid() || CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE m_handle;
};

bool WriteAndFlush(HANDLE file, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        DWORD written = 0;
        const DWORD chunk = size - done > 0x40000000 ? 0x40000000 : DWORD(size - done);
        if (!WriteFile(file, bytes + done, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        done += written;
    }
    return FlushFileBuffers(file) != 0;
}

bool RewriteInPlace(const std::wstring& target, const void* data, std::size_t size) {
    CHandle file(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.Valid() && WriteAndFlush(file.Get(), data, size) && file.Close();
}

} // namespace

bool ReplaceFileAtomically(const char* path, const void* data, std::size_t size, std::string* refusal) {
    if (path == nullptr || *path == '\0' || (data == nullptr && size != 0)) {
        return false;
    }
    const std::wstring target = Utf8ToWin(path);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    // Only a file on disk is replaced: a named pipe or a device is left alone.
    if (const std::string kind = exists ? NonRegularKindAt(path) : std::string();
        !kind.empty() && kind != "a folder") {
        if (refusal) {
            *refusal = std::string(path) + " is " + kind + ", not a regular file; nothing is written there";
        }
        return false;
    }
    if (exists && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        return false; // the user protected it
    }
    const std::wstring temp = target + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    CHandle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        const DWORD error = GetLastError();
        return exists && error == ERROR_ACCESS_DENIED && RewriteInPlace(target, data, size);
    }
    if (!WriteAndFlush(file.Get(), data, size) || !file.Close() ||
        !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        file.Close();
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

std::string KeepBackupCopy(const char* path) {
    if (path == nullptr || *path == '\0') {
        return {};
    }
    const std::wstring source = Utf8ToWin(path);
    // CopyFileW with bFailIfExists: the first free name, never an existing backup.
    for (int number = 0; number < 1000; ++number) {
        const std::string backup =
            std::string(path) + ".bak" + (number == 0 ? std::string() : "." + std::to_string(number));
        if (CopyFileW(source.c_str(), Utf8ToWin(backup).c_str(), TRUE)) {
            return backup;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            return {};
        }
    }
    return {};
}
