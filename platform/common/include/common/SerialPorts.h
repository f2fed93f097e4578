#pragma once
// Serial port enumeration and the port numbers that the device library shares. Each serial
// device gets a number the first time any process of the user sees it, kept in the user's number
// file (PortNumberMap.h) so that every process shows the same one and the device keeps it when
// it comes back; without that file, the first time this process sees it. A number shown never
// changes while the process runs. Names read "COM<n> (<device path>)".
#include <string>
#include <vector>

#include "common/BaseTypes.h"
#include "common/Containers.h"

// Appends a new wchar_t* name for each present port to list, the ports a module is likely on
// first (OrderByLikelyModule: USB serial adapters, simulated modules, then other serial devices
// and the machine's legacy UARTs last, by number within each); returns the count appended. Lists
// real serial devices (a tty in sysfs with a driver behind it; serial8250 ports only when their
// "type" is not 0) and the virtual modules published in VirtualPortFolder().
int EnumSerialPortNameW(CPtrListCtrl* list);
// The device paths of the present ports in the order EnumSerialPortNameW lists them (and
// remembered as the last listing the same way).
std::vector<std::string> EnumSerialPortPaths();
// Frees every name that EnumSerialPortNameW appended and empties the list.
void FreeSerialPortNameA(CPtrListCtrl* list);

// The device path of port number n as the last enumeration listed it; "" when unknown.
std::string SerialPortPathForNumber(int n);
// The number of a device path, assigned on first sight.
int SerialPortNumberForPath(const std::string& devicePath);
// Where the system itself names its ports by number (Windows: "COM<n>" or "\\.\COM<n>", any letter
// case), the device path of the port name stands for, "\\.\COM<n>", listed or not; "" for any
// other name, and always on Linux, where the COM numbers are the port table's own.
std::string SystemPortPathOfName(const std::string& name);

// The user's number file: "<own configuration folder>/port-numbers" (UserOwnConfigFolder); ""
// when no home folder is known.
std::string PortNumberFilePath();
// Test hook: the number file to use ("" the user's own, "-" none: numbers stay in the process).
// SetSerialPortRoots with made-up roots sets "-"; set a file after it to share made-up devices.
void SetSerialPortNumberFile(const std::string& path);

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
