#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "FakeUsbSerial.h"
#include "TempDir.h"
#include "common/SerialPortIdentity.h"
#include "common/SerialPorts.h"
#include "common/Strings.h"

namespace fs = std::filesystem;

namespace {

// A fake /sys/class/tty, /dev and virtual port folder, shaped like the real ones: each tty's
// device/driver is a link into a drivers folder named after the driver.
class FakePorts : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_root / "drivers");
        fs::create_directories(m_root / "dev");
        fs::create_directories(m_root / "virtual");
        SetSerialPortRoots(Sys(), m_root / "dev", m_root / "virtual");
    }
    void TearDown() override { SetSerialPortRoots("", "", ""); }

    std::string Sys() const { return m_root / "sys"; }

    // A tty with an optional driver, an optional "type" file and an optional /dev node.
    void AddTty(const std::string& name, const std::string& driver, const char* type = nullptr,
                bool node = true) {
        const fs::path folder = fs::path(Sys()) / name;
        fs::create_directories(folder);
        if (!driver.empty()) {
            fs::create_directories(m_root / "drivers" / driver);
            fs::create_directories(folder / "device");
            fs::create_directory_symlink(fs::path("../../../drivers") / driver, folder / "device" / "driver");
        }
        if (type != nullptr) {
            std::ofstream(folder / "type") << type << "\n";
        }
        if (node) {
            std::ofstream(m_root / "dev" / name).flush();
        }
    }
    void RemoveTty(const std::string& name) {
        fs::remove_all(fs::path(Sys()) / name);
        fs::remove(m_root / "dev" / name);
    }
    // A published virtual module: a link to its terminal, which may be gone already.
    std::string AddVirtual(const std::string& name, bool targetExists = true) {
        const fs::path target = m_root / ("pts-" + name);
        if (targetExists) {
            std::ofstream(target).flush();
        }
        const fs::path link = m_root / "virtual" / name;
        fs::create_symlink(target, link);
        return link.string();
    }
    std::string Dev(const std::string& name) const { return (m_root / "dev" / name).string(); }

    // Enumerates and checks every name against the number table; returns number -> path.
    std::map<int, std::string> Enumerate() {
        CPtrListCtrl list;
        const int count = EnumSerialPortNameW(&list);
        EXPECT_EQ(count, list.GetCount());
        std::map<int, std::string> ports;
        int previous = 0;
        for (int i = 0; i < list.GetCount(); ++i) {
            const std::string name = WideToUtf8(static_cast<const wchar_t*>(list.GetAt(i)));
            // "COM<n> (<device path>)"; the tool reads the number from the fourth character on.
            const auto open = name.find(" (");
            const bool shaped = name.rfind("COM", 0) == 0 && open != std::string::npos && name.back() == ')';
            EXPECT_TRUE(shaped) << name;
            if (!shaped) {
                continue;
            }
            const int number = std::stoi(name.substr(3));
            EXPECT_EQ(name.substr(3, open - 3), std::to_string(number)) << name;
            const std::string path = name.substr(open + 2, name.size() - open - 3);
            EXPECT_GT(number, previous) << "listed in number order";
            previous = number;
            EXPECT_EQ(SerialPortPathForNumber(number), path);
            EXPECT_EQ(SerialPortNumberForPath(path), number);
            ports[number] = path;
        }
        FreeSerialPortNameA(&list);
        EXPECT_EQ(list.GetCount(), 0);
        return ports;
    }
    static std::vector<std::string> Paths(const std::map<int, std::string>& ports) {
        std::vector<std::string> paths;
        for (const auto& entry : ports) {
            paths.push_back(entry.second);
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    TempDir m_scratch;
    fs::path m_root = m_scratch.Path();
};

} // namespace

TEST_F(FakePorts, ListsRealSerialDevicesAndVirtualModules) {
    AddTty("ttyUSB0", "ftdi_sio");
    AddTty("ttyACM0", "cdc_acm");
    AddTty("ttyS0", "serial8250", "4"); // a detected UART
    AddTty("ttyS1", "serial8250", "0"); // an empty legacy slot
    AddTty("ttyS2", "serial8250");      // no type to read
    AddTty("ttyS3", "port", "0");       // newer kernels: empty slot on the generic driver
    AddTty("ttyS4", "port", "4");
    AddTty("tty0", "");                            // a console, no driver
    AddTty("ttyUSB9", "ftdi_sio", nullptr, false); // no device node
    const std::string module = AddVirtual("radar-sim");
    AddVirtual("radar-dead", false); // left by a simulator that died

    const auto ports = Enumerate();
    EXPECT_EQ(Paths(ports),
              (std::vector<std::string>{Dev("ttyACM0"), Dev("ttyS0"), Dev("ttyS4"), Dev("ttyUSB0"), module}));
    EXPECT_EQ(SerialPortPathForNumber(0), "");
    EXPECT_EQ(SerialPortPathForNumber(100000), "");
}

