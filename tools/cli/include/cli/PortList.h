#pragma once
// The serial ports as the tool's port list shows them, and what a PORT argument names.
#include <string>
#include <vector>

namespace zelk::cli {

struct PortEntry {
    int number = 0;         // n of "COM<n>"
    std::string path;       // device path or the simulator's published link
    bool isVirtual = false; // a simulated module's link
    // "COM<n> (<path>)", the tool's form.
    std::string Label() const;
};

// The ports present, ordered by number (real serial devices and virtual modules).
std::vector<PortEntry> ListPorts();

// A port the command will open: the path and how messages name it.
struct PortChoice {
    std::string path;
    std::string name;  // "COM<n>" when listed (and on Windows for any COM name), else the path
    std::string label; // "COM<n> (<path>)" when listed (likewise), else the path
};

// Resolves "COM<n>" (any letter case), a path containing '/', or the last path component of a
// listed port (a virtual module's name, "ttyUSB0"); on Windows also "\\.\COM<n>", and a COM port
// the list does not show is tried as "\\.\COM<n>", as an unlisted path is on Linux. Throws CliError
// (device status) naming the argument when nothing present matches.
PortChoice ResolvePort(const std::string& argument);

} // namespace zelk::cli
