#include "fleet/FleetPorts.h"

#include <cerrno>
#include <cstring>
#include <set>

#include "common/System.h"
#include "config/AtomicFile.h"

namespace {

constexpr const char* kComment = "# The fleet window's ports, one device path a line, in the window's order.";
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
        std::string problem = FleetPortProblem(line);
        if (problem.empty() && !seen.insert(line).second) {
            problem = "the port " + line + " is named twice";
        }
        if (!problem.empty()) {
            result.status = FleetPortsFile::Status::Malformed;
            result.error = "line " + std::to_string(number) + ": " + problem;
            result.ports.clear();
            return result;
        }
        result.ports.push_back(line);
    }
    result.status = FleetPortsFile::Status::Read;
    return result;
}

std::string FleetPortsText(const std::vector<std::string>& ports) {
    std::string text = std::string(kComment) + "\n";
    for (const std::string& port : ports) {
        text += port + "\n";
    }
    return text;
}

bool SaveFleetPorts(const std::string& path, const std::vector<std::string>& ports, std::string& error) {
    std::set<std::string> seen;
    for (const std::string& port : ports) {
        const std::string problem = FleetPortProblem(port);
        if (!problem.empty()) {
            error = problem;
            return false;
        }
        if (!seen.insert(port).second) {
            error = "the port " + port + " is named twice";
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
