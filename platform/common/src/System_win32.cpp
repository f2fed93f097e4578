/*
 * Does with the Windows API and the Microsoft C runtime what System.cpp does with POSIX calls,
 * behind the same function signatures. Paths arrive as UTF-8 and are widened by Utf8ToWin before a
 * system call; paths handed back are turned into UTF-8 with forward slashes. Files are opened as
 * Windows handles with a chosen share mode, checked for their type where that matters, and either
 * used directly or passed to StreamOf, which turns them into C streams. Windows error codes are
 * translated to errno values or put into the error text, depending on what the function reports.
 */
#include "common/System.h"

#include <windows.h>

#include <shellapi.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <filesystem>
#include <random>

#include "WinText_win32.h"

// localtime_s of the Microsoft runtime takes the result first and returns 0 for success, the
// reverse of localtime_r in both respects.
bool LocalTimeOf(std::time_t seconds, std::tm& local) {
    return localtime_s(&local, &seconds) == 0;
}

bool UtcTimeOf(std::time_t seconds, std::tm& utc) {
    return gmtime_s(&utc, &seconds) == 0;
}

long UtcOffsetSecondsOf(const std::tm& local) {
    // The C runtime's _mkgmtime reads the fields as UTC: the difference to the real instant is
    // the offset in force at that time.
    std::tm copy = local;
    // Both conversions normalise the structure they are given, so each works on its own copy and
    // the caller's stays as it is.
    std::tm asUtc = local;
    const std::time_t instant = std::mktime(&copy);
    const std::time_t fieldsAsUtc = _mkgmtime(&asUtc);
    // Fields reading 14:00 in a zone two hours ahead of UTC belong to the instant 12:00 UTC; read
    // as UTC they give 14:00, and the difference is 7200 seconds. A time that cannot be converted
    // gives 0.
    return instant == std::time_t(-1) || fieldsAsUtc == std::time_t(-1) ? 0 : long(fieldsAsUtc - instant);
}

long CurrentThreadNumber() {
    return long(GetCurrentThreadId());
}

// Pid 0 stands for the calling process. The result is empty when the process cannot be opened or
// its path cannot be read.
std::string ProgramFileOfProcess(int pid) {
    std::wstring path(32768, L'\0');
    DWORD n = 0;
    if (pid == 0) {
        n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    } else if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid))) {
        // n goes in as the room in the buffer and comes back as the length without the terminator.
        n = DWORD(path.size());
        if (!QueryFullProcessImageNameW(process, 0, path.data(), &n)) {
            n = 0;
        }
        CloseHandle(process);
    }
    // GetModuleFileNameW returns the full buffer size when it had to cut the path, so such a
    // length is treated as a failure. A process that could not be opened arrives here with n still
    // 0.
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

// A fixed 65536 bytes; the system is not asked.
std::size_t SmallestThreadStack() {
    return 64 * 1024;
}

// argv holds the arguments in the process's code page, where characters outside it are already
// lost, so the wide command line is split anew. argv serves only when that split fails.
std::vector<std::string> ProgramArgumentsUtf8(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv, argv + (argc > 0 ? argc : 0));
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(WinToUtf8(wide[i]));
    }
    // The array and its strings are one block, so a single LocalFree releases them all, after the
    // last string has been converted.
    LocalFree(wide);
    return arguments;
}

// Has to run before the first read. In text mode the runtime turns CR LF into LF and takes the
// byte 0x1A as the end of the input.
void ReadStandardInputAsBytes() {
    _setmode(_fileno(stdin), _O_BINARY);
}

std::FILE* OpenFileUtf8(const std::string& path, const char* mode) {
    return _wfopen(Utf8ToWin(path).c_str(), Utf8ToWin(mode).c_str());
}

std::string MakeUniqueTempFolder(const std::string& prefix, const std::string& parent) {
    std::error_code error;
    const std::filesystem::path base =
        parent.empty() ? std::filesystem::temp_directory_path(error) : std::filesystem::u8path(parent);
    std::random_device random;
    // CreateDirectoryW fails on an existing name, so success means the folder is new. Only a name
    // already taken leads to another try; a different error, such as a missing parent, would
    // repeat and ends the search at once.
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
        // The runtime removes a variable that is given an empty value. For the same reason an
        // empty, non-null value also removes it here, while setenv in System.cpp keeps it as an
        // empty one.
        _wputenv_s(wideName.c_str(), L"");
    }
}

