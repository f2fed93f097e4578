// Windows grants a serial port to whoever opens it first; there is no group to join.
#include "common/PortGroup.h"

std::string SerialPortAccessGroup(const std::string&) {
    return {};
}

// Windows device objects show no owner and mode a user could act on.
std::optional<SerialPortOwnership> ReadSerialPortOwnership(const std::string&) {
    return std::nullopt;
}
