#include "cli/PortList.h"

#include <algorithm>
#include <charconv>

#include "cli/CliError.h"
#include "common/Containers.h"
#include "common/PathNames.h"
#include "common/SerialPorts.h"
#include "common/Strings.h"

namespace zelk::cli {

namespace {

// "COM<n>" with n > 0, letters in any case; 0 for anything else.
int ComNumber(const std::string& text) {
    // Setting bit 0x20 lowers an ASCII letter: 'C' (0x43) becomes 'c' (0x63).
    if (text.size() < 4 || (text[0] | 0x20) != 'c' || (text[1] | 0x20) != 'o' || (text[2] | 0x20) != 'm') {
        return 0;
    }
    int number = 0;
    const char* last = text.data() + text.size();
    const auto result = std::from_chars(text.data() + 3, last, number);
    // The whole rest must be digits: "COM7x" stops before the end, and "COM-3" parses but is not
    // above 0, so both give 0.
    return result.ec == std::errc() && result.ptr == last && number > 0 ? number : 0;
}

} // namespace

std::string PortEntry::Label() const {
    return "COM" + std::to_string(number) + " (" + path + ")";
}

std::vector<PortEntry> ListPorts() {
    CPtrListCtrl names;
    EnumSerialPortNameW(&names);
    // The slash keeps a folder whose name merely begins the same from counting as virtual.
    const std::string virtualFolder = VirtualPortFolder() + "/";
    std::vector<PortEntry> ports;
    for (int i = 0; i < names.GetCount(); ++i) {
        // Each name reads "COM<n> (<path>)".
        const std::string name = WideToUtf8(static_cast<const wchar_t*>(names.GetAt(i)));
        const std::size_t open = name.find(" (");
        if (open == std::string::npos || name.size() < open + 3 || name.back() != ')') {
            continue;
        }
        PortEntry port;
        port.number = ComNumber(name.substr(0, open));
        // For "COM3 (/dev/ttyUSB0)", open is 4 and the size 19, so 12 characters from position 6
        // are the path.
        port.path = name.substr(open + 2, name.size() - open - 3);
        port.isVirtual = port.path.compare(0, virtualFolder.size(), virtualFolder) == 0;
        ports.push_back(std::move(port));
    }
    FreeSerialPortNameA(&names);
    return ports;
}

PortChoice ResolvePort(const std::string& argument) {
    const std::vector<PortEntry> ports = ListPorts();
    const int number = ComNumber(argument);
    // Windows: "\\.\COM<n>", as "ports" prints it, is the same port as "COM<n>".
    const std::string systemPath = SystemPortPathOfName(argument);
    const auto found = std::find_if(ports.begin(), ports.end(), [&](const PortEntry& port) {
        if (!systemPath.empty()) {
            return port.path == systemPath;
        }
        if (number > 0) {
            return port.number == number;
        }
        if (argument.find('/') != std::string::npos) {
            return port.path == argument;
        }
        return PathFileName(port.path) == argument;
    });
    if (found != ports.end()) {
        return {found->path, "COM" + std::to_string(found->number), found->Label()};
    }
    // A path the list does not show (a terminal the enumeration skips) is still tried as given; on
    // Windows that is a COM port the system names but did not list (a driver that leaves the
    // registry's map out), so that it gets its line in "find" as an unlisted path does on Linux.
    if (!systemPath.empty()) {
        const PortEntry unlisted{ComNumber(systemPath.substr(4)), systemPath, false};
        return {systemPath, "COM" + std::to_string(unlisted.number), unlisted.Label()};
    }
    if (number == 0 && argument.find('/') != std::string::npos) {
        return {argument, argument, argument};
    }
    throw CliError(kExitDevice, argument + ": not present (\"zelk-radar ports\" lists the ports)");
}

} // namespace zelk::cli