bool PathExistsUtf8(const std::string& path) {
    return GetFileAttributesW(Utf8ToWin(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Looks at the read-only attribute alone; access rights that forbid writing do not show here.
bool IsWriteProtectedUtf8(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Utf8ToWin(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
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
        // Once _open_osfhandle has succeeded the descriptor owns the handle, so _close releases
        // both; a CloseHandle on top would close it twice.
        _close(fd);
    }
    return stream;
}

} // namespace

// mode is not used: Windows files carry no permission bits.
std::FILE* OpenLockedForWriting(const std::string& path, unsigned /*mode*/) {
    if (path.empty()) {
        return nullptr;
    }
    // Readers may look; no second writer gets in while this one has it open.
    HANDLE file = CreateFileW(Utf8ToWin(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    // OPEN_ALWAYS keeps the old content, and the position of a fresh handle is 0, so this empties
    // the file. It happens only after the share mode has let this writer in.
    if (!SetEndOfFile(file)) {
        CloseHandle(file);
        return nullptr;
    }
    return StreamOf(file);
}

// CREATE_NEW refuses an existing name in the same step that creates the file. On null, error holds
// an errno value, so callers can treat both platforms alike.
std::FILE* CreateNewFileUtf8(const std::string& path, int& error, unsigned /*mode*/) {
    HANDLE file = CreateFileW(Utf8ToWin(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // Codes without a counterpart in this list are reported as ENOENT.
        error = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? EEXIST
                : code == ERROR_ACCESS_DENIED                             ? EACCES
                : code == ERROR_DISK_FULL                                 ? ENOSPC
                                                                          : ENOENT;
        return nullptr;
    }
    std::FILE* stream = StreamOf(file);
    if (stream == nullptr) {
        error = EIO;
        // StreamOf has closed the handle by now, which the deletion needs, as the file was opened
        // without FILE_SHARE_DELETE.
        DeleteFileW(Utf8ToWin(path).c_str());
        return nullptr;
    }
    error = 0;
    return stream;
}

bool FolderModeUtf8(const std::string& path, unsigned& mode) {
    const DWORD attributes = GetFileAttributesW(Utf8ToWin(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return false;
    }
    // Windows folders have no such bits; the value reported is the one of a folder open to its
    // owner alone.
    mode = 0700;
    return true;
}

// Empty for a regular file, for a missing one and for one whose type cannot be found out.
std::string NonRegularKindAt(const std::string& path) {
    const std::wstring wide = Utf8ToWin(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return {};
    }
    // Folders are settled by their attributes because CreateFileW does not open them without
    // FILE_FLAG_BACKUP_SEMANTICS.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "a folder";
    }
    // Opened for nothing but its type: a device or a pipe is not read.
    HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    return type == FILE_TYPE_DISK   ? std::string()
           : type == FILE_TYPE_PIPE ? std::string("a named pipe")
           : type == FILE_TYPE_CHAR ? std::string("a character device (a terminal or serial port)")
                                    : std::string("not a regular file");
}

CRegularFileReader::~CRegularFileReader() {
    Close();
}

void CRegularFileReader::Close() {
    // -1 is the value of INVALID_HANDLE_VALUE and marks the closed state, so Close may be called
    // repeatedly, as Open and the destructor do.
    if (m_handle != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
        m_handle = -1;
    }
    m_size = 0;
}

// On false, a filled notRegular names the obstacle; otherwise errno tells why. The old file is
// closed first, so a failure leaves no earlier file open.
bool CRegularFileReader::Open(const std::string& path, std::string& notRegular) {
    Close();
    notRegular.clear();
    const std::wstring wide = Utf8ToWin(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        notRegular = "a folder";
        return false;
    }
    // Another program may still be writing the file (a recording in progress).
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // A file that another program holds without sharing is reported like one without
        // permission; remaining failures count as ENOENT.
        errno = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ? EACCES : ENOENT;
        return false;
    }
    const DWORD type = GetFileType(file);
    LARGE_INTEGER size{};
    if (type != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        notRegular = type == FILE_TYPE_PIPE   ? "a named pipe"
                     : type == FILE_TYPE_CHAR ? "a character device (a terminal or serial port)"
                                              : "not a regular file";
        CloseHandle(file);
        return false;
    }
    m_handle = reinterpret_cast<std::intptr_t>(file);
    // The size when opened; as writers are let in, later reads may find more.
    m_size = std::uint64_t(size.QuadPart);
    return true;
}

// Returns the number of bytes read, 0 at the end of the file and -1 on an error. Callers must be
// ready for less than they asked for.
long long CRegularFileReader::Read(void* into, std::size_t size) {
    if (m_handle == -1) {
        errno = EBADF;
        return -1;
    }
    DWORD read = 0;
    // ReadFile takes a 32-bit count. A request of 4 GiB cast directly would become 0 and look like
    // the end of the file; capped, it reads at most 1 GiB per call.
    const DWORD wanted = size > 0x40000000u ? 0x40000000u : DWORD(size);
    if (!ReadFile(reinterpret_cast<HANDLE>(m_handle), into, wanted, &read, nullptr)) {
        errno = EIO;
        return -1;
    }
    return (long long)read;
}

// mode is not used: Windows files carry no permission bits.
bool WriteRegularFileUtf8(const std::string& path, const std::string& text, std::string& error,
                          unsigned /*mode*/) {
    HANDLE file = CreateFileW(Utf8ToWin(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot be opened (Windows error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // The type is checked before SetEndOfFile and the first write, so a pipe or device gets no
    // data.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        error = "not a regular file; nothing is written there";
        return false;
    }
    bool ok = SetEndOfFile(file) != 0;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        DWORD n = 0;
        const DWORD chunk = text.size() - done > 0x40000000u ? 0x40000000u : DWORD(text.size() - done);
        // A write that succeeds but takes nothing counts as a failure; otherwise the loop would
        // never end. A text of 2.5 GiB is offered as 1, 1 and 0.5 GiB.
        ok = WriteFile(file, text.data() + done, chunk, &n, nullptr) && n > 0;
        done += n;
    }
    if (!ok) {
        error = "write error (Windows error " + std::to_string(GetLastError()) + ")";
    }
    // CloseHandle stands first so that it runs even when the writing failed.
    return CloseHandle(file) != 0 && ok;
}

// mode is not used: Windows files carry no permission bits.
bool AppendLockedUtf8(const std::string& path, const std::string& headerWhenEmpty, const std::string& text,
                      std::string& error, unsigned /*mode*/) {
    // With FILE_APPEND_DATA and no FILE_WRITE_DATA, writes go to the current end of the file,
    // wherever other writers have moved it. FILE_READ_ATTRIBUTES is there for the size query, and
    // sharing for writing lets several programs have the file open together.
    HANDLE file = CreateFileW(Utf8ToWin(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot be opened (Windows error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        error = "not a regular file; nothing is written there";
        return false;
    }
    // The whole possible range: another writer appending waits here until this one is done.
    OVERLAPPED whole{};
    const bool locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != 0;
    LARGE_INTEGER size{};
    // Asked after the lock call, because a writer that was waited for may have put the header in
    // already. An empty file gets header and text in one string, a filled one the text alone.
    const std::string all = (GetFileSizeEx(file, &size) && size.QuadPart == 0) ? headerWhenEmpty + text : text;
    bool ok = true;
    std::size_t done = 0;
    while (done < all.size()) {
        DWORD n = 0;
        if (!WriteFile(file, all.data() + done, DWORD(all.size() - done), &n, nullptr) || n == 0) {
            error = "write error (Windows error " + std::to_string(GetLastError()) + ")";
            ok = false;
            break;
        }
        // A partial write moves done on, and the next round offers the rest.
        done += n;
    }
    // Only a lock that was obtained is given back, over the same range from offset 0, and before
    // the handle is closed.
    if (locked) {
        OVERLAPPED again{};
        UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &again);
    }
    CloseHandle(file);
    return ok;
}
