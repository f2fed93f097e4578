#include "cli/DeviceConnection.h"

#include <cerrno>

#include "cli/CliError.h"
#include "common/Strings.h"

namespace zelk::cli {

namespace {

constexpr int kParityNone = 2;
constexpr int kOneStopBit = 1;

} // namespace

std::string OpenFailureReason(int error, const char* libraryText) {
    switch (error) {
    case EBUSY:
        return "busy (in use by another program)";
    case EACCES:
    case EPERM:
        return "no permission (join the group that owns it, usually dialout: sudo usermod -aG dialout $USER)";
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "not present (unplugged, or the simulator stopped)";
    default:
        return libraryText != nullptr && libraryText[0] != '\0' ? libraryText : "cannot be opened";
    }
}

CDeviceConnection::CDeviceConnection(const PortChoice& port, int baudRate)
    : m_port(port), m_handle(ZELK_Interface_RadarDevice_Serial_Create()) {
    if (!ZELK_Interface_RadarDevice_Serial_OpenByPath(m_handle, m_port.path.c_str(), baudRate, kParityNone,
                                                      kOneStopBit, 1, kReplyTimeoutMs)) {
        const std::string reason =
            OpenFailureReason(ZELK_Interface_RadarDevice_GetLastOpenErrno(m_handle),
                              ZELK_Interface_RadarDevice_GetLastOpenErrorText(m_handle));
        ZELK_Interface_RadarDevice_Serial_Destroy(m_handle);
        m_handle = nullptr;
        Fail(kExitDevice, reason);
    }
}

CDeviceConnection::~CDeviceConnection() {
    if (m_handle != nullptr) {
        ZELK_Interface_RadarDevice_Serial_Destroy(m_handle);
    }
}

void CDeviceConnection::Fail(int code, const std::string& reason) const {
    throw CliError(ExitCode(code), m_port.label + ": " + reason);
}

void CDeviceConnection::FailSilent(const std::string& whatWasAsked) const {
    if (!ZELK_Interface_RadarDevice_IsConnected(m_handle)) {
        Fail(kExitDevice, "not present any more (the port vanished during " + whatWasAsked + ")");
    }
    Fail(kExitDevice, "no answer from the module (" + whatWasAsked + ")");
}

std::string CDeviceConnection::FirmwareVersion() const {
    CBaseStringA version;
    if (!ZELK_Interface_RadarDevice_GetVersion(m_handle, &version)) {
        FailSilent("firmware version");
    }
    return version.GetString();
}

} // namespace zelk::cli
