/*
 * Runs an exclusively opened terminal descriptor on Linux, with eventfds as wake-up signals and
 * absolute deadlines for the waits. OpenExclusive hands its caller a raw line in a CUniqueFd, and
 * CloseLine takes it back. Between the two, a reader waits with WaitReadable or with CLineWait,
 * which keeps an epoll set across waits and falls back to WaitReadable without one, and then takes
 * the bytes with ReadAvailable. The waits and WriteAll work out the time left again on each round,
 * so interrupted calls do not extend a deadline.
 */
#include "SerialLine.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "device/LinkReason.h"

namespace zelk::serial {

CUniqueFd& CUniqueFd::operator=(CUniqueFd&& other) noexcept {
    if (this != &other) {
        // other is emptied before the descriptor held here is closed, so a descriptor never has
        // two owners.
        Reset(other.Release());
    }
    return *this;
}

LineHandle CUniqueFd::Release() {
    const LineHandle fd = m_fd;
    m_fd = -1;
    return fd;
}

// Closes the descriptor held before taking fd, so fd must not be the one already held: it would be
// kept closed.
void CUniqueFd::Reset(LineHandle fd) {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = fd;
}

CUniqueFd CreateWakeSignal() {
    // Non-blocking, so ClearWake on a signal nobody raised returns at once. When the system
    // refuses, the result is not Valid().
    return CUniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

void RaiseWake(LineHandle wake) {
    if (wake >= 0) {
        const std::uint64_t one = 1;
        // The result can be ignored: a write refused because the counter is full leaves the signal
        // readable, which is all a waiter looks for.
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }
}

void ClearWake(LineHandle wake) {
    if (wake >= 0) {
        std::uint64_t count = 0;
        // One read takes the whole counter back to 0: after three raises it reads 3 and the signal
        // is down. Raises are not counted one by one.
        [[maybe_unused]] const ssize_t n = ::read(wake, &count, sizeof count);
    }
}

bool LineHungUp(LineHandle fd) {
    // No events are asked for, since poll reports POLLHUP, POLLERR and POLLNVAL regardless. Unread
    // input therefore does not affect the answer.
    struct pollfd peek = {fd, 0, 0};
    return fd >= 0 && ::poll(&peek, 1, 0) > 0 && (peek.revents & (POLLHUP | POLLERR | POLLNVAL));
}

void DiscardInput(LineHandle fd) {
    tcflush(fd, TCIFLUSH);
}

int SetLineRate(LineHandle fd, int baudRate) {
    // A refused rate returns before the flush, so the unread input is kept.
    if (const int error = SetBaudRate(fd, baudRate); error != 0) {
        return error;
    }
    tcflush(fd, TCIFLUSH);
    return 0;
}

bool IsGoneError(int error) {
    return error == EIO || error == ENXIO || error == ENODEV || error == EPIPE;
}

namespace {

OpenResult Failure(int error, std::string reason) {
    OpenResult result;
    result.error = error;
    result.reason = std::move(reason);
    return result;
}

std::string OpenFailureText(int error, const std::string& path) {
    return "the port " + path + ": " + LinkReasonWords(OpenFailureReason(error), error, path);
}

// Raw 8-bit line: no echo, no line editing, no translation, no flow control, modem lines ignored.
int ApplyRawSettings(int fd, const LineSettings& settings) {
    struct termios tio {};
    if (tcgetattr(fd, &tio) != 0) {
        return errno;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // Framing bits are cleared first because tio starts from whatever the port was last set to.
    // Parity 0 then sets PARENB and PARODD, 1 sets PARENB alone, and 2 leaves both off.
    tio.c_cflag &= ~tcflag_t(CRTSCTS | CSTOPB | PARENB | PARODD);
    tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    if (settings.stopBits == 2) {
        tio.c_cflag |= CSTOPB;
    }
    if (settings.parity == 0 || settings.parity == 1) {
        tio.c_cflag |= PARENB;
        if (settings.parity == 0) {
            tio.c_cflag |= PARODD;
        }
    }
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        return errno;
    }
    return 0;
}

// Pseudo-terminals ignore the speed; some refuse BOTHER, which must not fail their open.
bool IsPseudoTerminal(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return false;
    }
    // Linux gives pseudo-terminal slaves the majors 136 to 143. A device number of 0x8803 gives
    // 0x88, which is 136, so it matches; 0x0440 gives 4, a serial port's, and does not.
    const unsigned major = (unsigned(st.st_rdev) >> 8) & 0xFFF;
    return major >= 136 && major <= 143;
}

} // namespace

OpenResult OpenExclusive(const std::string& path, const LineSettings& settings) {
    if (settings.baudRate <= 0) {
        return Failure(EINVAL, "invalid baud rate " + std::to_string(settings.baudRate));
    }
    if (settings.parity < 0 || settings.parity > 2 || (settings.stopBits != 1 && settings.stopBits != 2)) {
        return Failure(EINVAL, "invalid parity or stop bits");
    }
    CUniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        // errno is saved before the message is built, as the string work may change it.
        const int error = errno;
        return Failure(error, OpenFailureText(error, path));
    }
    struct termios probe {};
    if (tcgetattr(fd.Get(), &probe) != 0) {
        return Failure(ENOTTY, path + " is not a serial port");
    }
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        // A lock held elsewhere becomes EBUSY, the errno open gives for a port in exclusive mode,
        // so both read as the same failure.
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        return Failure(error, OpenFailureText(error, path));
    }
    if (ioctl(fd.Get(), TIOCEXCL) != 0) {
        const int error = errno;
        return Failure(error, OpenFailureText(error, path));
    }
    if (const int error = ApplyRawSettings(fd.Get(), settings); error != 0) {
        return Failure(error, "cannot set up " + path + ": " + std::strerror(error));
    }
    if (const int error = SetBaudRate(fd.Get(), settings.baudRate);
        error != 0 && !IsPseudoTerminal(fd.Get())) {
        return Failure(error, "the port " + path + " does not take " + std::to_string(settings.baudRate) +
                                  " baud: " + std::strerror(error));
    }
    // Flushed last, so bytes that came in under the previous settings are dropped too.
    tcflush(fd.Get(), TCIOFLUSH);
    OpenResult result;
    result.fd = std::move(fd);
    return result;
}

