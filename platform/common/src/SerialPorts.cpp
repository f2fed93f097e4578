#include "common/SerialPorts.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "SerialPortEnumeration.h"
#include "common/PortNumberMap.h"
#include "common/PortOrder.h"
#include "common/SerialPortIdentity.h"
#include "common/Strings.h"
#include "common/UserFileFolders.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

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
    // The shared number file: "" for the user's own (PortNumberFilePath), "-" for none (the
    // numbers stay in this process).
    std::string numberFile;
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

std::string NumberFileLocked(const PortTable& table) {
    if (table.numberFile == "-") {
        return {};
    }
    return table.numberFile.empty() ? PortNumberFilePath() : table.numberFile;
}

// Remembers the numbers of paths in this process's table. A number that went back to the user's
// file with a device gone for good (a stopped simulator's link) may come to a new device: the
// gone path no longer answers to it, here or in the last listing.
void CacheNumbersLocked(PortTable& table, const std::vector<std::pair<std::string, int>>& numbers) {
    for (const auto& [path, number] : numbers) {
        for (auto it = table.numberOfPath.begin(); it != table.numberOfPath.end();) {
            it = it->second == number && it->first != path ? table.numberOfPath.erase(it) : std::next(it);
        }
        const auto listed = table.lastListed.find(number);
        if (listed != table.lastListed.end() && listed->second != path) {
            table.lastListed.erase(listed);
        }
        table.numberOfPath[path] = number;
        table.nextNumber = std::max(table.nextNumber, number + 1);
    }
}

#ifndef _WIN32
// Gives the paths their numbers from the user's number file (devices new to it get theirs there);
// false when the file cannot be used.
bool NumberByUserFile(const std::string& file, const std::vector<std::string>& paths,
                      const std::vector<int>& wanted, std::vector<int>& numbers) {
    std::vector<std::string> keys;
    for (const std::string& path : paths) {
        std::string key = PortNumberKey(path, ReadSerialPortIdentity(path));
        // Two adapters alike (a cloned serial number) cannot share one number: the second goes
        // by its path.
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
            key = PortNumberKey(path, std::nullopt);
        }
        keys.push_back(std::move(key));
    }
    CPortNumberMap map;
    return UpdatePortNumberFile(file, map, [&](CPortNumberMap& m) {
        // A path whose node is gone for good (a simulator's link, an adapter without a serial
        // number) gives its number back; an adapter known by its serial number keeps it.
        m.ForgetIf([&](const std::string& key) {
            if (key.rfind("path:", 0) != 0 || std::find(keys.begin(), keys.end(), key) != keys.end()) {
                return false;
            }
            struct stat info {};
            return lstat(key.c_str() + 5, &info) != 0;
        });
        for (std::size_t i = 0; i < keys.size(); ++i) {
            numbers[i] = m.Assign(keys[i], wanted[i]);
        }
    });
}
#endif

// The numbers of the paths (in their order). A port the system numbers itself (a COM port of
// Windows) keeps the system's number. The others take theirs from the user's number file (Linux),
// else from this process's own table. A path this process numbered already asks for its number
// again, so that a number shown once stays while the process runs.
std::vector<int> NumberPaths(const std::vector<std::string>& allPaths) {
    std::vector<int> result(allPaths.size(), 0);
    std::vector<std::string> paths;
    std::vector<std::size_t> slots;
    std::vector<std::pair<std::string, int>> systemNumbered;
    for (std::size_t i = 0; i < allPaths.size(); ++i) {
        if (const int number = SystemNumberOfPath(allPaths[i]); number > 0) {
            result[i] = number;
            systemNumbered.emplace_back(allPaths[i], number);
        } else {
            paths.push_back(allPaths[i]);
            slots.push_back(i);
        }
    }
    if (!systemNumbered.empty()) {
        PortTable& table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        CacheNumbersLocked(table, systemNumbered);
    }
    if (paths.empty() && !systemNumbered.empty()) {
        return result; // all numbered by the system; an empty listing still tidies the user's file
    }
    PortTable& table = Table();
    std::string file;
    std::vector<int> wanted;
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        file = NumberFileLocked(table);
        for (const std::string& path : paths) {
            const auto found = table.numberOfPath.find(path);
            wanted.push_back(found == table.numberOfPath.end() ? 0 : found->second);
        }
    }
    std::vector<int> numbers(paths.size(), 0);
#ifndef _WIN32
    const bool shared = !file.empty() && NumberByUserFile(file, paths, wanted, numbers);
#else
    const bool shared = false;
#endif
    std::lock_guard<std::mutex> lock(table.mutex);
    std::vector<std::pair<std::string, int>> byPath;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!shared) {
            numbers[i] = NumberForPathLocked(table, paths[i]);
        }
        byPath.emplace_back(paths[i], numbers[i]);
        result[slots[i]] = numbers[i];
    }
    CacheNumbersLocked(table, byPath);
    return result;
}

} // namespace

std::string PortNumberFilePath() {
    const std::string folder = UserOwnConfigFolder();
    return folder.empty() ? std::string() : folder + "/port-numbers";
}

void SetSerialPortNumberFile(const std::string& path) {
    PortTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.numberFile = path;
}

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
    // Made-up devices never enter the user's number file.
    const bool madeUp = !sysClassTty.empty() || !dev.empty() || !virtualFolder.empty();
    table.numberFile = madeUp ? "-" : "";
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
    // Sorted paths give a repeatable first numbering for devices seen together.
    std::sort(found.begin(), found.end(),
              [](const FoundSerialPort& a, const FoundSerialPort& b) { return a.path < b.path; });
    std::vector<std::string> paths;
    for (const FoundSerialPort& port : found) {
        paths.push_back(port.path);
    }
    const std::vector<int> numbers = NumberPaths(paths);

    std::vector<ListedPort> listed;
    std::map<int, std::string> byNumber;
    for (std::size_t i = 0; i < found.size(); ++i) {
        listed.push_back({numbers[i], found[i].path, found[i].kind});
        byNumber.emplace(numbers[i], found[i].path);
    }
    OrderByLikelyModule(listed);
    {
        PortTable& table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        table.lastListed = byNumber;
    }
    std::vector<std::string> ordered;
    ordered.reserve(listed.size());
    for (const ListedPort& port : listed) {
        ordered.push_back(port.path);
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
    {
        PortTable& table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        const auto found = table.numberOfPath.find(devicePath);
        if (found != table.numberOfPath.end()) {
            return found->second;
        }
    }
    return NumberPaths({devicePath}).front();
}
