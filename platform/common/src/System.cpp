/*
 * Answers questions about time, threads, processes and memory through Linux and POSIX calls, and
 * opens, reads and writes files with checks on what really stands at a path. The file functions
 * share one pattern: open without truncating, inspect or lock the open descriptor, and change
 * content only after that. KindOfNonRegularFile and NonRegularKindAt supply the wording when a
 * path leads to something other than a regular file. CRegularFileReader keeps one descriptor
 * between Open and Close, and its Read works only after a successful Open.
 */
#include "common/System.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

bool LocalTimeOf(std::time_t seconds, std::tm& local) {
    return localtime_r(&seconds, &local) != nullptr;
}

bool UtcTimeOf(std::time_t seconds, std::tm& utc) {
    return gmtime_r(&seconds, &utc) != nullptr;
}

// The field is filled by localtime_r, so the argument has to come from LocalTimeOf; a tm put
// together by hand carries no offset.
long UtcOffsetSecondsOf(const std::tm& local) {
    return local.tm_gmtoff;
}

long CurrentThreadNumber() {
    return long(gettid());
}

// Pid 0 stands for the calling process. Empty when the link cannot be read, for example because
// the process has ended or belongs to another user.
std::string ProgramFileOfProcess(int pid) {
    const std::string link = pid == 0 ? std::string("/proc/self/exe") : "/proc/" + std::to_string(pid) + "/exe";
    std::string target(4096, '\0');
    const ssize_t n = readlink(link.c_str(), target.data(), target.size());
    // readlink cuts a long target silently and adds no terminator, so a result that fills all 4096
    // bytes may be incomplete and is refused.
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

// A negative argc counts as zero, which keeps the end of the range from lying before its start.
std::vector<std::string> ProgramArgumentsUtf8(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + (argc > 0 ? argc : 0));
}

// Nothing to switch here: POSIX streams make no difference between text and binary.
void ReadStandardInputAsBytes() {}

std::FILE* OpenFileUtf8(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

std::string MakeUniqueTempFolder(const std::string& prefix, const std::string& parent) {
    std::error_code error;
    const std::string base = parent.empty() ? std::filesystem::temp_directory_path(error).string() : parent;
    std::string pattern = base + "/" + prefix + "XXXXXX";
    // mkdtemp creates the folder itself, open to its owner only, and writes the chosen name over
    // the six X in pattern, so pattern is the result.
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

// A missing file is not write-protected: the first test must find something before a refused write
// access counts.
bool IsWriteProtectedUtf8(const std::string& path) {
    return access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0;
}

// The lock belongs to the open file and lasts until the returned stream is closed. Null also when
// another holder has the lock, since LOCK_NB does not wait.
std::FILE* OpenLockedForWriting(const std::string& path, unsigned mode) {
    if (path.empty()) {
        return nullptr;
    }
    // No O_TRUNC here, as it would empty the file before the lock is held. O_CLOEXEC keeps a
    // program started meanwhile from inheriting the descriptor and with it the lock.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode_t(mode));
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

std::FILE* CreateNewFileUtf8(const std::string& path, int& error, unsigned mode) {
    // O_EXCL makes the test for an existing name and the creation one step; a symbolic link at
    // that name also fails with EEXIST.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    if (std::FILE* stream = ::fdopen(fd, "wb")) {
        error = 0;
        return stream;
    }
    // Taken before close and unlink, which may change errno. The unlink removes only what this
    // call created, because O_EXCL ruled out an older file.
    error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return nullptr;
}

bool FolderModeUtf8(const std::string& path, unsigned& mode) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
    }
    // Only the permission bits are passed on: a folder with mode 01777 gives 0777, without the
    // sticky bit.
    mode = unsigned(info.st_mode & 0777);
    return true;
}

namespace {

// What a file that is not a regular one is, for a refusal.
const char* KindOfNonRegularFile(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO (named pipe)";
    }
    if (S_ISCHR(mode)) {
        return "a character device (a terminal or serial port)";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

} // namespace

// Empty both for a regular file and for a path where nothing is found, so callers must not read an
// empty answer as proof that a file exists.
std::string NonRegularKindAt(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        return S_ISREG(info.st_mode) ? std::string() : std::string(KindOfNonRegularFile(info.st_mode));
    }
    // stat follows links and fails on a dangling one; lstat looks at the link itself and tells
    // that case from an absent name.
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        return "a symbolic link to a missing file";
    }
    return {};
}

