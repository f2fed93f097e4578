// Windows gives a serial port to one program at a time, so the snapshot cannot hold the port open
// beside the device library as on Linux: Take reads the settings (DCB and time-outs) and closes
// the port, Restore opens it again after the device library closed it and writes them back.
#include "PortSettingsSnapshot.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

std::wstring Utf8ToWin(const std::string& text); // the utility layer's

namespace zelk::session {

namespace {

struct SavedSettings {
    DCB dcb;
    COMMTIMEOUTS timeouts;
};
static_assert(sizeof(SavedSettings) <= 64, "the snapshot holds a DCB and the time-outs");

HANDLE OpenPort(const std::string& path) {
    return CreateFileW(Utf8ToWin(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

int ErrnoOf(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT
           : error == ERROR_ACCESS_DENIED                                 ? EBUSY
                                                                          : EIO;
}

} // namespace

CPortSettingsSnapshot::~CPortSettingsSnapshot() = default;

int CPortSettingsSnapshot::Take(const std::string& path) {
    HANDLE port = OpenPort(path);
    if (port == INVALID_HANDLE_VALUE) {
        return ErrnoOf(GetLastError());
    }
    SavedSettings saved{};
    saved.dcb.DCBlength = sizeof saved.dcb;
    const bool read = GetCommState(port, &saved.dcb) && GetCommTimeouts(port, &saved.timeouts);
    const DWORD error = GetLastError();
    CloseHandle(port);
    if (!read) {
        return ErrnoOf(error);
    }
    std::memcpy(m_settings.data(), &saved, sizeof saved);
    m_path = path;
    m_fd = 0;
    return 0;
}

int CPortSettingsSnapshot::Restore() const {
    if (m_fd < 0) {
        return EBADF;
    }
    SavedSettings saved{};
    std::memcpy(&saved, m_settings.data(), sizeof saved);
    HANDLE port = OpenPort(m_path);
    if (port == INVALID_HANDLE_VALUE) {
        return ErrnoOf(GetLastError());
    }
    const bool written = SetCommState(port, &saved.dcb) && SetCommTimeouts(port, &saved.timeouts);
    const DWORD error = GetLastError();
    CloseHandle(port);
    return written ? 0 : ErrnoOf(error);
}

} // namespace zelk::session
