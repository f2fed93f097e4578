#include "ModuleLog.h"

#include <cerrno>
#include <cstring>

#include "session/SessionFiles.h"

CModuleLog::~CModuleLog() {
    bool registered = false;
    {
        std::lock_guard lock(m_lock);
        registered = m_registered;
    }
    // Not under m_lock: a WriteOutHeldFiles in another thread may be waiting for it.
    if (registered) {
        UnregisterHeldFileWriter(this);
    }
    std::lock_guard lock(m_lock);
    WriteOutLocked();
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

bool CModuleLog::Open(const std::string& folder, std::string& problem) {
    {
        std::lock_guard lock(m_lock);
        if (m_file != nullptr || !m_path.empty()) {
            return true;
        }
        int error = 0;
        CreateSessionFolder(folder);
        m_file = CreateNewSessionFile(folder, ".log", m_path, error);
        if (m_file == nullptr) {
            problem = "cannot create a session log in " + folder + ": " + std::strerror(error != 0 ? error : EIO);
            return false;
        }
        m_registered = true;
    }
    // Registered once, for the life of the log: whoever is about to read it has its lines first.
    RegisterHeldFileWriter(this);
    return true;
}

std::string CModuleLog::Path() const {
    std::lock_guard lock(m_lock);
    return m_path;
}

void CModuleLog::Hold(const char* text, std::size_t length) {
    std::lock_guard lock(m_lock);
    if (m_file != nullptr) {
        m_held.append(text, length);
    }
}

void CModuleLog::Write(const std::string& text) {
    std::string failure;
    {
        std::lock_guard lock(m_lock);
        if (m_file == nullptr) {
            return;
        }
        m_held += text;
        failure = WriteOutLocked();
    }
    if (!failure.empty() && m_failed) {
        m_failed(failure);
    }
}

void CModuleLog::WriteOutHeld() {
    std::string failure;
    {
        std::lock_guard lock(m_lock);
        failure = WriteOutLocked();
    }
    if (!failure.empty() && m_failed) {
        m_failed(failure);
    }
}

std::string CModuleLog::WriteOutLocked() {
    if (m_held.empty() || m_file == nullptr) {
        m_held.clear();
        return {};
    }
    errno = 0;
    const bool written =
        WriteAllToFile(m_file, m_held.data(), m_held.size()) == m_held.size() && std::fflush(m_file) == 0;
    m_held.clear();
    if (written) {
        return {};
    }
    // What was written before stays; nothing more is written after a failed write.
    const int error = errno != 0 ? errno : EIO;
    std::fclose(m_file);
    m_file = nullptr;
    return "writing " + m_path + " failed: " + std::strerror(error);
}
