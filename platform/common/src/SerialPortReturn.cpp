// Which present port a lost one came back as, from the port list and the adapters' identities;
// the same on every platform.
#include <vector>

#include "common/SerialPortIdentity.h"
#include "common/SerialPorts.h"

std::string FindReturnedSerialPort(const std::string& lostPath,
                                   const std::optional<SerialPortIdentity>& identity) {
    const std::vector<std::string> present = EnumSerialPortPaths();
    for (const std::string& path : present) {
        // Another adapter may have taken the old node while ours was away.
        if (path == lostPath && (!identity || ReadSerialPortIdentity(path) == identity)) {
            return path;
        }
    }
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