CRegularFileReader::~CRegularFileReader() {
    Close();
}

void CRegularFileReader::Close() {
    if (m_handle >= 0) {
        ::close(int(m_handle));
        m_handle = -1;
    }
    m_size = 0;
}

// On false, a filled notRegular names the obstacle; when it is empty, errno holds the reason. An
// earlier file is closed first, so a failed Open leaves the reader closed with size 0.
bool CRegularFileReader::Open(const std::string& path, std::string& notRegular) {
    Close();
    notRegular.clear();
    // Without O_NONBLOCK the open of a FIFO would wait for a writer, for good; a regular file
    // reads the same either way.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // A socket cannot be opened at all (ENXIO): it is named like the rest.
        const int error = errno;
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            notRegular = KindOfNonRegularFile(info.st_mode);
        }
        errno = error;
        return false;
    }
    // The descriptor is examined, not the path, so the answer holds for the very file that will be
    // read.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        notRegular = KindOfNonRegularFile(info.st_mode);
        ::close(fd);
        return false;
    }
    m_handle = fd;
    // The size at the time of opening; a file still being written may grow past it.
    m_size = std::uint64_t(info.st_size);
    return true;
}

// May deliver fewer bytes than asked; 0 means the end of the file and -1 an error in errno. Only
// an interruption by a signal is retried.
long long CRegularFileReader::Read(void* into, std::size_t size) {
    if (m_handle < 0) {
        errno = EBADF;
        return -1;
    }
    for (;;) {
        const ssize_t n = ::read(int(m_handle), into, size);
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

bool WriteRegularFileUtf8(const std::string& path, const std::string& text, std::string& error,
                          unsigned mode) {
    // The file is opened without O_TRUNC so that its type is known before anything is changed.
    // With O_NONBLOCK a FIFO without a reader fails at once instead of waiting.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode_t(mode));
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int openError = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        const std::string kind = NonRegularKindAt(path);
        // When the open itself succeeded, openError need not belong to this refusal, so EINVAL
        // stands in for it.
        error = !kind.empty() ? kind + ", not a regular file; nothing is written there"
                              : std::string(std::strerror(fd < 0 ? openError : EINVAL));
        return false;
    }
    bool ok = ::ftruncate(fd, 0) == 0;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        // write may take only part: of 10 bytes it accepts 4, done becomes 4 and the next round
        // offers the remaining 6.
        done += ok ? std::size_t(n) : 0;
    }
    const int writeError = errno;
    // close comes first in the condition so that it runs even after a failed write; its own
    // failure also makes the result false.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        error = std::string("write error (") + std::strerror(writeError != 0 ? writeError : EIO) + ")";
    }
    return ok;
}

bool AppendLockedUtf8(const std::string& path, const std::string& headerWhenEmpty, const std::string& text,
                      std::string& error, unsigned mode) {
    // Only a regular file is written: the open does not wait for a FIFO's reader, and a FIFO or a
    // device found there is left alone.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode_t(mode));
    if (fd < 0) {
        const int openError = errno;
        const std::string kind = NonRegularKindAt(path);
        error =
            kind.empty() ? std::strerror(openError) : kind + ", not a regular file; nothing is written there";
        return false;
    }
    struct stat kind {};
    if (::fstat(fd, &kind) != 0 || !S_ISREG(kind.st_mode)) {
        ::close(fd);
        const std::string what = NonRegularKindAt(path);
        error = (what.empty() ? std::string("not a regular file") : what + ", not a regular file") +
                "; nothing is written there";
        return false;
    }
    ::flock(fd, LOCK_EX);
    struct stat info {};
    // The size is read again after the flock call, since another writer may have added the header
    // during the wait. With header "h" and text "a", an empty file receives "ha" and a filled one
    // just "a".
    const std::string all = (::fstat(fd, &info) == 0 && info.st_size == 0) ? headerWhenEmpty + text : text;
    bool ok = true;
    std::size_t written = 0;
    while (written < all.size()) {
        const ssize_t n = ::write(fd, all.data() + written, all.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // What earlier rounds wrote stays in the file; a failed append is not rolled back.
            error = std::strerror(errno);
            ok = false;
            break;
        }
        written += std::size_t(n);
    }
    ::close(fd);
    return ok;
}
