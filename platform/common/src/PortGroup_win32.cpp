// Windows grants a serial port to whoever opens it first; there is no group to join.
#include "common/PortGroup.h"

std::string SerialPortAccessGroup(const std::string&) {
    return {};
}
