#include "fleet/FleetPorts.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "config/AtomicFile.h"

namespace {

constexpr const char* kComment = "# The fleet window's ports, one device path a line, in the window's order.";

} // namespace

std::string FleetPortsPathBeside(const std::string& appConfigPath) {
    if (appConfigPath.empty()) {
        return {};
    }
    return (std::filesystem::path(appConfigPath).parent_path() / kFleetPortsFileName).string();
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
    errno = 0;
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    if (!file) {
        const int error = errno;
        std::error_code ignored;
        if (!std::filesystem::exists(std::filesystem::path(path), ignored)) {
            result.status = FleetPortsFile::Status::Missing;
            return result;
        }
        result.status = FleetPortsFile::Status::Unreadable;
        result.error = std::strerror(error != 0 ? error : EIO);
        return result;
    }
    std::string line;
    std::set<std::string> seen;
    std::size_t number = 0;
    while (std::getline(file, line)) {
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
    if (file.bad()) {
        result.status = FleetPortsFile::Status::Unreadable;
        result.error = "the file could not be read to its end";
        result.ports.clear();
        return result;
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
    if (path.empty() || !ReplaceFileAtomically(path.c_str(), text.data(), text.size())) {
        error = path.empty() ? std::string("no folder for the fleet's ports")
                             : "cannot write " + path + ": " + std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}
