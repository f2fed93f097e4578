// The serial ports Linux shows: tty devices in sysfs with a driver behind them, and the
// simulated modules published as links in the virtual port folder.
#include "SerialPortEnumeration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/SerialPorts.h"

namespace fs = std::filesystem;

namespace {

// Reads the integer in a small sysfs attribute file; false when it holds none.
bool ReadIntegerFile(const fs::path& path, long& value) {
    std::ifstream in(path);
    std::string text;
    if (!std::getline(in, text)) {
        return false;
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\t')) {
        text.pop_back();
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// A tty is a real serial device when a driver is bound behind it. The legacy 8250 driver claims
// every possible UART slot, so those count only when a UART was detected (type not 0). Newer
// kernels bind such slots to the generic serial "port" driver instead; there, too, a type file
// reading 0 marks a slot without a UART.
bool IsRealSerialTty(const fs::path& ttyFolder) {
    std::error_code error;
    const fs::path driverLink = ttyFolder / "device" / "driver";
    if (!fs::exists(driverLink, error)) {
        return false;
    }
    const fs::path driver = fs::canonical(driverLink, error);
    if (error) {
        return false;
    }
    long type = 0;
    const bool hasType = ReadIntegerFile(ttyFolder / "type", type);
    if (driver.filename() == "serial8250") {
        return hasType && type != 0;
    }
    return !hasType || type != 0;
}

// What kind of port a real tty is, for the order of the list: USB adapters (and USB modems'
// ACM ports) are where a module usually is, the machine's own legacy UARTs seldom.
PortKind KindOfRealTty(const fs::path& ttyFolder) {
    const std::string name = ttyFolder.filename().string();
    if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) {
        return PortKind::UsbAdapter;
    }
    std::error_code error;
    const fs::path driver = fs::canonical(ttyFolder / "device" / "driver", error);
    if (name.rfind("ttyS", 0) == 0 || (!error && driver.filename() == "serial8250")) {
        return PortKind::LegacyUart;
    }
    return PortKind::Other;
}

void CollectRealPorts(const std::string& sysRoot, const std::string& devRoot,
                      std::vector<FoundSerialPort>& paths) {
    std::error_code error;
    for (fs::directory_iterator it(sysRoot, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const fs::path device = fs::path(devRoot) / name;
        std::error_code statError;
        if (IsRealSerialTty(it->path()) && fs::exists(device, statError)) {
            paths.push_back({device.string(), KindOfRealTty(it->path())});
        }
    }
}

// The folder is a rendezvous with the simulator: only trust it, and links in it, when they belong
// to this user and nobody else can write there, so another account cannot plant a port for us.
bool IsPrivateToUs(const std::string& path, bool folder) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || info.st_uid != getuid()) {
        return false;
    }
    if (folder) {
        return S_ISDIR(info.st_mode) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    }
    return S_ISLNK(info.st_mode);
}

void CollectVirtualPorts(const std::string& folder, std::vector<FoundSerialPort>& paths) {
    if (!IsPrivateToUs(folder, true)) {
        return;
    }
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string link = it->path().string();
        std::error_code targetError;
        // A dangling link is what a simulator that died leaves behind.
        if (IsPrivateToUs(link, false) && fs::exists(it->path(), targetError)) {
            paths.push_back({link, PortKind::Simulated});
        }
    }
}

} // namespace

int SystemNumberOfPath(const std::string&) {
    return 0;
}

std::string SystemPortPathOfName(const std::string&) {
    return {};
}

std::string DefaultVirtualPortFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    if (runtime != nullptr && runtime[0] == '/' && fs::is_directory(runtime, error)) {
        return std::string(runtime) + "/zelk-virtual-ports";
    }
    return "/tmp/zelk-virtual-ports-" + std::to_string(getuid());
}

std::vector<FoundSerialPort> EnumeratePresentSerialPorts() {
    std::vector<FoundSerialPort> ports;
    CollectRealPorts(SerialPortSysRoot(), SerialPortDevRoot(), ports);
    CollectVirtualPorts(VirtualPortFolder(), ports);
    return ports;
}

BOOL CreateVirtualPortFolder() {
    const std::string folder = VirtualPortFolder();
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return 0;
    }
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
        return 0;
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && chmod(folder.c_str(), 0700) != 0) {
        return 0;
    }
    return 1;
}
