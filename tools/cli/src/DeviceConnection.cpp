/*
 * Opens one port for a command and turns link failures into CliError exceptions that start with
 * the port's label.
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

CDeviceConnection::CDeviceConnection(const PortChoice& port, int baudRate, ILiveSessionSink* sink, bool reconnect)
    : m_port(port), m_session(CommandLinkSettings(reconnect)) {
    // The sink is added before the port opens, so it is already in place for whatever the opening
    // causes.
    if (sink != nullptr) {
        m_session.AddSink(*sink);
    }
    // Fail throws, so a port that does not open never leaves a constructed object behind.
    if (!Link().OpenPath(m_port.path, baudRate)) {
        const int error = Link().LastOpenErrno();
        Fail(kExitDevice, LinkReasonWords(OpenFailureReason(error), error, m_port.path));
    }
}

void CDeviceConnection::Fail(int code, const std::string& reason) const {
    throw CliError(ExitCode(code), m_port.label + ": " + reason);
}

void CDeviceConnection::FailSilent(const std::string& whatWasAsked) const {
    // A silent module and a vanished port both end here; the link state tells them apart, and the
    // first Fail leaves by throwing.
    if (!Link().IsConnected()) {
        Fail(kExitDevice, "not present any more (the port vanished during " + whatWasAsked + ")");
    }
    Fail(kExitDevice, "no answer from the module (" + whatWasAsked + ")");
}

std::string CDeviceConnection::ReadFirmwareVersion() {
    if (!Link().ReadVersion()) {
        FailSilent("firmware version");
    }
    return Link().FirmwareVersion();
}

} // namespace zelk::cli
