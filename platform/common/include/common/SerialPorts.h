#pragma once
// Serial port enumeration and the per-process port number table that the device library shares.
// Each serial device gets a number the first time this process sees it; the number never changes
// while the process runs. Names read "COM<n> (<device path>)".
#include <string>
#include <vector>

#include "common/BaseTypes.h"
#include "common/Containers.h"

// Appends a new wchar_t* name for each present port, ordered by port number, to list; returns the
// count appended. Lists real serial devices (a tty in sysfs with a driver behind it; serial8250
// ports only when their "type" is not 0) and the virtual modules published in VirtualPortFolder().
int EnumSerialPortNameW(CPtrListCtrl* list);
// The device paths of the present ports, ordered by port number, as EnumSerialPortNameW lists
// them (and remembered as the last listing the same way).
std::vector<std::string> EnumSerialPortPaths();
// Frees every name that EnumSerialPortNameW appended and empties the list.
void FreeSerialPortNameA(CPtrListCtrl* list);

// The device path of port number n as the last enumeration listed it; "" when unknown.
std::string SerialPortPathForNumber(int n);
// The number of a device path, assigned on first sight.
int SerialPortNumberForPath(const std::string& devicePath);

// Folder in which the simulator publishes its virtual ports (symbolic links to pseudo-terminals):
// "$XDG_RUNTIME_DIR/zelk-virtual-ports" when that variable names a folder, else
// "/tmp/zelk-virtual-ports-<uid>".
std::string VirtualPortFolder();
// Creates VirtualPortFolder() when missing, private to this user (mode 0700), for a simulator that
// publishes a port there. Enumeration ignores the folder, and every link in it, unless they belong
// to this user and the folder is not writable by group or others. Returns 0 when the folder cannot
// be made or belongs to someone else.
BOOL CreateVirtualPortFolder();

// The roots in use for /sys/class/tty and /dev (the defaults unless SetSerialPortRoots set others).
std::string SerialPortSysRoot();
std::string SerialPortDevRoot();

// Test hooks: the roots that stand for /sys/class/tty, /dev and the virtual port folder
// (empty strings restore the defaults).
void SetSerialPortRoots(const std::string& sysClassTty, const std::string& dev,
                        const std::string& virtualFolder);
