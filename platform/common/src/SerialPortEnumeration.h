#pragma once
// What the system shows as present serial ports, one back-end per platform
// (SerialPortEnumeration.cpp for Linux, SerialPortEnumeration_win32.cpp for Windows). The port
// table (SerialPorts.cpp) numbers, orders and labels what this finds, the same on every platform.
#include <string>
#include <vector>

struct FoundSerialPort {
    std::string path;     // what the device library opens: "/dev/ttyUSB0", "\\.\COM7"
    int systemNumber = 0; // the system's own COM number (Windows); 0: the table gives one
};

// Every present port, in no particular order.
std::vector<FoundSerialPort> EnumeratePresentSerialPorts();
// The virtual port folder when no test has set another.
std::string DefaultVirtualPortFolder();
