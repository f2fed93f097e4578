#include "common/SerialPorts.h"

#include <sys/stat.h>
#include <unistd.h>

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

#include "common/PortNumberMap.h"
#include "common/PortOrder.h"
#include "common/SerialPortIdentity.h"
#include "common/Strings.h"
#include "common/UserFileFolders.h"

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

struct FoundPort {
    std::string path;
    PortKind kind;
};

void CollectRealPorts(const std::string& sysRoot, const std::string& devRoot, std::vector<FoundPort>& ports) {
    std::error_code error;
    for (fs::directory_iterator it(sysRoot, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const fs::path device = fs::path(devRoot) / name;
        std::error_code statError;
        if (IsRealSerialTty(it->path()) && fs::exists(device, statError)) {
            ports.push_back({device.string(), KindOfRealTty(it->path())});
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

void CollectVirtualPorts(const std::string& folder, std::vector<FoundPort>& ports) {
    if (!IsPrivateToUs(folder, true)) {
        return;
    }
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string link = it->path().string();
        std::error_code targetError;
        // A dangling link is what a simulator that died leaves behind.
        if (IsPrivateToUs(link, false) && fs::exists(it->path(), targetError)) {
            ports.push_back({link, PortKind::Simulated});
        }
    }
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

// The numbers of the paths (in their order): from the user's number file, where the devices new to
// it get theirs, else from this process's own table. A path this process numbered already asks
// for its number again, so that a number shown once stays while the process runs.
std::vector<int> NumberPaths(const std::vector<std::string>& paths) {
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
    bool shared = false;
    if (!file.empty()) {
        CPortNumberMap map;
        shared = UpdatePortNumberFile(file, map, [&](CPortNumberMap& m) {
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
    std::lock_guard<std::mutex> lock(table.mutex);
    std::vector<std::pair<std::string, int>> byPath;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!shared) {
            numbers[i] = NumberForPathLocked(table, paths[i]);
        }
        byPath.emplace_back(paths[i], numbers[i]);
    }
    CacheNumbersLocked(table, byPath);
    return numbers;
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
    std::vector<FoundPort> found;
    CollectRealPorts(SerialPortSysRoot(), SerialPortDevRoot(), found);
    CollectVirtualPorts(VirtualPortFolder(), found);
    // Sorted paths give a repeatable first numbering for devices seen together.
    std::sort(found.begin(), found.end(), [](const FoundPort& a, const FoundPort& b) { return a.path < b.path; });
    std::vector<std::string> paths;
    for (const FoundPort& port : found) {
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
