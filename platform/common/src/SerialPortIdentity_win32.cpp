// Which USB adapter stands behind a COM port, from SetupAPI: the port's device instance id reads
// USB\VID_1A86&PID_7523\<serial> for an adapter with a serial number (Windows makes up an id with
// '&' in it for one without).
#include "common/SerialPortIdentity.h"

#include <windows.h>
#include <setupapi.h>
#include <initguid.h>
#include <devguid.h>

#include <cwctype>

#include "WinText_win32.h"

namespace {

// "\\.\COM7" or "COM7" -> L"COM7"; "" for anything else.
std::wstring ComName(const std::string& devicePath) {
    std::string name = devicePath;
    if (name.rfind("\\\\.\\", 0) == 0) {
        name = name.substr(4);
    }
    return (name.size() > 3 && (name[0] | 0x20) == 'c' && (name[1] | 0x20) == 'o' && (name[2] | 0x20) == 'm')
               ? Utf8ToWin(name)
               : std::wstring();
}

std::string Lower(std::string text) {
    for (char& c : text) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// USB\VID_xxxx&PID_yyyy\serial -> the identity; nullopt for a device not on USB.
std::optional<SerialPortIdentity> IdentityOfInstance(const std::string& instance) {
    const std::string upper = Lower(instance);
    if (upper.rfind("usb\\vid_", 0) != 0) {
        return std::nullopt;
    }
    const std::size_t pid = upper.find("&pid_");
    const std::size_t tail = upper.find('\\', 8);
    if (pid == std::string::npos || pid < 8 || tail == std::string::npos || tail < pid) {
        return std::nullopt;
    }
    SerialPortIdentity identity;
    identity.vendorId = upper.substr(8, pid - 8);
    identity.productId = upper.substr(pid + 5, std::min<std::size_t>(4, tail - pid - 5));
    const std::string serial = instance.substr(tail + 1);
    // A made-up id (no serial number in the adapter) has '&' in it and changes with the USB socket.
    if (serial.find('&') == std::string::npos) {
        identity.serial = serial;
    }
    return identity;
}

} // namespace

std::optional<SerialPortIdentity> ReadSerialPortIdentity(const std::string& devicePath) {
    const std::wstring wanted = ComName(devicePath);
    if (wanted.empty()) {
        return std::nullopt;
    }
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::optional<SerialPortIdentity> found;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; !found && SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) {
            continue;
        }
        wchar_t portName[64] = {};
        DWORD size = sizeof portName - sizeof(wchar_t);
        DWORD type = 0;
        const bool named = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(portName),
                                            &size) == ERROR_SUCCESS &&
                           type == REG_SZ;
        RegCloseKey(key);
        if (!named || _wcsicmp(portName, wanted.c_str()) != 0) {
            continue;
        }
        wchar_t instance[512] = {};
        if (SetupDiGetDeviceInstanceIdW(set, &device, instance, 511, nullptr)) {
            found = IdentityOfInstance(WinToUtf8(instance));
        }
        break;
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}
