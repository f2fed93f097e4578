#include "app/TerminationSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may only touch lock-free atomics and async-signal-safe calls: it passes the signal
// number down a socket to the event loop and nothing more.
std::atomic<int> gWriteFd{-1};
std::atomic<bool> gRequested{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

extern "C" void OnTerminationSignal(int signalNumber) {
    if (gRequested.exchange(true)) {
        // Asked again while the first request is being handled: end now, as without the handler.
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        return;
    }
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    // Non-blocking: a full socket only loses a repeat of a request already queued.
    [[maybe_unused]] const ssize_t n = ::write(gWriteFd.load(), &byte, 1);
    errno = savedErrno;
}

} // namespace

CTerminationSignals::CTerminationSignals(QObject* parent) : QObject(parent) {
    int fds[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
        return;
    }
    int expected = -1;
    if (!gWriteFd.compare_exchange_strong(expected, fds[1])) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    m_readFd = fds[0];
    m_writeFd = fds[1];
    gRequested = false;
    m_notifier = new QSocketNotifier(qintptr(m_readFd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CTerminationSignals::OnReadable);
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], &action, &m_previous[i]);
    }
}

bool CTerminationSignals::WasRequested() {
    return gRequested.load();
}

CTerminationSignals::~CTerminationSignals() {
    if (!IsActive()) {
        return;
    }
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], &m_previous[i], nullptr);
    }
    delete m_notifier;
    m_notifier = nullptr;
    gWriteFd = -1;
    ::close(m_readFd);
    ::close(m_writeFd);
}

void CTerminationSignals::OnReadable() {
    char byte = 0;
    while (::read(m_readFd, &byte, 1) == 1) {
        emit Requested(int(static_cast<unsigned char>(byte)));
    }
}
