#include "fleet/FleetPorts.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>

#include "common/System.h"
#include "config/AtomicFile.h"

namespace {

constexpr const char* kComment =
    "# The fleet window's ports, one device path a line, in the window's order.\n"
    "# A line may end in \" baud=<rate>\", that module's line rate; without it the rate is BaudRate's.\n";
// What begins a line's rate.
constexpr const char* kRateMark = " baud=";

// text as a positive whole number of at most 9 digits (a line rate), nothing else around it.
std::optional<int> RateOf(const std::string& text) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int rate = std::stoi(text);
    return rate > 0 ? std::optional<int>(rate) : std::nullopt;
}
// A file of ports is a few hundred bytes; a larger one is no file this window wrote.
constexpr std::uint64_t kFleetPortsFileLimit = 1024 * 1024;

} // namespace

std::string FleetPortsPathBeside(const std::string& appConfigPath) {
    if (appConfigPath.empty()) {
        return {};
    }
    // The bytes are UTF-8 and stay so (a path class would take them in the system's code page on
    // Windows); the folder is everything up to the last separator.
    const std::size_t slash = appConfigPath.find_last_of(kPathSeparators);
    return slash == std::string::npos ? std::string(kFleetPortsFileName)
                                      : appConfigPath.substr(0, slash + 1) + kFleetPortsFileName;
}

std::string FleetPortProblem(const std::string& port) {
    if (port.empty()) {
        return "an empty port name";
    }
    for (const char c : port) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return "a control character in the port name";
        }
    }
    if (port.front() == '#' || port.front() == ' ' || port.back() == ' ') {
        return "a port name that begins with '#' or a space, or ends with a space";
    }
    if (port.find(kRateMark) != std::string::npos) {
        return std::string("a port name that holds \"") + kRateMark + "\" (it would read back as a rate)";
    }
    return {};
}

FleetPortsFile ReadFleetPorts(const std::string& path) {
    FleetPortsFile result;
    // Read as every small file is: a FIFO or a device there is refused, never waited for.
    const SmallFileRead file = ReadSmallFileUtf8(path, kFleetPortsFileLimit);
    switch (file.status) {
    case SmallFileRead::Status::Read:
        break;
    case SmallFileRead::Status::Missing:
        result.status = FleetPortsFile::Status::Missing;
        return result;
    default:
        result.status = FleetPortsFile::Status::Unreadable;
        result.error = file.problem;
        return result;
    }
    std::set<std::string> seen;
    std::size_t number = 0;
    std::size_t from = 0;
    while (from < file.content.size()) {
        std::size_t end = file.content.find('\n', from);
        if (end == std::string::npos) {
            end = file.content.size();
        }
        std::string line = file.content.substr(from, end - from);
        from = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        FleetPort port{line, 0};
        std::string problem;
        if (const std::size_t mark = line.rfind(kRateMark); mark != std::string::npos) {
            const std::string rate = line.substr(mark + std::strlen(kRateMark));
            port.path = line.substr(0, mark);
            while (!port.path.empty() && port.path.back() == ' ') {
                port.path.pop_back();
            }
            if (const std::optional<int> value = RateOf(rate)) {
                port.baudRate = *value;
            } else {
                problem = "the rate \"" + rate + "\" is not a positive whole number";
            }
        }
        if (problem.empty()) {
            problem = FleetPortProblem(port.path);
        }
        if (problem.empty() && !seen.insert(port.path).second) {
            problem = "the port " + port.path + " is named twice";
        }
        if (!problem.empty()) {
            result.status = FleetPortsFile::Status::Malformed;
            result.error = "line " + std::to_string(number) + ": " + problem;
            result.ports.clear();
            return result;
        }
        result.ports.push_back(std::move(port));
    }
    result.status = FleetPortsFile::Status::Read;
    return result;
}

std::string FleetPortsText(const std::vector<FleetPort>& ports) {
    std::string text = kComment;
    for (const FleetPort& port : ports) {
        text += port.path;
        if (port.baudRate > 0) {
            text += kRateMark + std::to_string(port.baudRate);
        }
        text += "\n";
    }
    return text;
}

bool SaveFleetPorts(const std::string& path, const std::vector<FleetPort>& ports, std::string& error) {
    std::set<std::string> seen;
    for (const FleetPort& port : ports) {
        const std::string problem = FleetPortProblem(port.path);
        if (!problem.empty()) {
            error = problem;
            return false;
        }
        if (!seen.insert(port.path).second) {
            error = "the port " + port.path + " is named twice";
            return false;
        }
        if (port.baudRate < 0) {
            error = "the rate of " + port.path + " is below 0";
            return false;
        }
    }
    const std::string text = FleetPortsText(ports);
    errno = 0;
    std::string refusal;
    if (path.empty() || !ReplaceFileAtomically(path.c_str(), text.data(), text.size(), &refusal)) {
        error = path.empty()       ? std::string("no folder for the fleet's ports")
                : !refusal.empty() ? refusal
                                   : "cannot write " + path + ": " + std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

int KeptBaudRate(const std::vector<FleetPort>& ports, const std::string& path) {
    for (const FleetPort& port : ports) {
        if (port.path == path) {
            return port.baudRate;
        }
    }
    return 0;
}
