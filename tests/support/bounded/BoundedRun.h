#pragma once
// Bad files for the readers' tests, and a way to run a reader that may hang, swell or crash on
// them (as it did before they were mended) without taking the test program with it: the reader
// runs in a child process that is killed when it takes too long, and the parent is told how it
// ended, how long it took, how much memory it held and what it answered. POSIX only.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace zelk::test {

// How a bounded run ended.
struct BoundedResult {
    bool finished = false; // ended by itself within the limit (exit or signal)
    int signal = 0;        // the signal that ended it; 0 when it exited
    std::string answer;    // what the body returned (only when it returned)
    double seconds = 0;    // from the fork to the end (or to the kill)
    long maxRssMiB = 0;    // the child's largest resident set

    // "answered in 0.01 s", "killed after 5.0 s", "died of signal 7 (Bus error)": for messages.
    std::string Describe() const {
        char text[160];
        if (!finished) {
            std::snprintf(text, sizeof(text), "no answer within %.1f s (killed), %ld MiB", seconds,
                          maxRssMiB);
        } else if (signal != 0) {
            std::snprintf(text, sizeof(text), "died of signal %d (%s) after %.2f s", signal,
                          strsignal(signal), seconds);
        } else {
            std::snprintf(text, sizeof(text), "answered in %.2f s, %ld MiB", seconds, maxRssMiB);
        }
        return text;
    }
};

// Runs body in a child process and waits at most limit for it; a child still running then is
// killed. What body returns comes back as answer.
inline BoundedResult RunBounded(const std::function<std::string()>& body,
                                std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    BoundedResult result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        result.answer = "no pipe";
        return result;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        const std::string answer = body();
        for (std::size_t done = 0; done < answer.size();) {
            const ssize_t n = write(pipeFds[1], answer.data() + done, answer.size() - done);
            if (n <= 0) {
                break;
            }
            done += std::size_t(n);
        }
        _exit(0); // no destructors, no leak check: the parent's objects are the parent's
    }
    close(pipeFds[1]);
    if (child < 0) {
        close(pipeFds[0]);
        result.answer = "no child";
        return result;
    }
    const auto deadline = start + limit;
    pollfd fd{pipeFds[0], POLLIN, 0};
    bool open = true;
    while (open) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(&fd, 1, int(left.count())) <= 0) {
            break;
        }
        char block[4096];
        const ssize_t n = read(pipeFds[0], block, sizeof(block));
        if (n > 0) {
            result.answer.append(block, std::size_t(n));
        } else {
            open = false;
        }
    }
    int status = 0;
    rusage usage{};
    pid_t ended = 0;
    while ((ended = wait4(child, &status, WNOHANG, &usage)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        usleep(1000);
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (ended == child) {
        result.finished = true;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    } else {
        kill(child, SIGKILL);
        wait4(child, &status, 0, &usage);
    }
    close(pipeFds[0]);
    result.maxRssMiB = usage.ru_maxrss / 1024;
    return result;
}

// The files every small-file reader must refuse at once, each at path (which must not exist
// yet): what it is, made by the test and removed with its folder.
struct BadFileKind {
    const char* what;
    // Words the refusal of ReadSmallFileUtf8 holds for it.
    const char* says;
    // Makes the fixture at path; false when this machine cannot have it (the test skips it).
    std::function<bool(const std::string& path)> make;
};

inline bool MakeUnixSocket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof(address.sun_path)) {
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd); // the socket's name stays in the folder
    return bound;
}

// A file of size bytes that holds only zeros and takes no room on disk.
inline bool MakeSparseFile(const std::string& path, off_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    const bool made = fd >= 0 && ftruncate(fd, size) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return made;
}

inline bool LinkTo(const std::string& target, const std::string& path) {
    return access(target.c_str(), F_OK) == 0 && symlink(target.c_str(), path.c_str()) == 0;
}

// The kinds of file no small-file reader takes: not regular ones, and regular ones too large or
// without end. The reader must answer each at once (never wait for a writer of a FIFO, never read
// a device or a file without end to its end), with little memory.
inline std::vector<BadFileKind> BadFileKinds() {
    return {
        {"a folder", "a folder, not a regular file",
         [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }},
        {"a FIFO nobody writes", "a FIFO (named pipe), not a regular file",
         [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }},
        {"a socket", "a socket, not a regular file", MakeUnixSocket},
        {"a link to /dev/zero", "a character device",
         [](const std::string& p) { return LinkTo("/dev/zero", p); }},
        {"a link to /dev/null", "a character device",
         [](const std::string& p) { return LinkTo("/dev/null", p); }},
        {"a sparse file of 1 GiB", "too large: 1073741824 bytes",
         [](const std::string& p) { return MakeSparseFile(p, off_t(1) << 30); }},
        // A regular file that says 0 bytes and has no end: it grows past any limit while read.
        {"a link to /proc/self/pagemap", "grew past the limit",
         [](const std::string& p) { return LinkTo("/proc/self/pagemap", p); }},
    };
}

// What every reader's table expects of a bad file: an answer, within two seconds (one is the
// aim; the second is room for a loaded machine and the sanitizers), without a signal and without
// swelling. The child's resident set includes what it shares with the test program.
inline constexpr double kAnswerSeconds = 2.0;
inline constexpr long kAnswerMaxRssMiB = 512;

inline bool AnsweredAtOnce(const BoundedResult& r) {
    return r.finished && r.signal == 0 && r.seconds < kAnswerSeconds && r.maxRssMiB < kAnswerMaxRssMiB;
}

} // namespace zelk::test
