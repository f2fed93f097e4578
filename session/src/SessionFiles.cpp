#include "session/SessionFiles.h"

#include <cerrno>

#include "common/DbgOutput.h"
#include "common/Files.h"
#include "common/PathNames.h"
#include "common/System.h"
#include "common/UserFileFolders.h"

std::size_t WriteAllToFile(std::FILE* stream, const void* data, std::size_t length) {
    if (!stream || !data || length == 0) {
        return 0;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t written = 0;
    while (written < length) {
        const std::size_t n = std::fwrite(bytes + written, 1, length - written, stream);
        written += n;
        // A short write without progress is an error of the stream (full disk, closed pipe);
        // stop instead of retrying forever.
        if (n == 0) {
            break;
        }
    }
    return written;
}

std::string SessionLogFolder() {
    return UserLogFolder();
}

namespace {

std::string ParentOf(const std::string& path) {
    const std::size_t slash = LastPathSeparator(path);
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The nearest folder at or above path that exists: where a new folder inherits from.
std::string NearestExistingFolder(std::string path) {
    unsigned mode = 0;
    while (!FolderModeUtf8(path, mode)) {
        const std::string parent = ParentOf(path);
        if (parent == path) {
            break;
        }
        path = parent;
    }
    return path;
}

bool IsUsersOwnLogFolder(const std::string& folder) {
    const std::string own = UserOwnLogFolder();
    return !own.empty() && folder == own;
}

} // namespace

int CreateSessionFolder(const std::string& folder) {
    if (IsUsersOwnLogFolder(folder)) {
        return CreateFolderWithParents(folder, 0700);
    }
    unsigned mode = 0777;
    FolderModeUtf8(NearestExistingFolder(folder), mode);
    return CreateFolderWithParents(folder, mode);
}

unsigned SessionFileMode(const std::string& folder) {
    if (IsUsersOwnLogFolder(folder)) {
        return 0600;
    }
    unsigned mode = 0;
    if (!FolderModeUtf8(folder, mode)) {
        return 0600;
    }
    return (mode & 0666) | 0600u;
}

std::string MakeSessionFilePathIn(const std::string& folder, const char* extension) {
    if (folder.empty()) {
        return {};
    }
    CreateSessionFolder(folder);
    char name[MAX_PATH] = {};
    char path[MAX_PATH] = {};
    if (!GetFileNameByDateA(name, extension, kLogFilePrefix, "", 0, 1, 0, MAX_PATH) ||
        !CombinePathNameA(path, folder.c_str(), name, MAX_PATH)) {
        return {};
    }
    return path;
}

std::string MakeSessionFilePath(const char* extension) {
    return MakeSessionFilePathIn(SessionLogFolder(), extension);
}

std::FILE* OpenExclusiveWriteFile(const std::string& path) {
    return OpenLockedForWriting(path, SessionFileMode(ParentOf(path)));
}

std::FILE* CreateNewSessionFile(const std::string& folder, const char* extension, std::string& path,
                                int& error) {
    // Names are unique within this process; another process, or a clock set back, can still have
    // made the same one, and its file must survive. A few fresh stamps find a free name.
    constexpr int kAttempts = 8;
    error = ENOENT;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        path = MakeSessionFilePathIn(folder, extension);
        if (path.empty()) {
            break;
        }
        if (std::FILE* stream = CreateNewFileUtf8(path, error, SessionFileMode(folder))) {
            return stream;
        }
        if (error == EEXIST) {
            continue;
        }
        break;
    }
    path.clear();
    return nullptr;
}

std::string ProgramFilePath() {
    return ProgramFileOfProcess(0);
}

CSessionLogFile::~CSessionLogFile() {
    Close();
}

bool CSessionLogFile::Open(const std::string& path) {
    std::FILE* stream = OpenExclusiveWriteFile(path);
    if (!stream) {
        return false;
    }
    Adopt(stream, path);
    return true;
}

void CSessionLogFile::Adopt(std::FILE* stream, const std::string& path) {
    Close();
    m_stream = stream;
    m_path = path;
    m_failure.store(0);
    DbgOutputAddCallback(&CSessionLogFile::Callback, this);
}

void CSessionLogFile::Close() {
    // Once the callback is unregistered no thread can be writing to the stream.
    DbgOutputDelCallback(&CSessionLogFile::Callback, this);
    if (m_stream) {
        std::fclose(m_stream);
        m_stream = nullptr;
    }
}

void CSessionLogFile::Callback(void* context, int /*level*/, const char* text, int length) {
    // Callbacks run one at a time (the logging registry's lock), so the stream needs no lock.
    auto* log = static_cast<CSessionLogFile*>(context);
    if (!log || !log->m_stream || length <= 0 || log->m_failure.load() != 0) {
        return;
    }
    errno = 0;
    const std::size_t written = WriteAllToFile(log->m_stream, text, std::size_t(length));
    const bool flushed = std::fflush(log->m_stream) == 0;
    if (written != std::size_t(length) || !flushed) {
        log->m_failure.store(errno != 0 ? errno : EIO);
    }
}