void CloseLine(CUniqueFd& fd) {
    if (!fd.Valid()) {
        return;
    }
    // Unsent output would make close() wait for a line that may be gone.
    tcflush(fd.Get(), TCIOFLUSH);
    // Needs the open descriptor, so it comes before Reset.
    ioctl(fd.Get(), TIOCNXCL);
    fd.Reset();
}

WaitResult WaitReadable(int fd, int wakeFd, Clock::time_point deadline) {
    for (;;) {
        struct pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int count = ::poll(fds, wakeFd >= 0 ? 2 : 1, RemainingMs(deadline));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return WaitResult::HungUp;
        }
        // The wake-up is tested before the line, so Woken says nothing about whether bytes are
        // waiting too.
        if (wakeFd >= 0 && (fds[1].revents & POLLIN)) {
            return WaitResult::Woken;
        }
        // Input goes before a hang-up, so bytes that arrived ahead of it can still be read.
        if (fds[0].revents & POLLIN) {
            return WaitResult::Readable;
        }
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            return WaitResult::HungUp;
        }
        if (count == 0 && RemainingMs(deadline) == 0) {
            return WaitResult::Timeout;
        }
    }
}

bool SleepUntil(int wakeFd, Clock::time_point deadline) {
    for (;;) {
        const int ms = RemainingMs(deadline);
        // Tested before the signal: with the deadline already past, the answer is false even if
        // the wake-up is raised.
        if (ms == 0) {
            return false;
        }
        struct pollfd wake = {wakeFd, POLLIN, 0};
        const int count = ::poll(&wake, wakeFd >= 0 ? 1 : 0, ms);
        if (count > 0 && (wake.revents & POLLIN)) {
            return true;
        }
    }
}

namespace {

constexpr std::uint32_t kLineEvent = 0;
constexpr std::uint32_t kWakeEvent = 1;

} // namespace

