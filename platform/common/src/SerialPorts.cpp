#include "common/SerialPorts.h"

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

#include "SerialPortEnumeration.h"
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
    return DefaultVirtualPortFolder();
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
    std::vector<FoundSerialPort> found = EnumeratePresentSerialPorts();

    std::map<int, std::string> listed;
    {
        PortTable& table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        // Sorted paths give a repeatable first numbering for devices seen together.
        std::sort(found.begin(), found.end(),
                  [](const FoundSerialPort& a, const FoundSerialPort& b) { return a.path < b.path; });
        for (const FoundSerialPort& port : found) {
            if (port.systemNumber > 0) {
                table.numberOfPath[port.path] = port.systemNumber;
            }
            listed.emplace(NumberForPathLocked(table, port.path), port.path);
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
