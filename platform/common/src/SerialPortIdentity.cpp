#include "common/SerialPortIdentity.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/SerialPorts.h"

namespace fs = std::filesystem;

namespace {

// A USB serial tty sits at most a few levels below the USB device that carries the identity
// (tty -> usb-serial port -> interface -> device); the walk stops well before the bus root.
constexpr int kMaxLevelsUp = 6;

// The first line of a small sysfs attribute, without trailing blanks; false when unreadable.
bool ReadAttribute(const fs::path& path, std::string& value) {
    std::ifstream in(path);
    if (!std::getline(in, value)) {
        return false;
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\r' || value.back() == '\t')) {
        value.pop_back();
    }
    return true;
}

// Whether devicePath names a node directly in the /dev root (a simulator's link elsewhere may
// carry a tty's name without being that tty).
bool IsInDevRoot(const fs::path& devicePath) {
    std::string root = SerialPortDevRoot();
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    return devicePath.parent_path() == fs::path(root);
}

} // namespace

std::optional<SerialPortIdentity> ReadSerialPortIdentity(const std::string& devicePath) {
    fs::path node = devicePath;
    if (!node.empty() && !IsInDevRoot(node)) {
        // An alias of a node (/dev/serial/by-id/..., a udev rule's name) has the node's identity.
        std::error_code error;
        const fs::path target = fs::canonical(node, error);
        if (error || !IsInDevRoot(target)) {
            return std::nullopt;
        }
        node = target;
    }
    const std::string name = node.filename().string();
    if (name.empty()) {
        return std::nullopt;
    }
    std::error_code error;
    fs::path folder = fs::canonical(fs::path(SerialPortSysRoot()) / name / "device", error);
    if (error) {
        return std::nullopt;
    }
    for (int level = 0; level <= kMaxLevelsUp && folder.has_relative_path(); ++level) {
        SerialPortIdentity identity;
        if (ReadAttribute(folder / "idVendor", identity.vendorId) &&
            ReadAttribute(folder / "idProduct", identity.productId)) {
            ReadAttribute(folder / "serial", identity.serial);
            return identity;
        }
        folder = folder.parent_path();
    }
    return std::nullopt;
}
