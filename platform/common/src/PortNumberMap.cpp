/*
 * Keeps a lasting one-to-one map between port keys and numbers, stored as one "number key" line
 * per port. UpdatePortNumberFile locks, reads and parses the file, lets the caller's change edit
 * the map, and replaces the file if its text differs. When the file cannot be locked or read,
 * change still runs, on an empty map, so the caller has numbers to work with although false is
 * returned. m_numberOfKey and m_keyOfNumber mirror each other and must be changed together.
 */
#include "common/PortNumberMap.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "common/UserFileFolders.h"

namespace {

// Another process holds the lock only while it reads and writes a few lines.
constexpr auto kLockWait = std::chrono::seconds(2);
constexpr auto kLockRetry = std::chrono::milliseconds(10);

// Closes its descriptor at the end of the scope; a negative value from a failed open is held but
// not closed. Copying is disabled because two owners would close the same descriptor twice.
class CFd {
public:
    explicit CFd(int fd) : m_fd(fd) {}
    ~CFd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Polls because a blocking flock has no time limit. Only a held lock or an interrupted call is
// retried; other errors fail at once.
bool LockWithin(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kLockRetry);
    }
    return true;
}

bool ReadAll(int fd, std::string& text) {
    char block[4096];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        text.append(block, std::size_t(n));
    }
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        // write may accept only part of the text, so each round continues after the bytes already
        // taken.
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += std::size_t(n);
    }
    return true;
}

// Writes a temporary file in the same folder and renames it over path, so a reader finds either
// the old text or the new, never half of one. fsync comes before rename so that the new name does
// not point at data that has not reached the disk.
bool ReplaceWith(const std::string& path, const std::string& text) {
    std::string temporary = path + ".XXXXXX";
    const CFd fd(::mkstemp(temporary.data()));
    if (fd.Get() < 0) {
        return false;
    }
    // mkstemp makes the file 0600: the numbers are the user's own.
    if (!WriteAll(fd.Get(), text) || ::fsync(fd.Get()) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

// A USB serial number keeps the key stable when the adapter appears under another path. Without
// one, the key follows the path.
std::string PortNumberKey(const std::string& path, const std::optional<SerialPortIdentity>& identity) {
    if (identity && !identity->serial.empty()) {
        return "usb:" + identity->vendorId + ":" + identity->productId + ":" + identity->serial;
    }
    return "path:" + path;
}

void CPortNumberMap::Parse(const std::string& text) {
    m_numberOfKey.clear();
    m_keyOfNumber.clear();
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos || space == 0 || space + 1 >= line.size()) {
            continue;
        }
        int number = 0;
        for (std::size_t i = 0; i < space; ++i) {
            const char c = line[i];
            // The bound keeps number within int: the largest result is 100000000 * 10 + 9 =
            // 1000000009. A bad character sets it to 0, which gets the line skipped below.
            if (c < '0' || c > '9' || number > 100000000) {
                number = 0;
                break;
            }
            number = number * 10 + (c - '0');
        }
        const std::string key = line.substr(space + 1);
        // The first line wins: after "3 a", both "3 b" and "4 a" are dropped, which keeps the two
        // maps one-to-one.
        if (number <= 0 || m_numberOfKey.count(key) != 0 || m_keyOfNumber.count(number) != 0) {
            continue;
        }
        m_numberOfKey.emplace(key, number);
        m_keyOfNumber.emplace(number, key);
    }
}

std::string CPortNumberMap::Text() const {
    std::string text;
    for (const auto& [number, key] : m_keyOfNumber) {
        text += std::to_string(number) + " " + key + "\n";
    }
    return text;
}

int CPortNumberMap::NumberOf(const std::string& key) const {
    const auto found = m_numberOfKey.find(key);
    return found == m_numberOfKey.end() ? 0 : found->second;
}

// A key that already has a number keeps it, whatever wanted says. Otherwise wanted is used if it
// is positive and free, else the lowest free number.
int CPortNumberMap::Assign(const std::string& key, int wanted) {
    if (const int number = NumberOf(key)) {
        return number;
    }
    int number = wanted;
    if (number <= 0 || m_keyOfNumber.count(number) != 0) {
        number = 1;
        // Relies on m_keyOfNumber running in ascending order: with 1, 2 and 4 taken, the loop
        // stops at 4 and leaves number at 3.
        for (const auto& entry : m_keyOfNumber) {
            if (entry.first != number) {
                break;
            }
            ++number;
        }
    }
    m_numberOfKey.emplace(key, number);
    m_keyOfNumber.emplace(number, key);
    return number;
}

void CPortNumberMap::ForgetIf(const std::function<bool(const std::string& key)>& forget) {
    for (auto it = m_numberOfKey.begin(); it != m_numberOfKey.end();) {
        if (forget(it->first)) {
            // The mirror entry goes first, while the iterator still gives its number.
            m_keyOfNumber.erase(it->second);
            it = m_numberOfKey.erase(it);
        } else {
            ++it;
        }
    }
}

bool UpdatePortNumberFile(const std::string& path, CPortNumberMap& map,
                          const std::function<void(CPortNumberMap&)>& change) {
    map.Parse({});
    const std::size_t slash = path.find_last_of('/');
    // For "/ports" the slash is at 0 and the folder must be "/", not an empty string.
    if (path.empty() || slash == std::string::npos ||
        CreateFolderWithParents(path.substr(0, slash == 0 ? 1 : slash), 0700) != 0) {
        change(map);
        return false;
    }
    // The lock is a file of its own: the map itself is replaced, not rewritten, so a lock on it
    // would stay with the old file.
    const CFd lock(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.Get() < 0 || !LockWithin(lock.Get())) {
        change(map);
        return false;
    }
    std::string before;
    {
        // O_NONBLOCK keeps open from waiting if the path is a FIFO; the fstat check then refuses
        // anything but a regular file.
        const CFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        // A missing file is no error: before stays empty and the map starts without entries.
        if (file.Get() < 0 && errno != ENOENT) {
            change(map);
            return false;
        }
        struct stat info {};
        if (file.Get() >= 0 && (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
                                !ReadAll(file.Get(), before))) {
            change(map);
            return false;
        }
    }
    map.Parse(before);
    change(map);
    const std::string after = map.Text();
    // Lines that Parse skipped are absent from after, so they count as a difference and vanish
    // with the rewrite. The lock is held until this returns.
    return after == before || ReplaceWith(path, after);
}
