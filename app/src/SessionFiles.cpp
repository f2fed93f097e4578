/*
 * Opens, names and writes the files of a session, and finds the program's own path. A dated path
 * in the Log folder goes to the exclusive open, and the resulting stream can serve as the context
 * of the log callback. Failures come back as an empty path, a null stream or a short count.
 */
#include "app/SessionFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "app/ZELK_Drelo7_Pem4ToolDlg.h"
#include "common/Files.h"

std::size_t WriteAllToFile(std::FILE* stream, const void* data, std::size_t length) {
    if (!stream || !data || length == 0) {
        return 0;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t written = 0;
    while (written < length) {
        // Continues after the bytes already taken: if 6 of 10 were written, the next call starts
        // at offset 6 and asks for 4.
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

void LogFileCallback(void* context, int /*level*/, const char* text, int length) {
    auto* stream = static_cast<std::FILE*>(context);
    // A negative length would become a huge size in the cast below.
    if (!stream || length <= 0) {
        return;
    }
    WriteAllToFile(stream, text, std::size_t(length));
    std::fflush(stream);
}

std::string MakeSessionFilePath(const char* extension) {
    char folder[MAX_PATH] = {};
    if (!GetProgramPathA(0, folder, MAX_PATH) || !CombinePathNameA(folder, folder, "Log", MAX_PATH)) {
        return {};
    }
    RecursiveCreateDirectoryA(folder);
    char name[MAX_PATH] = {};
    char path[MAX_PATH] = {};
    if (!GetFileNameByDateA(name, extension, kLogFilePrefix, "", 0, 1, 0, MAX_PATH) ||
        !CombinePathNameA(path, folder, name, MAX_PATH)) {
        return {};
    }
    return path;
}

std::FILE* OpenExclusiveWriteFile(const std::string& path) {
    if (path.empty()) {
        return nullptr;
    }
    // Without O_TRUNC, since opening must not empty a file before its lock is held.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return nullptr;
    }
    // Lock first, truncate second: another writer's file keeps its content.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    // The stream takes over the descriptor, so closing the stream also gives up the lock.
    std::FILE* stream = ::fdopen(fd, "wb");
    if (!stream) {
        ::close(fd);
    }
    return stream;
}

std::string ProgramFilePath() {
    char path[MAX_PATH] = {};
    // readlink writes no terminator, so the length comes from its result.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    return n > 0 ? std::string(path, std::size_t(n)) : std::string();
}
