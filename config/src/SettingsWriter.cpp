/*
 * Saves settings text on a thread of its own, so Post returns without waiting for the disk. A
 * single slot holds the newest text, and ending still writes what is in it before the thread
 * stops.
 */
#include "config/SettingsWriter.h"

#include <cerrno>

#include "config/AtomicFile.h"

CSettingsWriter::CSettingsWriter() {
    m_thread.StartThread("SettingsSave", this);
}

CSettingsWriter::~CSettingsWriter() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    m_thread.StopThread();
}

void CSettingsWriter::Post(std::string path, std::string text, Done done) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A job still waiting is replaced: its text is never written and its done never called.
        m_waiting = Job{std::move(path), std::move(text), std::move(done)};
    }
    m_changed.notify_all();
}

void CSettingsWriter::WaitIdle() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_waiting && !m_writing; });
}

int CSettingsWriter::ThreadFunc() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_waiting || m_ending; });
        if (!m_waiting) {
            return 0; // ending, and everything posted is written
        }
        Job job = std::move(*m_waiting);
        m_waiting.reset();
        m_writing = true;
        lock.unlock();
        Outcome outcome;
        // Some failures return without setting errno, and a stale value would then be reported as
        // their cause.
        errno = 0;
        outcome.saved = ReplaceFileAtomically(job.path.c_str(), job.text.data(), job.text.size(), &outcome.refusal);
        outcome.error = outcome.saved ? 0 : errno;
        if (job.done) {
            // Called unlocked, so it may Post; WaitIdle from here would never return, as m_writing
            // is still true.
            job.done(outcome);
        }
        lock.lock();
        m_writing = false;
        m_changed.notify_all();
    }
}
