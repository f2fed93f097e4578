#pragma once
// The order of the port list: the ports a module is likely on first, so that the first entry,
// which the window selects, is the module's in the usual case. No platform's listing enters
// here: each enumeration says what kind each port is.
#include <string>
#include <vector>

enum class PortKind {
    UsbAdapter, // a USB serial adapter (Linux ttyUSB, ttyACM), where a module is usually wired
    Simulated,  // a module played by the simulator
    Other,      // any other serial device (a PCI card, a board's own UART with a driver of its own)
    LegacyUart, // the machine's own legacy UART (ttyS, COM1 of a PC), seldom wired to anything
};

struct ListedPort {
    int number = 0; // the n of "COM<n>"
    std::string path;
    PortKind kind = PortKind::Other;
};

// Sorts by kind in the order above, then by number.
void OrderByLikelyModule(std::vector<ListedPort>& ports);
