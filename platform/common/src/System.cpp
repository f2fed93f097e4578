#include "common/System.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>

bool LocalTimeOf(std::time_t seconds, std::tm& local) {
    return localtime_r(&seconds, &local) != nullptr;
}

long UtcOffsetSecondsOf(const std::tm& local) {
    return local.tm_gmtoff;
}

long CurrentThreadNumber() {
    return long(gettid());
}

std::string ProgramFileOfProcess(int pid) {
    const std::string link = pid == 0 ? std::string("/proc/self/exe") : "/proc/" + std::to_string(pid) + "/exe";
    std::string target(4096, '\0');
    const ssize_t n = readlink(link.c_str(), target.data(), target.size());
    if (n <= 0 || std::size_t(n) >= target.size()) {
        return {};
    }
    target.resize(std::size_t(n));
    return target;
}

std::size_t MemoryPageSize() {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? std::size_t(page) : 4096;
}

std::size_t SmallestThreadStack() {
    return std::size_t(PTHREAD_STACK_MIN);
}

std::FILE* OpenFileUtf8(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

std::string MakeUniqueTempFolder(const std::string& prefix, const std::string& parent) {
    std::error_code error;
    const std::string base = parent.empty() ? std::filesystem::temp_directory_path(error).string() : parent;
    std::string pattern = base + "/" + prefix + "XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

void SetEnvironmentVariableUtf8(const char* name, const char* value) {
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

bool PathExistsUtf8(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::FILE* OpenLockedForWriting(const std::string& path) {
    if (path.empty()) {
        return nullptr;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return nullptr;
    }
    // Lock first, truncate second: another writer's file keeps its content.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, "wb");
    if (!stream) {
        ::close(fd);
    }
    return stream;
}

std::FILE* CreateNewFileUtf8(const std::string& path, int& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    if (std::FILE* stream = ::fdopen(fd, "wb")) {
        error = 0;
        return stream;
    }
    error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return nullptr;
}
