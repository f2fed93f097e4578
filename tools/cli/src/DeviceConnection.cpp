/*
 * Opens the link to one module and turns its failures into CliError messages that begin with the
 * port's label. The constructor either leaves an open link or throws. When a request gets no
 * answer, FailSilent asks the link whether the port has vanished or the module is merely silent,
 * and words the error accordingly.
 */
#include "cli/DeviceConnection.h"

#include "cli/CliError.h"
#include "device/LinkReason.h"

namespace zelk::cli {

namespace {

RadarConnectionSettings CommandLinkSettings(bool reconnect) {
    RadarConnectionSettings settings;
    settings.reconnect = reconnect;
    settings.writeLogLines = false;
    return settings;
}

} // namespace

CDeviceConnection::CDeviceConnection(const PortChoice& port, int baudRate, IRadarConnectionObserver* observer,
                                     bool reconnect)
    : m_port(port), m_link(observer, CommandLinkSettings(reconnect)) {
    if (!m_link.OpenPath(m_port.path, baudRate)) {
        const int error = m_link.LastOpenErrno();
        Fail(kExitDevice, LinkReasonWords(OpenFailureReason(error), error, m_port.path));
    }
}

void CDeviceConnection::Fail(int code, const std::string& reason) const {
    throw CliError(ExitCode(code), m_port.label + ": " + reason);
}

void CDeviceConnection::FailSilent(const std::string& whatWasAsked) const {
    if (!m_link.IsConnected()) {
        Fail(kExitDevice, "not present any more (the port vanished during " + whatWasAsked + ")");
    }
    Fail(kExitDevice, "no answer from the module (" + whatWasAsked + ")");
}

std::string CDeviceConnection::ReadFirmwareVersion() {
    if (!m_link.ReadVersion()) {
        // This call always throws, so the return below is reached only after the module has
        // answered.
        FailSilent("firmware version");
    }
    return m_link.FirmwareVersion();
}

} // namespace zelk::cli
