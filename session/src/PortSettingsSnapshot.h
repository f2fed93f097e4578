#pragma once
// A port's terminal settings as another program left them, kept so a probe can put them back.
#include <array>
#include <cstdint>
#include <string>

namespace zelk::session {

// Holds the port open (no exclusive mode, no lock, nothing changed) from Take until destroyed, so
// the settings can be put back after the device library closed its own descriptor. On Windows,
// where a port has one user at a time, Take closes it again and Restore reopens it.
class CPortSettingsSnapshot {
public:
    CPortSettingsSnapshot() = default;
    ~CPortSettingsSnapshot();
    CPortSettingsSnapshot(const CPortSettingsSnapshot&) = delete;
    CPortSettingsSnapshot& operator=(const CPortSettingsSnapshot&) = delete;

    // Opens path and reads its settings (termios2: any rate). Returns 0 or the errno of the failure.
    int Take(const std::string& path);
    // Writes the settings read by Take back to the port. Returns 0 or an errno value.
    int Restore() const;

private:
    int m_fd = -1;                              // Linux: the open port; Windows: 0 once taken
    std::string m_path;                         // Windows: the port to open again for Restore
    std::array<std::uint8_t, 64> m_settings{}; // the kernel's termios2 (a DCB on Windows), kept opaque
};

} // namespace zelk::session
