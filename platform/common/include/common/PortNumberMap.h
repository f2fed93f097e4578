#pragma once
// The port numbers (the n of "COM<n>") every process of a user gives the serial devices: one
// number per device, the same in the window, in zelk-radar and in a window started later, and the
// same again when the device comes back. The numbers live in a small file in the user's own
// configuration folder, changed only under its lock and replaced as a whole, so two processes
// that meet a new device at once still give it one number.
//
// A device is known by its USB adapter's identity where that has a serial number (the adapter
// keeps its number on another path or USB socket), else by its path. How the numbers are given
// is decided here, without any platform's device listing: each platform's enumeration hands in
// the keys of what it found.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/SerialPortIdentity.h"

// The key of a device: "usb:<vendor>:<product>:<serial>" for an adapter with a serial number,
// else "path:<path>".
std::string PortNumberKey(const std::string& path, const std::optional<SerialPortIdentity>& identity);

// The numbers by key, as the file holds them: one "<number> <key>" line each.
class CPortNumberMap {
public:
    // Reads the file's text; lines that are not "<number> <key>" with a number above 0, and a
    // second line for a key or a number, are passed over.
    void Parse(const std::string& text);
    std::string Text() const;

    // The number of key; 0 when it has none.
    int NumberOf(const std::string& key) const;
    // The number of key, given now when it has none: the wanted number when that is free (a
    // number this process already showed for the device), else the lowest free one.
    int Assign(const std::string& key, int wanted = 0);
    // Forgets the keys for which forget returns true.
    void ForgetIf(const std::function<bool(const std::string& key)>& forget);
    const std::map<std::string, int>& Numbers() const { return m_numberOfKey; }

private:
    std::map<std::string, int> m_numberOfKey;
    std::map<int, std::string> m_keyOfNumber;
};

// Locks the file at path (a lock file beside it; waits at most about two seconds for another
// process), reads it, lets change alter the map and, when the text changed, replaces the file
// with the new text (a temporary file renamed over it, so a reader never sees half a file).
// Creates the folder (mode 0700) and the file (0600) as needed. False when the file cannot be
// locked, read or written; the map then holds what change made of what could be read.
bool UpdatePortNumberFile(const std::string& path, CPortNumberMap& map,
                          const std::function<void(CPortNumberMap&)>& change);
