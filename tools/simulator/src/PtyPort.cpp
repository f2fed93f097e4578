/*
 * Creates a pseudo-terminal and makes it findable through a symbolic link in a folder. Open sets
 * up the master, then the slave in raw mode, and publishes the link last, so a program that finds
 * the link meets a finished terminal. Any failure on the way goes through Close, which copes with
 * a half-open port. Links carry the process id in their generated names, which lets a later run
 * clear away those of processes that have ended.
 */
#include "PtyPort.h"

#include "TerminalRate.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace zelk::sim {

namespace {

constexpr const char kLinkPrefix[] = "zelk-radar-";

std::string Errno(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Creates folder (mode 0700) when missing and makes sure it is a real folder of this user, so
// nobody else can plant links in it.
bool PrepareFolder(const std::string& folder, std::string& error) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = Errno(("cannot create " + folder).c_str());
        return false;
    }
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a folder fails the S_ISDIR test below
    // instead of passing as its target.
    if (::lstat(folder.c_str(), &st) != 0) {
        error = Errno(("cannot inspect " + folder).c_str());
        return false;
    }
    // The mask 0022 is write permission for group and others: mode 0755 passes, 0775 does not.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0022) != 0) {
        error = folder + " is not a private folder of this user";
        return false;
    }
    return true;
}

std::string GeneratedName() {
    // The counter keeps the names of several ports in one process apart, as in zelk-radar-4711-0
    // and zelk-radar-4711-1.
    static std::atomic<unsigned> sequence{0};
    return kLinkPrefix + std::to_string(::getpid()) + "-" + std::to_string(sequence.fetch_add(1));
}

} // namespace

bool PtyPort::Open(const std::string& folder, const std::string& linkName, std::string& error) {
    Close();
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_master < 0) {
        error = Errno("posix_openpt");
        return false;
    }
    char name[128] = {};
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
        ::ptsname_r(m_master, name, sizeof name) != 0) {
        // The message is built before Close, whose system calls may overwrite errno.
        error = Errno("pseudo-terminal set-up");
        Close();
        return false;
    }
    m_ptyPath = name;
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    struct termios tio {};
    if (m_slave < 0 || ::tcgetattr(m_slave, &tio) != 0) {
        error = Errno(("cannot open " + m_ptyPath).c_str());
        Close();
        return false;
    }
    // Raw from the start: an echoing terminal would hand our own reports back to us as input.
    ::cfmakeraw(&tio);
    ::tcsetattr(m_slave, TCSANOW, &tio);
    if (!Publish(folder, linkName, error)) {
        Close();
        return false;
    }
    return true;
}

bool PtyPort::Publish(const std::string& folder, const std::string& linkName, std::string& error) {
    if (!PrepareFolder(folder, error)) {
        return false;
    }
    RemoveStaleLinks(folder);
    const std::string name = linkName.empty() ? GeneratedName() : linkName;
    if (name.find('/') != std::string::npos || name == "." || name == "..") {
        error = "invalid link name " + name;
        return false;
    }
    const std::string path = folder + "/" + name;
    if (::symlink(m_ptyPath.c_str(), path.c_str()) != 0) {
        error = Errno(("cannot publish " + path).c_str());
        return false;
    }
    // Set only once the link exists. When symlink fails because the name is taken, Close has no
    // path and leaves the other link alone.
    m_linkPath = path;
    return true;
}

void PtyPort::Close() {
    if (!m_linkPath.empty()) {
        char target[256] = {};
        const ssize_t n = ::readlink(m_linkPath.c_str(), target, sizeof target - 1);
        // readlink adds no terminating zero, so the length comes from n. The comparison needs
        // m_ptyPath, which is why that is cleared last.
        if (n > 0 && m_ptyPath == std::string(target, std::size_t(n))) {
            ::unlink(m_linkPath.c_str());
        }
        m_linkPath.clear();
    }
    if (m_slave >= 0) {
        ::close(m_slave);
        m_slave = -1;
    }
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
    m_ptyPath.clear();
}

int PtyPort::ProgramRate() const {
    // The program's settings live on the terminal's slave side, which this port holds open too.
    return ReadTerminalRate(m_slave);
}

void RemoveStaleLinks(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    const std::size_t prefixLength = sizeof kLinkPrefix - 1;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefixLength, kLinkPrefix) != 0) {
            continue;
        }
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + prefixLength, &end, 10);
        // From "zelk-radar-4711-0" this reads 4711 and stops at the dash. Zero and negative
        // numbers must not reach kill, where they stand for process groups.
        if (pid <= 0 || end == nullptr || *end != '-') {
            continue;
        }
        // Signal 0 only tests whether the process exists. Failure with EPERM means it runs under
        // another user, so just ESRCH removes the link.
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
        }
    }
    ::closedir(dir);
}

} // namespace zelk::sim