TEST_F(FakePorts, NumbersStayWithTheirDevice) {
    AddTty("ttyUSB0", "ftdi_sio");
    AddTty("ttyUSB1", "ftdi_sio");
    const auto first = Enumerate();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(Enumerate(), first);

    // Unplugged: no longer listed and its number no longer leads anywhere.
    const int number0 = SerialPortNumberForPath(Dev("ttyUSB0"));
    RemoveTty("ttyUSB0");
    const auto unplugged = Enumerate();
    EXPECT_EQ(unplugged.count(number0), 0u);
    EXPECT_EQ(SerialPortPathForNumber(number0), "");

    // A new device takes a new number; the one plugged back gets its old number.
    AddTty("ttyUSB2", "ftdi_sio");
    AddTty("ttyUSB0", "ftdi_sio");
    const auto again = Enumerate();
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again.at(number0), Dev("ttyUSB0"));
    const int number2 = SerialPortNumberForPath(Dev("ttyUSB2"));
    for (const auto& entry : first) {
        EXPECT_GT(number2, entry.first);
    }
    // A path the device library asks about first is numbered on first sight, once.
    const int fresh = SerialPortNumberForPath("/dev/ttyFresh0");
    EXPECT_GT(fresh, number2);
    EXPECT_EQ(SerialPortNumberForPath("/dev/ttyFresh0"), fresh);
}

// Another account must not be able to slip a port into our list through a shared folder.
TEST_F(FakePorts, IgnoresAVirtualFolderOthersCanWrite) {
    const std::string module = AddVirtual("radar-sim");
    ASSERT_EQ(Paths(Enumerate()), std::vector<std::string>{module});
    chmod((m_root / "virtual").c_str(), 0777);
    EXPECT_TRUE(Enumerate().empty());
    chmod((m_root / "virtual").c_str(), 0700);
    EXPECT_EQ(Paths(Enumerate()), std::vector<std::string>{module});
}

