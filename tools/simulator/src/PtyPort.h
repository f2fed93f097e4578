#pragma once
// The simulated module's end of the line: a pseudo-terminal whose other end is published as a
// virtual serial port (a symbolic link in the virtual port folder).
#include <string>

namespace zelk::sim {

class PtyPort {
public:
    PtyPort() = default;
    ~PtyPort() { Close(); }
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    // Opens the pseudo-terminal in raw mode and publishes it in folder as linkName (generated when
    // empty). Returns false with a reason in error.
    bool Open(const std::string& folder, const std::string& linkName, std::string& error);
    // Removes the link (when it still points to our terminal) and closes both ends: to the program
    // on the other end the port has vanished.
    void Close();

    int MasterFd() const { return m_master; }
    // The rate the program on the other end set on its side of the line; 0 when unknown.
    int ProgramRate() const;
    const std::string& PtyPath() const { return m_ptyPath; }
    const std::string& LinkPath() const { return m_linkPath; }

private:
    bool Publish(const std::string& folder, const std::string& linkName, std::string& error);

    int m_master = -1;
    // Held open so the master never sees a hang-up while no program has the port open.
    int m_slave = -1;
    std::string m_ptyPath;
    std::string m_linkPath;
};

// Removes links "zelk-radar-<pid>-..." in folder whose simulator process is gone: their terminal
// number may since have been given to another program.
void RemoveStaleLinks(const std::string& folder);

} // namespace zelk::sim
