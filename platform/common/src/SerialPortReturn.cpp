// Which present port a lost one came back as, from the port list and the adapters' identities;
// the same on every platform.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/SerialPortIdentity.h"
#include "common/SerialPorts.h"

namespace fs = std::filesystem;

std::string FindReturnedSerialPort(const std::string& lostPath,
                                   const std::optional<SerialPortIdentity>& identity) {
    const std::vector<std::string> present = EnumSerialPortPaths();
    for (const std::string& path : present) {
        // Another adapter may have taken the old node while ours was away.
        if (path == lostPath && (!identity || ReadSerialPortIdentity(path) == identity)) {
            return path;
        }
    }
#ifndef _WIN32
    // A path the list does not show (an alias such as /dev/serial/by-id/..., or a node opened by
    // its path) is back once it leads to a node again, of the same adapter where one was known.
    if (std::find(present.begin(), present.end(), lostPath) == present.end()) {
        std::error_code error;
        if (fs::exists(lostPath, error) && (!identity || ReadSerialPortIdentity(lostPath) == identity)) {
            return lostPath;
        }
    }
#endif
    if (!identity || identity->serial.empty()) {
        return {};
    }
    for (const std::string& path : present) {
        if (ReadSerialPortIdentity(path) == identity) {
            return path;
        }
    }
    return {};
}
