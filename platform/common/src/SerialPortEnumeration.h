#pragma once
// What the system shows as present serial ports, one back-end per platform
// (SerialPortEnumeration.cpp for Linux, SerialPortEnumeration_win32.cpp for Windows). The port
// table (SerialPorts.cpp) numbers, orders and labels what this finds, the same on every platform.
#include <string>
#include <vector>

#include "common/PortOrder.h"

struct FoundSerialPort {
    std::string path;     // what the device library opens: "/dev/ttyUSB0", "\\.\COM7"
    PortKind kind = PortKind::Other;
};

// Every present port, in no particular order.
std::vector<FoundSerialPort> EnumeratePresentSerialPorts();
// The number the system itself gives the port at path (Windows: n of "\\.\COM<n>" or "COM<n>");
// 0 where the port table numbers it (Linux, and the user's number file).
int SystemNumberOfPath(const std::string& path);
// The virtual port folder when no test has set another.
std::string DefaultVirtualPortFolder();
