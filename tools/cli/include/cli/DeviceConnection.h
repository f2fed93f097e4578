#pragma once
// One open link to a module for the length of a command.
#include <string>

#include "cli/PortList.h"
#include "device/RadarDevice.h"
#include "live/LiveSession.h"
#include "session/RadarConnection.h"

namespace zelk::cli {

// The module's rate unless told otherwise (the other line settings are the link's).
inline constexpr int kDefaultBaudRate = 256000;

// Owns the live session of one module with the port open, for the length of a command, without
// log lines. After a loss the command ends, unless the link is told to wait for the port and
// reopen it.
class CDeviceConnection {
public:
    // Opens port at baudRate. Throws CliError (device status) naming the port and why it could
    // not be opened: busy, no permission (with the dialout hint), not present. sink (may be null,
    // must outlive this) hears the link's changes, reports and recording failures. With
    // reconnect, a lost port is looked for and reopened, and a run it ended starts again.
    CDeviceConnection(const PortChoice& port, int baudRate, ILiveSessionSink* sink = nullptr, bool reconnect = false);
    CDeviceConnection(const CDeviceConnection&) = delete;
    CDeviceConnection& operator=(const CDeviceConnection&) = delete;

    CLiveSession& Session() { return m_session; }
    CRadarConnection& Link() { return m_session.Link(); }
    const CRadarConnection& Link() const { return m_session.Link(); }
    const std::string& Label() const { return m_port.label; }
    // A CliError whose message names this port: "<label>: <reason>".
    [[noreturn]] void Fail(int code, const std::string& reason) const;
    // Throws "not present" when the port vanished, else "no answer" with what was asked.
    [[noreturn]] void FailSilent(const std::string& whatWasAsked) const;

    // Asks the module for its firmware version (a command on the line); throws when it does not
    // answer.
    std::string ReadFirmwareVersion();

private:
    PortChoice m_port;
    CLiveSession m_session;
};

} // namespace zelk::cli
