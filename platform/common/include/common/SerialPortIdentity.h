#pragma once
// Which USB adapter stands behind a serial device, read from sysfs. An adapter that is pulled and
// plugged again may come back under another device path (ttyUSB0 gone, ttyUSB1 new, because
// something still held the old node); its vendor, product and serial number stay the same.
#include <optional>
#include <string>

struct SerialPortIdentity {
    std::string vendorId;  // sysfs idVendor, e.g. "1a86"
    std::string productId; // sysfs idProduct
    std::string serial;    // sysfs serial; "" when the adapter has none
    bool operator==(const SerialPortIdentity&) const = default;
};

// The USB identity of devicePath, a node of the /dev root (SetSerialPortRoots), looked up in the
// sysfs root by its name (an alias that leads to such a node has the node's identity); nullopt
// for a device that is not on USB (a built-in UART, a pseudo-terminal, a simulator's link) or that
// sysfs does not list.
std::optional<SerialPortIdentity> ReadSerialPortIdentity(const std::string& devicePath);

// The present port to reopen after lostPath vanished: lostPath itself once it is listed again
// (for a USB adapter: with the same identity, not another adapter on the old node), else a listed
// port of the same adapter. A lost path the list does not show (an alias such as
// /dev/serial/by-id/...) is itself again once it leads to a node (of the same adapter, where its
// identity was known). An adapter without a serial number is only recognised under its old path:
// another adapter of the same make may be a different module. "" while nothing fits. Enumerates the ports (the port number table learns new paths).
std::string FindReturnedSerialPort(const std::string& lostPath,
                                   const std::optional<SerialPortIdentity>& identity);
