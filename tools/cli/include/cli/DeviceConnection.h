#pragma once
// One open link to a module for the length of a command.
#include <string>

#include "cli/PortList.h"
#include "device/RadarDevice.h"

namespace zelk::cli {

// The module's serial settings: 256000 baud unless told otherwise, no parity, one stop bit,
// 150 ms for the replies of the calls that take no time-out of their own.
inline constexpr int kDefaultBaudRate = 256000;
inline constexpr int kReplyTimeoutMs = 150;

// Owns a device handle with the port open; closes and frees it when destroyed.
class CDeviceConnection {
public:
    // Opens port at baudRate. Throws CliError (device status) naming the port and why it could
    // not be opened: busy, no permission (with the dialout hint), not present.
    CDeviceConnection(const PortChoice& port, int baudRate);
    ~CDeviceConnection();
    CDeviceConnection(const CDeviceConnection&) = delete;
    CDeviceConnection& operator=(const CDeviceConnection&) = delete;

    ZELK_HANDLE Handle() const { return m_handle; }
    const std::string& Label() const { return m_port.label; }
    // A CliError whose message names this port: "<label>: <reason>".
    [[noreturn]] void Fail(int code, const std::string& reason) const;
    // Throws "not present" when the port vanished, else "no answer" with what was asked.
    [[noreturn]] void FailSilent(const std::string& whatWasAsked) const;

    // The module's firmware version text; throws when it does not answer.
    std::string FirmwareVersion() const;

private:
    PortChoice m_port;
    ZELK_HANDLE m_handle = nullptr;
};

// Plain words for an errno value of a failed open.
std::string OpenFailureReason(int error, const char* libraryText);

} // namespace zelk::cli
