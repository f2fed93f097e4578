#pragma once
// Locks and the named worker thread.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

#include "common/BaseTypes.h"

// A non-recursive mutex.
class CBaseLock {
public:
    CBaseLock() = default;
    virtual ~CBaseLock() = default;
    CBaseLock(const CBaseLock&) = delete;
    CBaseLock& operator=(const CBaseLock&) = delete;

    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    BOOL TryLock() { return m_mutex.try_lock() ? 1 : 0; }

private:
    std::mutex m_mutex;
};

// Holds a CBaseLock for its own lifetime.
class CAutoBaseLock {
public:
    explicit CAutoBaseLock(CBaseLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~CAutoBaseLock() { m_lock.Unlock(); }
    CAutoBaseLock(const CAutoBaseLock&) = delete;
    CAutoBaseLock& operator=(const CAutoBaseLock&) = delete;

private:
    CBaseLock& m_lock;
};

// The body of a CBaseThread.
class IThreadFuncInterface {
public:
    virtual ~IThreadFuncInterface() = default;
    // Runs on the new thread; the thread ends when it returns.
    virtual int ThreadFunc() = 0;
};

// One worker thread at a time.
class CBaseThread {
public:
    CBaseThread();
    virtual ~CBaseThread();  // joins a thread that still runs
    CBaseThread(const CBaseThread&) = delete;
    CBaseThread& operator=(const CBaseThread&) = delete;

    // Starts body->ThreadFunc() on a new thread named name (the first 15 bytes reach the OS).
    // param and priority are kept for callers that pass them and not used; stackSize 0 keeps the
    // default stack, otherwise the thread gets at least that many bytes; flags is reserved (0).
    // Returns 0 for a null body or when a thread already runs.
    BOOL StartThread(const char* name, IThreadFuncInterface* body, void* param = nullptr,
                     int priority = 0, std::size_t stackSize = 0, int flags = 0);
    // Waits until the body has returned; does nothing when no thread runs. Must not be called
    // from the thread itself.
    void StopThread();
    // True from StartThread until the body has returned.
    BOOL IsRunning() const { return m_running.load() ? 1 : 0; }
    // The body's result after it returned, else 0.
    int GetExitCode() const { return m_exitCode.load(); }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::atomic<bool> m_running{false};
    std::atomic<int> m_exitCode{0};
};
