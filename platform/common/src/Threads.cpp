/*
 * Runs a caller's body on a pthread and reports its end through two atomics. StartThread fills a
 * ThreadStart and passes its address to RunThread, which calls the body, stores the exit code and
 * clears the running flag. StopThread joins the thread; StartThread calls it too before it reuses
 * the handle.
 */
#include "common/Threads.h"

#include "common/System.h"

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <string>

namespace zelk_detail {

// What the new thread needs: its name, its body and where to report that it ended.
struct ThreadStart {
    std::string name;
    IThreadFuncInterface* body = nullptr;
    std::atomic<bool>* running = nullptr;
    std::atomic<int>* exitCode = nullptr;
};

} // namespace zelk_detail

struct CBaseThread::Impl {
    pthread_t handle{};
    bool joinable = false;
    zelk_detail::ThreadStart start;
};

namespace {

// pthread names hold 15 bytes; cut there without splitting a UTF-8 sequence.
std::string OsThreadName(const char* name) {
    std::string text = name == nullptr ? std::string() : std::string(name);
    if (text.size() <= 15) {
        return text;
    }
    // If bytes 14 and 15 form one two-byte character, text[15] is a continuation byte, so end
    // drops to 14 and the whole character goes.
    std::size_t end = 15;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

std::size_t RoundedStackSize(std::size_t requested) {
    const std::size_t pageSize = MemoryPageSize();
    const std::size_t smallest = SmallestThreadStack();
    std::size_t size = requested < smallest ? smallest : requested;
    // Rounds up to whole pages: with 4096-byte pages, 20000 becomes 20480.
    return (size + pageSize - 1) / pageSize * pageSize;
}

void* RunThread(void* arg) {
    auto* start = static_cast<zelk_detail::ThreadStart*>(arg);
    if (!start->name.empty()) {
        pthread_setname_np(pthread_self(), start->name.c_str());
    }
    const int code = start->body->ThreadFunc();
    // The code goes in before the flag clears, so whoever sees running as false also finds the
    // final exit code.
    start->exitCode->store(code);
    start->running->store(false);
    return nullptr;
}

} // namespace

CBaseThread::CBaseThread() = default;

CBaseThread::~CBaseThread() {
    // Waits until the body returns, since the thread still uses start and the two atomics.
    StopThread();
}

BOOL CBaseThread::StartThread(const char* name, IThreadFuncInterface* body, void*, int, std::size_t stackSize,
                              int) {
    if (body == nullptr || m_running.load()) {
        return 0;
    }
    // A body that ended without StopThread still needs its thread reaped.
    StopThread();
    if (!m_impl) {
        m_impl = std::make_unique<Impl>();
    }
    m_impl->start.name = OsThreadName(name);
    m_impl->start.body = body;
    m_impl->start.running = &m_running;
    m_impl->start.exitCode = &m_exitCode;

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return 0;
    }
    if (stackSize != 0) {
        pthread_attr_setstacksize(&attributes, RoundedStackSize(stackSize));
    }
    m_exitCode.store(0);
    // Set before pthread_create: a short body could otherwise clear the flag first and leave it
    // stuck at true.
    m_running.store(true);
    const int error = pthread_create(&m_impl->handle, &attributes, &RunThread, &m_impl->start);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        m_running.store(false);
        return 0;
    }
    m_impl->joinable = true;
    return 1;
}

// Only waits; nothing here tells the body to end. Clearing joinable makes a repeated call
// harmless.
void CBaseThread::StopThread() {
    if (!m_impl || !m_impl->joinable) {
        return;
    }
    if (pthread_equal(m_impl->handle, pthread_self())) {
        return; // joining itself would deadlock
    }
    pthread_join(m_impl->handle, nullptr);
    m_impl->joinable = false;
}
