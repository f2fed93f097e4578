// The serial ports Windows shows: the COM names of the registry's SERIALCOMM map (every serial
// driver enters its ports there), else, where that map is missing, the COM names the object
// manager knows (QueryDosDevice). Each port keeps its own COM number and opens as \\.\COM<n>,
// the form that works above COM9 as well.
#include "SerialPortEnumeration.h"

#include <windows.h>

#include <cwchar>
#include <set>
#include <vector>

#include "WinText_win32.h"
#include "common/SerialPortIdentity.h"

namespace {

// n of "COM<n>" (any letter case), else 0.
int ComNumberOf(const wchar_t* name) {
    if (name == nullptr || _wcsnicmp(name, L"COM", 3) != 0 || name[3] == L'\0') {
        return 0;
    }
    int number = 0;
    for (const wchar_t* c = name + 3; *c != L'\0'; ++c) {
        if (*c < L'0' || *c > L'9' || number > 100000) {
            return 0;
        }
        number = number * 10 + int(*c - L'0');
    }
    return number;
}

void FromSerialCommMap(std::set<int>& numbers) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        wchar_t value[64];
        DWORD nameSize = 256;
        DWORD valueSize = sizeof value - sizeof(wchar_t);
        DWORD type = 0;
        const LONG result = RegEnumValueW(key, index, name, &nameSize, nullptr, &type,
                                          reinterpret_cast<BYTE*>(value), &valueSize);
        if (result == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (result != ERROR_SUCCESS || type != REG_SZ) {
            continue;
        }
        value[valueSize / sizeof(wchar_t)] = L'\0';
        if (const int number = ComNumberOf(value); number > 0) {
            numbers.insert(number);
        }
    }
    RegCloseKey(key);
}

void FromDosDevices(std::set<int>& numbers) {
    std::vector<wchar_t> names(65536);
    DWORD length = 0;
    while ((length = QueryDosDeviceW(nullptr, names.data(), DWORD(names.size()))) == 0 &&
           GetLastError() == ERROR_INSUFFICIENT_BUFFER && names.size() < (1u << 24)) {
        names.resize(names.size() * 2);
    }
    for (const wchar_t* name = names.data(); length > 0 && *name != L'\0'; name += std::wcslen(name) + 1) {
        if (const int number = ComNumberOf(name); number > 0) {
            numbers.insert(number);
        }
    }
}

} // namespace

static std::string SerialPortPathOfComNumber(int number) {
    return "\\\\.\\COM" + std::to_string(number);
}

int SystemNumberOfPath(const std::string& path) {
    const std::string name = path.rfind("\\\\.\\", 0) == 0 ? path.substr(4) : path;
    return ComNumberOf(Utf8ToWin(name).c_str());
}

std::string SystemPortPathOfName(const std::string& name) {
    const int number = SystemNumberOfPath(name);
    return number > 0 ? SerialPortPathOfComNumber(number) : std::string();
}

std::string DefaultVirtualPortFolder() {
    return {}; // the simulator runs on Linux only: no module is published on Windows
}

std::vector<FoundSerialPort> EnumeratePresentSerialPorts() {
    std::set<int> numbers;
    FromSerialCommMap(numbers);
    if (numbers.empty()) {
        FromDosDevices(numbers);
    }
    std::vector<FoundSerialPort> ports;
    for (const int number : numbers) {
        const std::string path = SerialPortPathOfComNumber(number);
        // A USB adapter is where a module is usually wired; Windows does not tell a board's own
        // UART from a card's, so every other port is listed after the adapters.
        ports.push_back({path, ReadSerialPortIdentity(path) ? PortKind::UsbAdapter : PortKind::Other});
    }
    return ports;
}
