#include "common/Files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "OutBuffer.h"
#include "common/PathNames.h"
#include "common/Strings.h"
#include "common/System.h"

using zelk_detail::CopyOut;

namespace {

constexpr std::int64_t kMaxFileBytes = 256ll * 1024 * 1024;

std::mutex gOverrideMutex;
// Empty means that no override is set.
std::string gProgramPathOverride;

// "/opt/app/tool" gives "/opt/app" and "/tool" gives "/"; a name without a slash gives an empty
// string, which GetProgramPathA reports as failure.
std::string FolderOf(const std::string& file) {
    const auto slash = file.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    return slash == 0 ? std::string("/") : file.substr(0, slash);
}

// The extension of the last path component: what follows its last dot.
template <typename Char> std::basic_string<Char> ExtensionOf(const Char* path) {
    const std::basic_string<Char> text(path);
    const auto slash = text.rfind(Char('/'));
    const auto nameStart = slash == std::basic_string<Char>::npos ? 0 : slash + 1;
    const auto dot = text.rfind(Char('.'));
    // A dot before the name belongs to a folder: in "/a.b/name" the dot is at 2 and the name
    // starts at 5, so there is no extension.
    if (dot == std::basic_string<Char>::npos || dot < nameStart) {
        return {};
    }
    return text.substr(dot + 1);
}

bool IsRegularFile(const char* path) {
#ifdef _WIN32
    std::error_code error;
    return path != nullptr && std::filesystem::is_regular_file(PathFromUtf8(path), error);
#else
    struct stat info {};
    return path != nullptr && stat(path, &info) == 0 && S_ISREG(info.st_mode);
#endif
}

} // namespace

BOOL GetProgramPathA(int pid, char* out, int outSize) {
    if (out == nullptr || outSize <= 0) {
        return 0;
    }
    out[0] = '\0';
    const bool own = pid == 0 || pid == int(getpid());
    // Process 0 stands for the caller itself, and only the caller's own path can be overridden.
    if (own) {
        std::lock_guard<std::mutex> lock(gOverrideMutex);
        if (!gProgramPathOverride.empty()) {
            return CopyOut(out, outSize, gProgramPathOverride);
        }
    }
    if (pid < 0) {
        return 0;
    }
    const std::string folder = FolderOf(ProgramFileOfProcess(own ? 0 : pid));
    return folder.empty() ? 0 : CopyOut(out, outSize, folder);
}

void SetProgramPathOverrideA(const char* folder) {
    std::lock_guard<std::mutex> lock(gOverrideMutex);
    gProgramPathOverride = folder == nullptr ? std::string() : std::string(folder);
    // "/opt/app//" is stored as "/opt/app", but a lone "/" stays because it is the root.
    while (gProgramPathOverride.size() > 1 && gProgramPathOverride.back() == '/') {
        gProgramPathOverride.pop_back();
    }
}

BOOL CombinePathNameA(char* out, const char* folder, const char* name, int outSize) {
    if (out == nullptr || folder == nullptr || name == nullptr) {
        if (out != nullptr && outSize > 0) {
            out[0] = '\0';
        }
        return 0;
    }
    // Built apart first: out may be the buffer of folder or name.
    return CopyOut(out, outSize, JoinPath(folder, name));
}

BOOL RecursiveCreateDirectoryA(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return 0;
    }
    std::error_code error;
    const std::filesystem::path folder = PathFromUtf8(path);
    std::filesystem::create_directories(folder, error);
    return std::filesystem::is_directory(folder, error) ? 1 : 0;
}

std::int64_t ReadFileDataA(const char* path, std::uint8_t** out) {
    if (out == nullptr) {
        return -1;
    }
    *out = nullptr;
    if (path == nullptr) {
        return -1;
    }
    // Only a regular file, never waiting for a FIFO's writer; read to the end rather than
    // trusting the size stat gives (files under /proc report 0).
    const SmallFileRead read = ReadSmallFileUtf8(path, std::uint64_t(kMaxFileBytes));
    if (read.status != SmallFileRead::Status::Read) {
        return -1;
    }
    const std::string& data = read.content;
    auto buffer = std::make_unique<std::uint8_t[]>(data.size() + 1);
    std::memcpy(buffer.get(), data.data(), data.size());
    buffer[data.size()] = 0;
    *out = buffer.release();
    return std::int64_t(data.size());
}

void ReleaseFileData(std::uint8_t* data) {
    // The array form of delete must match the make_unique array in ReadFileDataA; null is
    // accepted.
    std::unique_ptr<std::uint8_t[]> owned(data);
}

BOOL GetFileVersionW(const wchar_t* path, wchar_t* out, int outSize) {
    if (out != nullptr && outSize > 0) {
        out[0] = L'\0';
    }
    if (!IsFileExistW(path)) {
        return 0;
    }
    return CopyOut(out, outSize, Utf8ToWide(ZELK_VERSION_TEXT));
}

BOOL GetFileExtNameA(const char* path, char* out, int outSize) {
    if (path == nullptr) {
        CopyOut(out, outSize, std::string());
        return 0;
    }
    return CopyOut(out, outSize, ExtensionOf(path));
}

BOOL GetFileExtNameW(const wchar_t* path, wchar_t* out, int outSize) {
    if (path == nullptr) {
        CopyOut(out, outSize, std::wstring());
        return 0;
    }
    return CopyOut(out, outSize, ExtensionOf(path));
}

BOOL IsFileExistW(const wchar_t* path) {
    if (path == nullptr) {
        return 0;
    }
    return IsRegularFile(WideToUtf8(path).c_str()) ? 1 : 0;
}

BOOL IsFileExistA(const char* path) {
    return IsRegularFile(path) ? 1 : 0;
}
