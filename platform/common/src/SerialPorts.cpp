#include "common/SerialPorts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "common/Strings.h"

namespace fs = std::filesystem;

namespace {

struct PortTable {
    std::mutex mutex;
    std::map<std::string, int> numberOfPath;
    int nextNumber = 1;
    std::map<int, std::string> lastListed;
    std::string sysClassTty;
    std::string dev;
    std::string virtualFolder;
};

PortTable& Table() {
    static PortTable table;
    return table;
}

int NumberForPathLocked(PortTable& table, const std::string& path) {
    const auto found = table.numberOfPath.find(path);
    if (found != table.numberOfPath.end()) {
        return found->second;
    }
    const int number = table.nextNumber++;
    table.numberOfPath.emplace(path, number);
    return number;
}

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

void CollectRealPorts(const std::string& sysRoot, const std::string& devRoot,
                      std::vector<std::string>& paths) {
    std::error_code error;
    for (fs::directory_iterator it(sysRoot, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const fs::path device = fs::path(devRoot) / name;
        std::error_code statError;
        if (IsRealSerialTty(it->path()) && fs::exists(device, statError)) {
            paths.push_back(device.string());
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

void CollectVirtualPorts(const std::string& folder, std::vector<std::string>& paths) {
    if (!IsPrivateToUs(folder, true)) {
        return;
    }
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string link = it->path().string();
        std::error_code targetError;
        // A dangling link is what a simulator that died leaves behind.
        if (IsPrivateToUs(link, false) && fs::exists(it->path(), targetError)) {
            paths.push_back(link);
        }
    }
}

std::wstring PortName(int number, const std::string& path) {
    return Utf8ToWide("COM" + std::to_string(number) + " (" + path + ")");
}

} // namespace

std::string VirtualPortFolder() {
    {
        PortTable& table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        if (!table.virtualFolder.empty()) {
            return table.virtualFolder;
        }
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    if (runtime != nullptr && runtime[0] == '/' && fs::is_directory(runtime, error)) {
        return std::string(runtime) + "/zelk-virtual-ports";
    }
    return "/tmp/zelk-virtual-ports-" + std::to_string(getuid());
}

void SetSerialPortRoots(const std::string& sysClassTty, const std::string& dev,
                        const std::string& virtualFolder) {
    PortTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.sysClassTty = sysClassTty;
    table.dev = dev;
    table.virtualFolder = virtualFolder;
}

std::string SerialPortSysRoot() {
    PortTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.sysClassTty.empty() ? std::string("/sys/class/tty") : table.sysClassTty;
}

std::string SerialPortDevRoot() {
    PortTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.dev.empty() ? std::string("/dev") : table.dev;
}

std::vector<std::string> EnumSerialPortPaths() {
    std::vector<std::string> paths;
    CollectRealPorts(SerialPortSysRoot(), SerialPortDevRoot(), paths);
    CollectVirtualPorts(VirtualPortFolder(), paths);

    std::map<int, std::string> listed;
    {
        PortTable& table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        // Sorted paths give a repeatable first numbering for devices seen together.
        std::sort(paths.begin(), paths.end());
        for (const std::string& path : paths) {
            listed.emplace(NumberForPathLocked(table, path), path);
        }
        table.lastListed = listed;
    }
    std::vector<std::string> ordered;
    ordered.reserve(listed.size());
    for (const auto& entry : listed) {
        ordered.push_back(entry.second);
    }
    return ordered;
}

int EnumSerialPortNameW(CPtrListCtrl* list) {
    if (list == nullptr) {
        return 0;
    }
    const std::vector<std::string> paths = EnumSerialPortPaths();
    for (const std::string& path : paths) {
        const std::wstring name = PortName(SerialPortNumberForPath(path), path);
        auto copy = std::make_unique<wchar_t[]>(name.size() + 1);
        std::copy(name.begin(), name.end(), copy.get());
        copy[name.size()] = L'\0';
        list->AddData(copy.release());
    }
    return int(paths.size());
}

void FreeSerialPortNameA(CPtrListCtrl* list) {
    if (list == nullptr) {
        return;
    }
    for (int i = 0; i < list->GetCount(); ++i) {
        std::unique_ptr<wchar_t[]> owned(static_cast<wchar_t*>(list->GetAt(i)));
    }
    list->RemoveAll();
}

std::string SerialPortPathForNumber(int n) {
    PortTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.lastListed.find(n);
    return found == table.lastListed.end() ? std::string() : found->second;
}

int SerialPortNumberForPath(const std::string& devicePath) {
    PortTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    return NumberForPathLocked(table, devicePath);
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
