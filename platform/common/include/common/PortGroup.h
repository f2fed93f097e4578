#pragma once
// The group through which users reach a serial port (on Debian usually "dialout"), for telling a
// user who may not open it which group to join, and the port's owner and mode for saying plainly
// why no group would help.
#include <optional>
#include <string>

// The name of the group that owns path when membership in it would let a user read and write the
// device (the group has read and write permission and is not root's); "" otherwise.
std::string SerialPortAccessGroup(const std::string& path);

// Who owns a device node and how it may be opened, as ls shows it.
struct SerialPortOwnership {
    std::string owner; // user name, else the number
    std::string group; // group name, else the number
    std::string mode;  // permission bits in octal, "0600"
};

// The ownership of path; nullopt when it cannot be read (missing, a folder on the way refused).
std::optional<SerialPortOwnership> ReadSerialPortOwnership(const std::string& path);
