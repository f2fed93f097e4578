#pragma once
// The fleet's ports and their order, in a file of their own beside appConfig.xml (fleetPorts.txt),
// so appConfig.xml keeps its layout. The file is UTF-8 text: lines starting with '#' and empty
// lines are comments, every other line is one port's device path, in the order the fleet window
// shows the modules, optionally followed by " baud=<rate>", that module's line rate (a line
// without one takes appConfig.xml's BaudRate, as every line did before rates were kept). It is
// replaced whole (ReplaceFileAtomically), never left half written.
#include <cstddef>
#include <string>
#include <vector>

inline constexpr const char* kFleetPortsFileName = "fleetPorts.txt";

// What ends a folder's name in a path: '/' on Linux, '\' and '/' on Windows.
#ifdef _WIN32
inline constexpr const char* kPathSeparators = "\\/";
#else
inline constexpr const char* kPathSeparators = "/";
#endif

// The file beside appConfigPath (its folder + kFleetPortsFileName, UTF-8 as the path is); "" for
// an empty path.
std::string FleetPortsPathBeside(const std::string& appConfigPath);

// Why a port cannot be kept: "" when it can, else the reason (empty, a control character in it,
// " baud=" in it, which would read back as a rate).
std::string FleetPortProblem(const std::string& port);

// One port of the fleet.
struct FleetPort {
    std::string path;
    int baudRate = 0; // the module's own line rate; 0: the fleet's (appConfig.xml's BaudRate)
    bool operator==(const FleetPort&) const = default;
};

struct FleetPortsFile {
    enum class Status { Read, Missing, Unreadable, Malformed } status = Status::Missing;
    std::vector<FleetPort> ports;
    // Unreadable: the system's reason; Malformed: "line N: ..." of the first bad line.
    std::string error;
};
// Reads the file at path (UTF-8; a regular file of at most 1 MiB, as every small file is read). A
// bad line (a control character, a port named twice, a rate that is not a positive whole number)
// refuses the whole file (Malformed, no ports), so nothing the user did not write is opened.
FleetPortsFile ReadFleetPorts(const std::string& path);
// The file's text for ports (with its comment lines first).
std::string FleetPortsText(const std::vector<FleetPort>& ports);
// Replaces the file at path with ports. False with error set, the file untouched, when a port
// cannot be kept (FleetPortProblem), a port is named twice, a rate is below 0, or the file cannot
// be written.
bool SaveFleetPorts(const std::string& path, const std::vector<FleetPort>& ports, std::string& error);
// The rate kept for path in ports; 0 when it has none of its own or is not there.
int KeptBaudRate(const std::vector<FleetPort>& ports, const std::string& path);