TEST_F(FakePorts, CreatesAPrivateVirtualFolder) {
    const fs::path folder = m_root / "runtime" / "ports";
    fs::create_directories(folder.parent_path());
    SetSerialPortRoots(Sys(), m_root / "dev", folder);
    EXPECT_EQ(VirtualPortFolder(), folder.string());
    ASSERT_EQ(CreateVirtualPortFolder(), 1);
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    chmod(folder.c_str(), 0775);
    ASSERT_EQ(CreateVirtualPortFolder(), 1); // tightened again
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// An adapter pulled and plugged again: its identity comes from the USB device above the tty, and
// the port to reopen is the old path when it is back, else the same adapter under a new path.
class UsbAdapters : public FakePorts {
protected:
    void AddUsb(const std::string& tty, const std::string& usbPort, const SerialPortIdentity& identity) {
        fake_sysfs::AddUsbTty(Sys(), m_root / "devices", tty, usbPort, identity);
        std::ofstream(m_root / "dev" / tty).flush();
    }
    void RemoveUsb(const std::string& tty, const std::string& usbPort) {
        fake_sysfs::RemoveUsbTty(Sys(), m_root / "devices", tty, usbPort);
        fs::remove(m_root / "dev" / tty);
    }

    const SerialPortIdentity m_adapter{"1a86", "7523", "A9F3K2"};
};

TEST_F(UsbAdapters, IdentityIsReadFromTheUsbDeviceAboveTheTty) {
    AddUsb("ttyUSB0", "1-2", m_adapter);
    AddUsb("ttyUSB1", "1-3", {"0403", "6001", ""});
    AddTty("ttyS0", "serial8250", "4");
    const std::string module = AddVirtual("ttyUSB0"); // a simulator's link named like the adapter
    Enumerate();

    EXPECT_EQ(ReadSerialPortIdentity(Dev("ttyUSB0")), m_adapter);
    EXPECT_EQ(ReadSerialPortIdentity(Dev("ttyUSB1")), (SerialPortIdentity{"0403", "6001", ""}));
    EXPECT_EQ(ReadSerialPortIdentity(Dev("ttyS0")), std::nullopt) << "a built-in UART is not on USB";
    EXPECT_EQ(ReadSerialPortIdentity(Dev("ttyUSB7")), std::nullopt) << "not in sysfs";
    EXPECT_EQ(ReadSerialPortIdentity(module), std::nullopt) << "a link outside /dev is no tty";
    EXPECT_EQ(ReadSerialPortIdentity(""), std::nullopt);
}

TEST_F(UsbAdapters, TheReturnedPortIsTheOldPathOrTheSameAdapterElsewhere) {
    const SerialPortIdentity sameMakeOtherSerial{"1a86", "7523", "B0000001"};
    const SerialPortIdentity noSerial{"1a86", "7523", ""};
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, SerialPortIdentity>> present; // tty, identity after the plug
        SerialPortIdentity lost;                                         // identity of the lost ttyUSB0
        const char* expected;                                            // tty, or "" for none
    };
    const Case cases[] = {
        {"nothing plugged yet", {}, m_adapter, ""},
        {"back under its old path", {{"ttyUSB0", m_adapter}}, m_adapter, "ttyUSB0"},
        {"the old path wins over a match elsewhere",
         {{"ttyUSB0", m_adapter}, {"ttyUSB1", m_adapter}},
         m_adapter,
         "ttyUSB0"},
        {"the same adapter under a new path", {{"ttyUSB1", m_adapter}}, m_adapter, "ttyUSB1"},
        {"another adapter of the same make", {{"ttyUSB1", sameMakeOtherSerial}}, m_adapter, ""},
        {"another adapter took the old path", {{"ttyUSB0", sameMakeOtherSerial}}, m_adapter, ""},
        {"another adapter on the old path, ours elsewhere",
         {{"ttyUSB0", sameMakeOtherSerial}, {"ttyUSB1", m_adapter}},
         m_adapter,
         "ttyUSB1"},
        {"an adapter without serial number under a new path", {{"ttyUSB1", noSerial}}, noSerial, ""},
        {"an adapter without serial number under its old path", {{"ttyUSB0", noSerial}}, noSerial, "ttyUSB0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int usbPort = 2;
        for (const auto& [tty, identity] : c.present) {
            AddUsb(tty, "1-" + std::to_string(usbPort++), identity);
        }
        const std::string expected = *c.expected ? Dev(c.expected) : "";
        EXPECT_EQ(FindReturnedSerialPort(Dev("ttyUSB0"), c.lost), expected);
        // The port number table knows what was found, so the device library can open it.
        if (!expected.empty()) {
            EXPECT_EQ(SerialPortPathForNumber(SerialPortNumberForPath(expected)), expected);
        }
        usbPort = 2;
        for (const auto& entry : c.present) {
            RemoveUsb(entry.first, "1-" + std::to_string(usbPort++));
        }
    }
}

TEST_F(UsbAdapters, AVirtualModuleIsFoundByItsPathAlone) {
    const std::string module = AddVirtual("radar-sim");
    EXPECT_EQ(FindReturnedSerialPort(module, std::nullopt), module);
    fs::remove(module);
    EXPECT_EQ(FindReturnedSerialPort(module, std::nullopt), "");
}

TEST(VirtualPortFolder, RuntimeFolderOrTmp) {
    SetSerialPortRoots("", "", "");
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedValue = saved == nullptr ? "" : saved;
    TempDir runtime;
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    EXPECT_EQ(VirtualPortFolder(), runtime / "zelk-virtual-ports");
    setenv("XDG_RUNTIME_DIR", (runtime / "missing").c_str(), 1);
    EXPECT_EQ(VirtualPortFolder(), "/tmp/zelk-virtual-ports-" + std::to_string(getuid()));
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(VirtualPortFolder(), "/tmp/zelk-virtual-ports-" + std::to_string(getuid()));
    if (saved != nullptr) {
        setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    }
}

TEST(SerialPorts, NullListIsRefused) {
    EXPECT_EQ(EnumSerialPortNameW(nullptr), 0);
    FreeSerialPortNameA(nullptr);
}
