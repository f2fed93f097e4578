#pragma once
// A port's terminal settings as another program left them, kept so a probe can put them back.
#include <array>
#include <cstdint>
#include <string>

namespace zelk::session {

// Holds the port open (no exclusive mode, no lock, nothing changed) from Take until destroyed, so
// the settings can be put back after the device library closed its own descriptor.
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
    int m_fd = -1;
    std::array<std::uint8_t, 64> m_settings{}; // the kernel's termios2, kept opaque here
};

} // namespace zelk::session
