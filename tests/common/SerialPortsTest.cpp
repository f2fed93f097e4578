#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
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
        m_listed.clear();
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
            m_listed.push_back(path);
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
    std::vector<std::string> m_listed; // the paths of the last listing, in its order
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

// The window selects the first entry: it should be where a module is likely (a USB adapter, a
// simulated module), not the machine's own UART that usually has nothing on it. The numbers are
// the devices' own whatever the order.
TEST_F(FakePorts, PortsAModuleIsLikelyOnComeFirst) {
    AddTty("ttyS0", "serial8250", "4");
    AddTty("ttyS4", "port", "4");
    const auto uartsAlone = Enumerate();
    AddTty("ttyAMA0", "uart-pl011");
    AddTty("ttyUSB0", "ftdi_sio");
    AddTty("ttyACM0", "cdc_acm");
    const std::string module = AddVirtual("radar-sim");
    const auto ports = Enumerate();
    const auto number = [](const std::string& path) { return SerialPortNumberForPath(path); };
    std::vector<std::string> usb = {Dev("ttyACM0"), Dev("ttyUSB0")};
    std::sort(usb.begin(), usb.end(), [&](const auto& a, const auto& b) { return number(a) < number(b); });
    EXPECT_EQ(m_listed, (std::vector<std::string>{usb[0], usb[1], module, Dev("ttyAMA0"), Dev("ttyS0"),
                                                  Dev("ttyS4")}));
    for (const auto& [n, path] : uartsAlone) {
        EXPECT_EQ(ports.at(n), path) << "a number stays with its device";
    }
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

// A module opened by an alias the port list does not show (/dev/serial/by-id/..., which udev
// points at whichever node the adapter has) is found again under that alias.
TEST_F(UsbAdapters, APortOpenedByAnAliasIsFoundAgainUnderTheAlias) {
    fs::create_directories(m_root / "dev" / "serial" / "by-id");
    const fs::path alias = m_root / "dev" / "serial" / "by-id" / "usb-1a86_USB_Serial_A9F3K2-if00";
    const auto pointAliasAt = [&alias](const std::string& tty) {
        fs::remove(alias);
        fs::create_symlink(fs::path("..") / ".." / tty, alias);
    };
    AddUsb("ttyUSB0", "1-2", m_adapter);
    pointAliasAt("ttyUSB0");
    const std::optional<SerialPortIdentity> lost = ReadSerialPortIdentity(alias.string());
    EXPECT_EQ(lost, m_adapter) << "an alias has its node's identity";

    RemoveUsb("ttyUSB0", "1-2");
    EXPECT_EQ(FindReturnedSerialPort(alias.string(), lost), "") << "unplugged: the alias leads nowhere";

    AddUsb("ttyUSB1", "1-3", {"1a86", "7523", "B0000001"});
    pointAliasAt("ttyUSB1");
    EXPECT_EQ(FindReturnedSerialPort(alias.string(), lost), "") << "the alias now leads to another adapter";

    RemoveUsb("ttyUSB1", "1-3");
    AddUsb("ttyUSB1", "1-3", m_adapter);
    EXPECT_EQ(FindReturnedSerialPort(alias.string(), lost), alias.string()) << "ours, back under a new node";
    EXPECT_EQ(FindReturnedSerialPort(alias.string(), std::nullopt), alias.string()) << "an alias of no known adapter";
    RemoveUsb("ttyUSB1", "1-3");
}

TEST_F(UsbAdapters, AVirtualModuleIsFoundByItsPathAlone) {
    const std::string module = AddVirtual("radar-sim");
    EXPECT_EQ(FindReturnedSerialPort(module, std::nullopt), module);
    fs::remove(module);
    EXPECT_EQ(FindReturnedSerialPort(module, std::nullopt), "");
}

// Every process of the user gives a device the same number, whichever saw it first and in
// whatever order the devices came: the numbers are kept in one file.
class SharedNumbers : public UsbAdapters {
protected:
    void SetUp() override {
        UsbAdapters::SetUp();
        SetSerialPortNumberFile(m_numberFile);
    }
    // Runs list in a child process (its own number table, as another program has) and returns
    // each port's number there.
    std::map<std::string, int> InChild(const std::function<void()>& before = {}) {
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(out[0]);
            if (before) {
                before();
            }
            std::string text;
            for (const auto& [number, path] : EnumerateQuietly()) {
                text += std::to_string(number) + " " + path + "\n";
            }
            _exit(write(out[1], text.data(), text.size()) == ssize_t(text.size()) ? 0 : 1);
        }
        close(out[1]);
        std::string text;
        char block[4096];
        for (ssize_t n; (n = read(out[0], block, sizeof block)) > 0;) {
            text.append(block, std::size_t(n));
        }
        close(out[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::map<std::string, int> numbers;
        std::istringstream lines(text);
        int number = 0;
        std::string path;
        while (lines >> number >> path) {
            numbers[path] = number;
        }
        return numbers;
    }
    // number -> path without gtest's checks (a child process reports by its output alone).
    static std::map<int, std::string> EnumerateQuietly() {
        std::map<int, std::string> ports;
        for (const std::string& path : EnumSerialPortPaths()) {
            ports[SerialPortNumberForPath(path)] = path;
        }
        return ports;
    }
    static std::map<std::string, int> ByPath(const std::map<int, std::string>& ports) {
        std::map<std::string, int> byPath;
        for (const auto& [number, path] : ports) {
            byPath[path] = number;
        }
        return byPath;
    }

    std::string m_numberFile = (m_root / "config" / "port-numbers").string();
};

TEST_F(SharedNumbers, AProcessThatSawTheDevicesInAnotherOrderShowsTheSameNumbers) {
    AddTty("ttyS0", "serial8250", "4");
    Enumerate(); // this process, running before the modules appeared
    const std::string second = AddVirtual("zelk-radar-b");
    // Another program sees the second module before the first is there.
    const std::map<std::string, int> other = InChild();
    const std::string first = AddVirtual("zelk-radar-a");
    const std::map<std::string, int> here = ByPath(Enumerate());
    EXPECT_EQ(here.at(second), other.at(second));
    EXPECT_EQ(here.at(Dev("ttyS0")), other.at(Dev("ttyS0")));
    // And a program started now agrees with both.
    EXPECT_EQ(InChild(), here);
    struct stat info {};
    ASSERT_EQ(stat(m_numberFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the numbers are the user's own";
}

TEST_F(SharedNumbers, ManyProcessesMeetingNewDevicesAtOnceGiveEachOneNumber) {
    constexpr int kProcesses = 6;
    std::vector<std::string> modules;
    for (int i = 0; i < 8; ++i) {
        modules.push_back(AddVirtual("zelk-radar-" + std::to_string(i)));
    }
    std::vector<int> pipes;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(out[0]);
            // Each process asks about the devices in its own order first, then lists them.
            std::string text;
            for (std::size_t i = 0; i < modules.size(); ++i) {
                const std::string& path = modules[(i + std::size_t(p) * 3) % modules.size()];
                text += std::to_string(SerialPortNumberForPath(path)) + " " + path + "\n";
            }
            for (const auto& [number, path] : EnumerateQuietly()) {
                text += std::to_string(number) + " " + path + "\n";
            }
            _exit(write(out[1], text.data(), text.size()) == ssize_t(text.size()) ? 0 : 1);
        }
        close(out[1]);
        pipes.push_back(out[0]);
        children.push_back(child);
    }
    std::map<std::string, std::set<int>> numbersOf;
    for (std::size_t p = 0; p < children.size(); ++p) {
        std::string text;
        char block[4096];
        for (ssize_t n; (n = read(pipes[p], block, sizeof block)) > 0;) {
            text.append(block, std::size_t(n));
        }
        close(pipes[p]);
        int status = 0;
        waitpid(children[p], &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::istringstream lines(text);
        int number = 0;
        std::string path;
        while (lines >> number >> path) {
            numbersOf[path].insert(number);
        }
    }
    ASSERT_EQ(numbersOf.size(), modules.size());
    std::set<int> all;
    for (const auto& [path, numbers] : numbersOf) {
        EXPECT_EQ(numbers.size(), 1u) << path << " got more than one number";
        all.insert(numbers.begin(), numbers.end());
    }
    EXPECT_EQ(all.size(), modules.size()) << "two devices share a number";
}

TEST_F(SharedNumbers, AnAdapterKeepsItsNumberUnderAnotherPathAndAGoneModuleGivesItsBack) {
    AddUsb("ttyUSB0", "1-2", m_adapter);
    const std::string module = AddVirtual("zelk-radar-a");
    const std::map<std::string, int> first = ByPath(Enumerate());
    // Plugged into another socket it comes back as ttyUSB1: the number is the adapter's.
    RemoveUsb("ttyUSB0", "1-2");
    AddUsb("ttyUSB1", "1-3", m_adapter);
    // Two adapters with one serial number (clones) cannot share it: the second goes by path.
    AddUsb("ttyUSB2", "1-4", m_adapter);
    const std::map<std::string, int> moved = ByPath(Enumerate());
    const std::map<std::string, int> other = InChild();
    EXPECT_EQ(other.at(Dev("ttyUSB1")), first.at(Dev("ttyUSB0")));
    EXPECT_NE(other.at(Dev("ttyUSB2")), other.at(Dev("ttyUSB1")));
    EXPECT_EQ(other, moved);
    // The simulator stopped: its link is gone for good and its number free for the next module.
    fs::remove(module);
    const std::map<std::string, int> later = InChild([this] { AddVirtual("zelk-radar-b"); });
    const std::string next = (m_root / "virtual" / "zelk-radar-b").string();
    EXPECT_EQ(later.at(next), first.at(module));
    // In this process too, which showed the number for the gone module: the number now leads to
    // the new one, also when asked before any listing (as the device library asks).
    EXPECT_EQ(SerialPortNumberForPath(next), first.at(module));
    EXPECT_EQ(SerialPortPathForNumber(first.at(module)), "");
    Enumerate();
    EXPECT_EQ(SerialPortPathForNumber(first.at(module)), next);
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
