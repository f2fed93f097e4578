#pragma once
// A USB serial adapter in a fake sysfs, shaped like the kernel's: <sys>/<tty>/device links to the
// usb-serial port folder <devices>/usb1/<usbPort>/<usbPort>:1.0/<tty>, whose driver link names
// ch341-uart, and the USB device folder <usbPort> holds idVendor, idProduct and (when given)
// serial. Tests point SetSerialPortRoots at <sys>.
#include <filesystem>
#include <fstream>
#include <string>

#include "common/SerialPortIdentity.h"

namespace fake_sysfs {

inline void AddUsbTty(const std::filesystem::path& sys, const std::filesystem::path& devices,
                      const std::string& tty, const std::string& usbPort,
                      const SerialPortIdentity& identity) {
    namespace fs = std::filesystem;
    const fs::path usbDevice = devices / "usb1" / usbPort;
    const fs::path port = usbDevice / (usbPort + ":1.0") / tty;
    const fs::path driver = devices / "drivers" / "ch341-uart";
    fs::create_directories(port);
    fs::create_directories(driver);
    fs::create_directory_symlink(driver, port / "driver");
    std::ofstream(usbDevice / "idVendor") << identity.vendorId << "\n";
    std::ofstream(usbDevice / "idProduct") << identity.productId << "\n";
    if (!identity.serial.empty()) {
        std::ofstream(usbDevice / "serial") << identity.serial << "\n";
    }
    fs::create_directories(sys / tty);
    fs::create_directory_symlink(port, sys / tty / "device");
}

// Unplugs it: the tty leaves sysfs and its USB device folder goes.
inline void RemoveUsbTty(const std::filesystem::path& sys, const std::filesystem::path& devices,
                         const std::string& tty, const std::string& usbPort) {
    std::filesystem::remove_all(sys / tty);
    std::filesystem::remove_all(devices / "usb1" / usbPort);
}

} // namespace fake_sysfs