bool CLineWait::Watch(int line, int wake) {
    Reset();
    // Stored before anything can fail, because Wait hands them to WaitReadable when m_set stays
    // empty.
    m_line = line;
    m_wake = wake;
    m_look = true;
    CUniqueFd set(::epoll_create1(EPOLL_CLOEXEC));
    if (!set.Valid() || line < 0) {
        return false;
    }
    // The line edge-triggered: a wait ends once per arrival of bytes (or a hang-up), never for
    // bytes already there. The wake-up level-triggered: raised, it ends every wait until cleared.
    struct epoll_event lineEvent {};
    lineEvent.events = EPOLLIN | EPOLLET;
    lineEvent.data.u32 = kLineEvent;
    struct epoll_event wakeEvent {};
    wakeEvent.events = EPOLLIN;
    wakeEvent.data.u32 = kWakeEvent;
    if (::epoll_ctl(set.Get(), EPOLL_CTL_ADD, line, &lineEvent) != 0 ||
        (wake >= 0 && ::epoll_ctl(set.Get(), EPOLL_CTL_ADD, wake, &wakeEvent) != 0)) {
        return false;
    }
    m_set = std::move(set);
    return true;
}

// A Wait after this polls only negative descriptors, which poll skips, so it lasts until its
// deadline.
void CLineWait::Reset() {
    m_set.Reset();
    m_line = kNoLine;
    m_wake = kNoLine;
    m_look = true;
}

WaitResult CLineWait::Wait(Clock::time_point deadline) {
    if (!m_set.Valid()) {
        return WaitReadable(m_line, m_wake, deadline);
    }
    if (m_look) {
        // Bytes may be there already, which no edge will announce.
        m_look = false;
        const WaitResult now = WaitReadable(m_line, m_wake, Clock::now());
        if (now != WaitResult::Timeout) {
            // WaitReadable may have stopped at the wake-up without judging the line, so the look
            // is still owed.
            m_look = now == WaitResult::Woken;
            return now;
        }
    }
    for (;;) {
        struct epoll_event events[2];
        const int count = ::epoll_wait(m_set.Get(), events, 2, RemainingMs(deadline));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return WaitResult::HungUp;
        }
        bool readable = false;
        bool hungUp = false;
        bool woken = false;
        for (int i = 0; i < count; ++i) {
            if (events[i].data.u32 == kWakeEvent) {
                woken = woken || (events[i].events & EPOLLIN) != 0;
            } else {
                readable = readable || (events[i].events & EPOLLIN) != 0;
                hungUp = hungUp || (events[i].events & (EPOLLHUP | EPOLLERR)) != 0;
            }
        }
        if (woken) {
            // The line's edge, if it came with the wake-up, is used up: the next wait looks.
            m_look = true;
            return WaitResult::Woken;
        }
        if (readable) {
            return WaitResult::Readable;
        }
        if (hungUp) {
            return WaitResult::HungUp;
        }
        if (count == 0 && RemainingMs(deadline) == 0) {
            return WaitResult::Timeout;
        }
    }
}

// size must be above 0: a read of zero bytes returns 0, which is taken for the end of the line.
LineResult ReadAvailable(int fd, std::uint8_t* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n > 0) {
            return {long(n), LinkReason::None, 0};
        }
        if (n == 0) {
            return {0, LinkReason::LineEnded, 0}; // the other end of the line has gone
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error == EAGAIN || error == EWOULDBLOCK) {
            return {};
        }
        return {0, LinkReason::ReadFailed, error};
    }
}

// The deadline counts only once the line refuses bytes, so a write is tried even when it has
// passed. On failure, part of the data may already have gone out, and the result does not say how
// much.
int WriteAll(int fd, const std::uint8_t* data, std::size_t size, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0) {
            // A line may take part of the data: if 6 of 10 bytes go, the next write starts at data
            // + 6 with 4 left.
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return errno;
        }
        struct pollfd out = {fd, POLLOUT, 0};
        const int ms = RemainingMs(deadline);
        if (ms == 0) {
            return ETIMEDOUT;
        }
        const int count = ::poll(&out, 1, ms);
        // EIO is among the errors IsGoneError accepts, so a hang-up met while writing counts as a
        // lost device, while ETIMEDOUT does not.
        if (count > 0 && (out.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(out.revents & POLLOUT)) {
            return EIO;
        }
    }
    return 0;
}

} // namespace zelk::serial
