#include "explorer/World.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <stop_token>
#include <thread>

#include "ParamLine.h"
#include "common/SerialPorts.h"
#include "device/RadarProtocol.h"
#include "params/ParamMessages.h"
#include "params/ParamSequences.h"
#include "params/RadarParam.h"
#include "session/RadarConnection.h"
#include "session/RecordingDecoder.h"
#include "simulator/RadarSimulator.h"
#include "tuning/TruthMarks.h"

namespace zelk::explore {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kLinkRate = 256000;
constexpr int kReportPeriodMs = 20;
// Frames the simulated modules send, each one different, so that a recording's place in what a
// module sent is unambiguous (60000 frames: 20 minutes at the explorer's pace).
constexpr int kDistinctFrames = 60000;

// ---- /proc/self

std::vector<std::string> DirectoryEntries(const char* path) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path)) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') {
                names.emplace_back(entry->d_name);
            }
        }
        ::closedir(dir);
    }
    return names;
}

int ThreadCount() { return int(DirectoryEntries("/proc/self/task").size()); }
int DescriptorCount() { return int(DirectoryEntries("/proc/self/fd").size()); }

int ThreadsNamed(const std::string& name) {
    int count = 0;
    for (const std::string& task : DirectoryEntries("/proc/self/task")) {
        std::ifstream comm("/proc/self/task/" + task + "/comm");
        std::string text;
        std::getline(comm, text);
        count += text == name ? 1 : 0;
    }
    return count;
}

int DescriptorsTo(const std::string& target) {
    int count = 0;
    for (const std::string& fd : DirectoryEntries("/proc/self/fd")) {
        std::error_code error;
        const fs::path link = fs::read_symlink("/proc/self/fd/" + fd, error);
        count += !error && link == target ? 1 : 0;
    }
    return count;
}

std::string DescribeThreadsAndFds() {
    std::ostringstream out;
    out << "threads:";
    for (const std::string& task : DirectoryEntries("/proc/self/task")) {
        std::ifstream comm("/proc/self/task/" + task + "/comm");
        std::string text;
        std::getline(comm, text);
        out << " " << text;
    }
    out << "; descriptors:";
    for (const std::string& fd : DirectoryEntries("/proc/self/fd")) {
        std::error_code error;
        out << " " << fd << "->" << fs::read_symlink("/proc/self/fd/" + fd, error).string();
    }
    return out.str();
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Hex(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && i < count; ++i) {
        char word[4];
        std::snprintf(word, sizeof word, "%02X ", bytes[i]);
        text += word;
    }
    return text + (bytes.size() > count ? "..." : "");
}

// The recording without the module's command answers in it: an answer that came after its
// command gave up waiting (a loaded machine) is received, and so recorded, between reports.
std::vector<std::uint8_t> WithoutAnswerFrames(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> reports;
    reports.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (i + 10 <= bytes.size() && std::equal(std::begin(proto::kHeader), std::end(proto::kHeader), bytes.begin() + long(i))) {
            const std::size_t length = std::size_t(bytes[i + 4]) | std::size_t(bytes[i + 5]) << 8;
            if (i + 10 + length <= bytes.size()) {
                i += 10 + length;
                continue;
            }
        }
        reports.push_back(bytes[i]);
        ++i;
    }
    return reports;
}

// A scratch folder, removed with everything in it (made writable first: the explorer makes its
// log folder read-only at times).
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "zelk-explore-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a scratch folder");
        }
        m_path = pattern;
    }
    ~ScratchFolder() {
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(m_path, error)) {
            if (entry.is_directory(error)) {
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
            }
        }
        fs::remove_all(m_path, error);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// ---- the simulated modules

// One power-on of a module: a new simulator, on the module's published name.
struct Instance {
    std::unique_ptr<zelk::sim::RadarSimulator> sim;
    std::string ptyPath;
    int ownDescriptors = 0;                // descriptors to its terminal before any link opened it
    std::atomic<bool> unpluggedByUs{false}; // the explorer pulled its plug (a vanish step)
    bool rateChanged = false;              // it ran at another line rate: what the link got is not what it sent
    bool commandFaults = false;            // a command of it was lost or answered short at some time
};

// What the link of one module told, kept for the checks (the link's threads write, the
// explorer's thread reads; everything under the lock).
struct Told {
    struct Change {
        LinkChange change;
        Clock::time_point when;
    };
    std::vector<Change> changes;
    std::uint64_t frames = 0;
    std::uint64_t recordingFailures = 0;
    std::set<std::string> failedRecordings;
    // Recordings the link's runs created, with the power-on of the module they were made from.
    std::vector<std::pair<std::string, int>> recordings;
    // Runs that ended by a loss: their recording and the bytes their reader received.
    std::vector<std::pair<std::string, std::uint64_t>> lostRuns;
    std::vector<std::string> violations; // true-messages, found as the change came
};

class CWorld;

class CLinkWatcher final : public IRadarConnectionObserver {
public:
    CLinkWatcher(CWorld& world, int module) : m_world(world), m_module(module) {}
    void SetLink(CRadarConnection* link) { m_link = link; }
    void DropNextChange() { m_dropNextChange = true; }
    // The state of the newest change told (not connected before any).
    LinkState ToldState() {
        std::lock_guard lock(mutex);
        return told.changes.empty() ? LinkState::NotConnected : told.changes.back().change.to;
    }
    void Mute(bool mute) { m_muteRecordingFailures = mute; }

    void OnLinkStateChanged(const LinkChange& change) override;
    void OnFrameAccepted(std::uint8_t, std::uint16_t, std::span<const std::int32_t>) override {
        std::lock_guard lock(mutex);
        ++told.frames;
        changed.notify_all();
    }
    void OnRecordingFailed(bool, int, const std::string&) override {
        if (m_muteRecordingFailures) {
            return;
        }
        const std::string path = m_link != nullptr ? m_link->RecordingPath() : std::string();
        std::lock_guard lock(mutex);
        ++told.recordingFailures;
        told.failedRecordings.insert(path);
        changed.notify_all();
    }
    void RecordingCreated(const std::string& path, int instance) {
        std::lock_guard lock(mutex);
        told.recordings.emplace_back(path, instance);
    }

    std::mutex mutex;
    std::condition_variable changed;
    Told told;

private:
    CWorld& m_world;
    int m_module;
    CRadarConnection* m_link = nullptr;
    std::atomic<bool> m_muteRecordingFailures{false};
    std::atomic<bool> m_dropNextChange{false};
};

// A rate search posted to a link, as the window's menu posts it: its result comes from the link's
// owner thread (under the lock), what the module was then from the explorer's thread.
struct RateSearch {
    std::mutex mutex;
    bool done = false;
    RateSearchResult result;
    std::stop_source stop;
    int generation = 0;          // the module's generation when it was posted (see Module)
    int rate = 0;                // the rate the module ran at then
    bool versionFaulted = false; // its version query lost or cut short then
    int instance = -1;           // its power-on then
    Clock::time_point posted;
};

struct Module {
    int index = 0;
    std::string linkName;
    std::string publishedPath; // the USB adapter's node the module is on now (see PlugUsb)
    int usbNode = 0;           // ttyUSB<usbNode>: another one after a move
    std::vector<std::unique_ptr<Instance>> instances; // every power-on; the newest is current
    std::atomic<int> linkInstance{-1};                // the power-on the link was last opened on
    std::set<std::uint16_t> faultedCommands;
    bool lineFaulty = false; // a reply fault or another rate is in force
    Clock::time_point dirtyUntil{};  // when the newest reply fault or rate change ended
    Clock::time_point commandsFrom{}; // when the link's newest open or start commands began
    std::atomic<std::int64_t> reconnectingFrom{0};
    bool userDisconnected = false;
    bool awaitingStart = false; // connected to a module found in command mode
    int rate = kLinkRate;       // the line rate the module runs at
    int generation = 0;         // counts the module's and the machine's steps made on it
    std::shared_ptr<RateSearch> search; // the rate search under way or not looked at yet
    std::set<std::string> paths; // every node it was on (under the world's instance lock)
    std::unique_ptr<CLinkWatcher> watcher;
    std::unique_ptr<CRadarConnection> link;
};

// The parameter window's side of a sequence, without a window: its owner stops detection through
// the link, its boxes hold the defaults (or, for an invalid write, a box that holds no number).
class CParamWindow final : public IToolDlgInterface, public IParamSequenceUi {
public:
    CParamWindow(CRadarConnection& link, bool invalid) : m_link(link), m_invalid(invalid) {}
    void SetDefaultParameter() override {}
    void StopDetection() override { m_link.StopDetection(); }
    void ShowMessage(std::uint32_t id, bool) override { messages.push_back(id); }
    void ShowParam() override {}
    void ShowNotFiniteField(float RadarParam::*) override {}
    bool ReadEditValues(RadarParam& out) override {
        if (m_invalid) {
            return false;
        }
        SetDefaultRadarParam(out);
        return true;
    }
    IToolDlgInterface* GetOwner() override { return this; }
    std::vector<std::uint32_t> messages;

private:
    CRadarConnection& m_link;
    bool m_invalid;
};

std::int64_t Ticks(Clock::time_point t) { return t.time_since_epoch().count(); }

class CWorld {
public:
    explicit CWorld(const WorldOptions& options) : m_options(options) {
        m_ports = m_scratch.Path() / "ports";
        m_disk = m_scratch.Path() / "disk";
        m_logFolder = (m_disk / "Log").string();
        fs::create_directories(m_ports);
        fs::permissions(m_ports, fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(m_disk);
        // A disk of its own for the log folder, small enough to fill, where the run has a mount
        // namespace of its own (the mount ends with the run, whatever happens to it).
        m_diskMounted = options.ownMounts &&
                        ::mount("zelk-explore", m_disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m,mode=0700") == 0;
        fs::create_directories(m_logFolder);
        m_sys = m_scratch.Path() / "sys";
        m_dev = m_scratch.Path() / "dev";
        m_devices = m_scratch.Path() / "devices";
        fs::create_directories(m_sys);
        fs::create_directories(m_dev);
        SetSerialPortRoots(m_sys.string(), m_dev.string(), m_ports.string());
        for (int i = 0; i < options.modules; ++i) {
            auto module = std::make_unique<Module>();
            module->index = i;
            module->linkName = "zelk-radar-explore-" + std::to_string(::getpid()) + "-" + std::to_string(i);
            module->watcher = std::make_unique<CLinkWatcher>(*this, i);
            module->watcher->Mute(options.injection == Injection::MuteRecordingFailures);
            NewLink(*module);
            m_modules.push_back(std::move(module));
            PowerOn(*m_modules.back());
        }
    }
    ~CWorld() {
        TearDown();
        if (m_diskMounted) {
            ::umount2(m_disk.c_str(), MNT_DETACH);
        }
    }

    void TearDown() {
        for (auto& module : m_modules) {
            if (module->link) {
                module->link->DestroyDevice();
                module->link.reset();
            }
        }
        for (auto& module : m_modules) {
            for (auto& instance : module->instances) {
                instance->sim->Stop();
            }
        }
        m_modules.clear();
        SetSerialPortRoots("", "", "");
    }

    // The tool's start: a link for the module, watching.
    static void NewLink(Module& module) {
        RadarConnectionSettings settings;
        settings.writeLogLines = false;
        module.link = std::make_unique<CRadarConnection>(module.watcher.get(), settings);
        module.watcher->SetLink(module.link.get());
        module.link->CreateDevice();
        module.userDisconnected = false;
    }

    Module& ModuleAt(int index) { return *m_modules[std::size_t(index)]; }
    int ModuleCount() const { return int(m_modules.size()); }
    const std::string& LogFolder() const { return m_logFolder; }

    Instance& Current(Module& module) { return *module.instances.back(); }
    int CurrentIndex(Module& module) {
        std::lock_guard lock(m_instances);
        return int(module.instances.size()) - 1;
    }
    bool InstanceUnplugged(Module& module, int instance) {
        std::lock_guard lock(m_instances);
        return instance >= 0 && instance < int(module.instances.size()) &&
               module.instances[std::size_t(instance)]->unpluggedByUs.load();
    }

    // A module's new power-on on its published name.
    void PowerOn(Module& module) {
        zelk::sim::SimulatorConfig config;
        config.folder = m_ports.string();
        config.linkName = module.linkName;
        config.periodMs = kReportPeriodMs;
        config.version = "Drelo7-Pem4 explorer " + std::to_string(module.index);
        auto instance = std::make_unique<Instance>();
        instance->sim = std::make_unique<zelk::sim::RadarSimulator>(config);
        std::vector<zelk::sim::ReportFrame> frames;
        frames.reserve(kDistinctFrames);
        for (int i = 0; i < kDistinctFrames; ++i) {
            frames.push_back({std::uint8_t(i % 3), std::uint16_t(i)});
        }
        instance->sim->UseFixedFrames(std::move(frames), false);
        std::string error;
        if (!instance->sim->Start(&error)) {
            throw std::runtime_error("the simulated module does not start: " + error);
        }
        instance->ptyPath = instance->sim->PtyPath();
        instance->ownDescriptors = DescriptorsTo(instance->ptyPath);
        PlugUsb(module, instance->ptyPath);
        module.faultedCommands.clear();
        module.lineFaulty = false;
        module.rate = kLinkRate;
        std::lock_guard lock(m_instances);
        module.instances.push_back(std::move(instance));
    }

    // Every module sits behind a USB serial adapter of its own (vendor, product and a serial
    // number in the fake sysfs of the port list's roots), whose node leads to the module's
    // terminal: a module that comes back under another node is found by that identity.
    void PlugUsb(Module& module, const std::string& ptyPath) {
        if (module.usbNode == 0) {
            module.usbNode = 10 * module.index + 1;
        }
        const std::string tty = "ttyUSB" + std::to_string(module.usbNode);
        const std::string usbPort = "1-" + std::to_string(module.usbNode);
        const fs::path device = m_devices / "usb1" / usbPort;
        const fs::path port = device / (usbPort + ":1.0") / tty;
        const fs::path driver = m_devices / "drivers" / "ch341-uart";
        std::error_code error;
        fs::create_directories(port, error);
        fs::create_directories(driver, error);
        fs::create_directory_symlink(driver, port / "driver", error);
        std::ofstream(device / "idVendor") << "1a86\n";
        std::ofstream(device / "idProduct") << "7523\n";
        std::ofstream(device / "serial") << "EXPLORE" << module.index << "\n";
        fs::create_directories(m_sys / tty, error);
        fs::create_directory_symlink(port, m_sys / tty / "device", error);
        fs::remove(m_dev / tty, error);
        fs::create_symlink(ptyPath, m_dev / tty, error);
        std::lock_guard lock(m_instances);
        module.publishedPath = (m_dev / tty).string();
        module.paths.insert(module.publishedPath);
    }
    // The adapter unplugged: its node and its sysfs entries go.
    void UnplugUsb(Module& module) {
        const std::string tty = "ttyUSB" + std::to_string(module.usbNode);
        std::error_code error;
        fs::remove(m_dev / tty, error);
        fs::remove_all(m_sys / tty, error);
        fs::remove_all(m_devices / "usb1" / ("1-" + std::to_string(module.usbNode)), error);
    }
    // Whether path is a node the module was ever on (any thread).
    bool WasOn(Module& module, const std::string& path) {
        std::lock_guard lock(m_instances);
        return module.paths.count(path) != 0;
    }

    bool LogFolderWritable() const {
        std::error_code error;
        return fs::is_directory(m_logFolder, error) && ::access(m_logFolder.c_str(), W_OK) == 0;
    }
    // A read-only log folder. Where that does not stop this user (root), the folder steps aside
    // for a file of its name, in which nobody can create a recording either.
    void SetLogFolderReadOnly(bool readOnly) {
        std::error_code error;
        if (!readOnly && m_logFolderAside) {
            fs::remove(m_logFolder, error);
            fs::rename(m_logFolder + ".aside", m_logFolder, error);
            m_logFolderAside = false;
            if (m_diskFull) {
                FillDisk(); // the file that stood for the folder freed its page
            }
        }
        fs::permissions(m_logFolder, readOnly ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_all,
                        fs::perm_options::replace, error);
        if (readOnly && !m_logFolderAside && LogFolderWritable()) {
            fs::rename(m_logFolder, m_logFolder + ".aside", error);
            std::ofstream(m_logFolder) << "not a folder\n";
            m_logFolderAside = true;
        }
    }
    // The log folder's disk full (every page taken by a file of its own) or with room again.
    // False where the folder has no disk of its own (nothing changes then).
    bool SetDiskFull(bool full) {
        if (!m_diskMounted) {
            return false;
        }
        const std::string filler = (m_disk / "filler").string();
        if (!full) {
            ::unlink(filler.c_str());
            m_diskFull = false;
            return true;
        }
        if (!FillDisk()) {
            return false;
        }
        m_diskFull = true;
        return true;
    }
    // Takes every page of the log folder's disk that is free now with the filler.
    bool FillDisk() {
        const std::string filler = (m_disk / "filler").string();
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) {
            return false;
        }
        static const std::vector<char> chunk(64 * 1024, 'F');
        std::size_t size = chunk.size();
        while (size > 0) {
            // A short write takes the last pages; the next one finds none left.
            const ssize_t written = ::write(fd, chunk.data(), size);
            if (written < 0) {
                break;
            }
            size = std::size_t(written) < size ? size - std::size_t(written) : chunk.size();
        }
        ::close(fd);
        return true;
    }
    bool DiskFull() const { return m_diskFull; }
    // Where a recording made in the log folder is now.
    std::string RecordingNow(const std::string& path) const {
        std::error_code error;
        if (m_logFolderAside && fs::path(path).parent_path() == fs::path(m_logFolder)) {
            return m_logFolder + ".aside/" + fs::path(path).filename().string();
        }
        return path;
    }

    AcquisitionRunSettings RunSettings(Module& module) {
        AcquisitionRunSettings settings;
        settings.recordingFolder = m_logFolder;
        settings.writeLogLines = false;
        CLinkWatcher* watcher = module.watcher.get();
        Module* owner = &module;
        settings.recordingCreated = [this, watcher, owner](const std::string& path) {
            watcher->RecordingCreated(path, owner->linkInstance.load());
        };
        return settings;
    }

    int m_leaked = -1; // the injected leak: never closed

private:
    WorldOptions m_options;
    ScratchFolder m_scratch;
    fs::path m_ports;
    std::string m_logFolder;
    bool m_logFolderAside = false;
    fs::path m_sys, m_dev, m_devices; // the port list's roots and the fake sysfs's devices
    fs::path m_disk;           // the log folder's disk: a small tmpfs where the run may mount one
    bool m_diskMounted = false;
    bool m_diskFull = false;
    std::mutex m_instances; // the instance lists, which observers read from the links' threads
    std::vector<std::unique_ptr<Module>> m_modules;
};

void CLinkWatcher::OnLinkStateChanged(const LinkChange& change) {
    if (m_dropNextChange.exchange(false)) {
        return;
    }
    Module& module = m_world.ModuleAt(m_module);
    std::string violation;
    if (change.to == LinkState::Reconnecting) {
        module.linkInstance = m_world.CurrentIndex(module);
        module.reconnectingFrom = Ticks(Clock::now());
    }
    if (change.cause == LinkCause::DeviceLost) {
        const int instance = module.linkInstance.load();
        if (!m_world.WasOn(module, change.portPath)) {
            violation = "the loss names " + change.portPath + ", a node the module was never on";
        } else if (!m_world.InstanceUnplugged(module, instance)) {
            violation = "\"" + change.portLabel + " was lost: " + change.reason +
                        "\" while the module on it was plugged in (" + LinkStateName(change.from) + " -> " +
                        LinkStateName(change.to) + ")";
        }
    }
    std::pair<std::string, std::uint64_t> lostRun;
    const bool endedRun = change.cause == LinkCause::DeviceLost && change.runWasActive && m_link != nullptr;
    if (endedRun) {
        lostRun = {m_link->RecordingPath(), m_link->Run().GetLineFigures().bytesReceived};
    }
    std::lock_guard lock(mutex);
    told.changes.push_back({change, Clock::now()});
    if (!violation.empty()) {
        told.violations.push_back(violation);
    }
    if (endedRun && !lostRun.first.empty()) {
        told.lostRuns.push_back(lostRun);
    }
    changed.notify_all();
}

// ---- the run of a schedule

class CScheduleRun {
public:
    CScheduleRun(CWorld& world, const WorldOptions& options) : m_world(world), m_options(options) {}

    Verdict Run(const std::vector<Step>& steps) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (m_options.onStep) {
                m_options.onStep(int(i));
            }
            Make(steps[i]);
            if (!m_failure.empty()) {
                return Fail(int(i));
            }
            Inject();
            Check();
            if (!m_failure.empty()) {
                return Fail(int(i));
            }
        }
        // The end: every search over, every run stopped and checked once more.
        for (int m = 0; m < m_world.ModuleCount() && m_failure.empty(); ++m) {
            Module& module = m_world.ModuleAt(m);
            const Clock::time_point limit = Clock::now() + 21s;
            while (SearchUnderWay(module) && Clock::now() < limit) {
                std::this_thread::sleep_for(20ms);
            }
            CheckRateSearch(module, true);
        }
        for (int m = 0; m < m_world.ModuleCount(); ++m) {
            Module& module = m_world.ModuleAt(m);
            if (module.link->State() == LinkState::Running) {
                StopAndCheck(module);
            }
        }
        CheckRecordingsAgainstWhatWasSent();
        for (int m = 0; m < m_world.ModuleCount() && m_options.log; ++m) {
            Module& module = m_world.ModuleAt(m);
            for (std::size_t i = 0; i < module.instances.size(); ++i) {
                std::string line = "module " + std::to_string(m) + ", power-on " + std::to_string(i + 1) + ", commands:";
                for (const std::uint16_t command : module.instances[i]->sim->ReceivedCommands()) {
                    char word[8];
                    std::snprintf(word, sizeof word, " %04X", command);
                    line += word;
                }
                Log(line);
            }
        }
        if (m_failure.empty()) {
            Check();
        }
        if (!m_failure.empty()) {
            return Fail(int(steps.size()));
        }
        return {};
    }

private:
    Verdict Fail(int step) {
        Verdict verdict;
        verdict.ok = false;
        verdict.step = step;
        verdict.invariant = m_invariant;
        verdict.detail = m_failure;
        return verdict;
    }
    void Broke(const char* invariant, const std::string& detail) {
        if (m_failure.empty()) {
            m_invariant = invariant;
            m_failure = detail;
        }
    }
    void Log(const std::string& line) {
        if (m_options.log) {
            m_options.log(line);
        }
    }

    void Make(const Step& step) {
        if (step.module >= m_world.ModuleCount()) {
            return; // a case for more modules than this run has
        }
        Module& module = m_world.ModuleAt(step.module);
        CRadarConnection& link = *module.link;
        Instance& current = m_world.Current(module);
        const LinkState state = link.State();
        Log(FormatStep(step) + " (the link " + LinkStateName(state) + ")");
        if (step.kind >= StepKind::Vanish && step.kind <= StepKind::Baud) {
            ++module.generation; // what the module does changes: a search under way may find otherwise
        }
        switch (step.kind) {
        case StepKind::Connect:
            // The connect button is a Disconnect button while the link is anything but not connected.
            if (state == LinkState::NotConnected) {
                if (current.sim->InCommandMode() || current.sim->IsReporting()) {
                    // Left so by a command lost before (or sent at another rate): a connect sends
                    // only the version query, so the module stays in command mode or reporting
                    // until the next start commands.
                    module.dirtyUntil = Clock::now() + 24h;
                    module.awaitingStart = true;
                }
                module.commandsFrom = Clock::now();
                module.linkInstance = m_world.CurrentIndex(module);
                module.userDisconnected = false;
                const bool opened = link.OpenPath(module.publishedPath, kLinkRate);
                if (opened) {
                    link.ReadVersion();
                }
                Log(std::string("connect: ") + (opened ? "open" : "not open"));
            }
            break;
        case StepKind::Disconnect:
            if (state != LinkState::NotConnected) {
                const bool wasRunning = state == LinkState::Running;
                const std::string recording = link.RecordingPath();
                // The window's Disconnect goes ahead of a rate search under way (its close is
                // posted first); a stop of its own would wait for the search's end.
                if (wasRunning || !SearchUnderWay(module)) {
                    link.StopDetection();
                } else {
                    Log("disconnect: during a rate search");
                }
                link.Close();
                module.userDisconnected = true;
                if (wasRunning) {
                    CheckRecordingSize(module, recording);
                }
                if (link.State() != LinkState::NotConnected) {
                    Broke(kDisconnectHolds, std::string("after Disconnect the link is ") +
                                                LinkStateName(link.State()));
                }
            }
            break;
        case StepKind::Start:
            if (state == LinkState::Connected) {
                const bool readOnly = !m_world.LogFolderWritable() || m_world.DiskFull();
                std::uint64_t failuresBefore = 0;
                {
                    std::lock_guard lock(module.watcher->mutex);
                    failuresBefore = module.watcher->told.recordingFailures;
                }
                if (module.awaitingStart) {
                    module.dirtyUntil = Clock::now();
                    module.awaitingStart = false;
                }
                module.commandsFrom = Clock::now() + 1ns;
                const bool began = link.StartRun(m_world.RunSettings(module));
                Log(std::string("start: ") + (began ? "running" : "no run"));
                if (began && readOnly && link.State() == LinkState::Running) {
                    std::unique_lock lock(module.watcher->mutex);
                    const auto toldSince = [&] { return module.watcher->told.recordingFailures > failuresBefore; };
                    bool told = module.watcher->changed.wait_for(lock, 1s, toldSince);
                    // On a full disk the recording's file is still made: only a write of received
                    // bytes fails. A run that has received nothing yet (a silent module, another
                    // line rate) has nothing it could not write; one whose bytes came late in that
                    // second gets another second from then.
                    const bool fullOnly = m_world.LogFolderWritable();
                    const std::uint64_t received = link.Run().GetLineFigures().bytesReceived;
                    if (!told && fullOnly && received > 0) {
                        told = module.watcher->changed.wait_for(lock, 1s, toldSince);
                    }
                    if (!told && !(fullOnly && received == 0)) {
                        Broke(kToldAtOnce, "a run began with the log folder read-only or its disk full and "
                                           "nobody was told within 1 s that it records nothing");
                    }
                }
            }
            break;
        case StepKind::Stop:
            if (state == LinkState::Running) {
                StopAndCheck(module);
            }
            break;
        case StepKind::Read:
        case StepKind::Write:
        case StepKind::Restore: {
            // The parameter window stays open across a loss: its buttons may be pressed at any time
            // after a first connect.
            if (module.linkInstance.load() < 0) {
                break;
            }
            const bool wasRunning = state == LinkState::Running;
            const std::string recording = link.RecordingPath();
            const int powerOn = m_world.CurrentIndex(module);
            const std::size_t commandsBefore = current.sim->ReceivedCommands().size();
            // A rate search under way goes on first (the sequence's calls wait for it) and asks
            // for the version meanwhile: those queries are not the sequence's.
            const bool searching = SearchUnderWay(module);
            RadarParam record{};
            SetDefaultRadarParam(record);
            CParamWindow window(link, step.kind == StepKind::Write && step.value != 0);
            const std::unique_ptr<IParamDevice> line = BeginParamSequence(link);
            const bool gotLine = line->IsConnected();
            CParamSequences sequences(*line, window, record);
            const bool done = step.kind == StepKind::Read    ? sequences.ReadParam()
                              : step.kind == StepKind::Write ? sequences.WriteParam()
                                                             : sequences.RestoreDefault();
            Log(std::string(StepKindName(step.kind)) + ": " + (done ? "done" : "not done"));
            // A module that answers every command lets a sequence fail only before it sends
            // anything (not connected, a box without a number): a failure after commands went out
            // is a half-sent sequence, mixed with or cut by another. A sequence that got no line
            // (the link not connected, or waiting for or reconnecting a lost port) sends nothing;
            // what the module received meanwhile is the link's own (a reconnection's commands).
            const std::vector<std::uint16_t> received = current.sim->ReceivedCommands();
            const std::size_t sent = std::size_t(std::count_if(
                received.begin() + long(std::min(commandsBefore, received.size())), received.end(),
                [searching](std::uint16_t command) { return !(searching && command == proto::CmdReadVersion); }));
            if (!done && gotLine && sent > 0 && !current.commandFaults && !current.unpluggedByUs &&
                m_world.CurrentIndex(module) == powerOn) {
                Broke(kOneSequence, std::string("the parameter window's ") + StepKindName(step.kind) +
                                        ", pressed while the link was " + LinkStateName(state) + ", failed after " +
                                        std::to_string(sent) + " commands went to a module that answers every command");
            }
            if (wasRunning && link.State() == LinkState::Connected) {
                CheckRecordingSize(module, recording);
            }
            break;
        }
        case StepKind::Vanish:
            if (!current.unpluggedByUs) {
                current.unpluggedByUs = true;
                current.sim->VanishPort();
                m_world.UnplugUsb(module);
            }
            break;
        case StepKind::Return:
        case StepKind::Move:
            if (current.unpluggedByUs) {
                current.sim->Stop();
                if (step.kind == StepKind::Move) {
                    module.usbNode += 1; // the same adapter in another socket: another node
                }
                m_world.PowerOn(module);
            }
            break;
        case StepKind::Silent:
        case StepKind::Short:
            current.sim->SetReplyFault(std::uint16_t(step.value), step.kind == StepKind::Silent
                                                                      ? zelk::sim::ReplyFault::Silent
                                                                      : zelk::sim::ReplyFault::Short);
            module.faultedCommands.insert(std::uint16_t(step.value));
            current.commandFaults = true;
            module.lineFaulty = true;
            break;
        case StepKind::Heal:
            for (const std::uint16_t command : module.faultedCommands) {
                current.sim->SetReplyFault(command, zelk::sim::ReplyFault::None);
            }
            current.sim->SetLineFaults({});
            if (module.lineFaulty) {
                current.sim->SetBaudRate(kLinkRate);
                module.dirtyUntil = Clock::now();
            }
            module.rate = kLinkRate;
            module.faultedCommands.clear();
            module.lineFaulty = false;
            break;
        case StepKind::Noise:
        case StepKind::Split:
        case StepKind::Broken: {
            zelk::sim::LineFaults faults;
            faults.garbageBytes = step.kind == StepKind::Noise ? step.value : 0;
            faults.splitFrames = step.kind == StepKind::Split;
            faults.wrongTailEvery = step.kind == StepKind::Broken ? std::max(step.value, 3) : 0;
            current.sim->SetLineFaults(faults);
            break;
        }
        case StepKind::Period:
            current.sim->SetPeriodMs(std::clamp(step.value, 5, 400));
            break;
        case StepKind::Baud:
            current.sim->SetBaudRate(step.value);
            module.rate = step.value;
            current.rateChanged = true;
            current.commandFaults = true;
            module.lineFaulty = true;
            break;
        case StepKind::ReadOnly:
            m_world.SetLogFolderReadOnly(step.value != 0);
            break;
        case StepKind::Full:
            if (!m_world.SetDiskFull(step.value != 0)) {
                Log("full: the log folder has no disk of its own here; nothing changes");
            }
            break;
        case StepKind::Restart: {
            // The window's close: stop detection, then the link goes; a new one starts.
            const bool wasRunning = state == LinkState::Running;
            const std::string recording = link.RecordingPath();
            if (module.search) {
                module.search->stop.request_stop(); // the window's search ends with the window
                module.search.reset();
            }
            link.StopDetection();
            link.DestroyDevice();
            if (wasRunning) {
                CheckRecordingSize(module, recording);
            }
            CheckToldState(module, "after the tool closed");
            module.link.reset();
            CWorld::NewLink(module);
            break;
        }
        case StepKind::RateSearch:
            // The menu's entry starts a search on a connected link with no run and none under way.
            if (state == LinkState::Connected && !SearchUnderWay(module)) {
                PostRateSearch(module);
            }
            break;
        case StepKind::Mark:
            MarkTheRun(module, step.value);
            break;
        case StepKind::Wait:
            std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp(step.value, 0, 5000)));
            break;
        default:
            break; // the window's own steps: no window here
        }
    }

    bool SearchUnderWay(Module& module) {
        if (!module.search) {
            return false;
        }
        std::lock_guard lock(module.search->mutex);
        return !module.search->done;
    }

    // The search as the window's menu makes it: a job posted to the link, which runs
    // FindModuleRate on its owner thread; the explorer goes on meanwhile.
    void PostRateSearch(Module& module) {
        auto search = std::make_shared<RateSearch>();
        search->generation = module.generation;
        search->rate = module.rate;
        search->versionFaulted = module.faultedCommands.count(proto::CmdReadVersion) != 0;
        search->instance = m_world.CurrentIndex(module);
        search->posted = Clock::now();
        module.search = search;
        CRadarConnection& link = *module.link;
        link.Post([&link, search, stop = search->stop.get_token()] {
            const RateSearchResult result = link.FindModuleRate(kProbeRates, stop);
            std::lock_guard lock(search->mutex);
            search->result = result;
            search->done = true;
        });
    }

    // The tuning panel's mark, as the window's run source makes it: the live run's recording and
    // the index its next report will have there, read from the explorer's thread while the run
    // reads; the mark goes into the marks file beside the recording.
    void MarkTheRun(Module& module, int value) {
        CRadarConnection& link = *module.link;
        if (link.State() != LinkState::Running) {
            return;
        }
        const std::string recording = link.RecordingPath();
        const std::uint64_t frame = m_options.injection == Injection::MarksCountTheSession
                                        ? link.Run().GetFrameCount()
                                        : link.Run().GetRecordingFrameCount();
        if (recording.empty()) {
            return; // no recording: the panel says so and marks nothing
        }
        const Truth truth = value == 0 ? Truth::Empty : Truth::Present;
        const TruthMark mark{frame, truth, value == 2 ? std::optional<int>(200) : std::nullopt};
        CTruthMarksFile file(MarksPathFor(recording));
        std::string error;
        const bool written = file.Append(mark, error);
        Log("mark: frame " + std::to_string(frame) + " of " + fs::path(recording).filename().string() +
            (written ? "" : ", not written: " + error));
    }

    // An owner's stop of a run that goes, with the check that its recording holds what its
    // reader received.
    void StopAndCheck(Module& module) {
        const std::string recording = module.link->RecordingPath();
        module.link->StopDetection();
        CheckRecordingSize(module, recording);
    }

    void CheckRecordingSize(Module& module, const std::string& recording) {
        if (recording.empty()) {
            return;
        }
        const std::uint64_t received = module.link->Run().GetLineFigures().bytesReceived;
        CheckRecordingHolds(module, recording, received);
    }

    void CheckRecordingHolds(Module& module, const std::string& recording, std::uint64_t received) {
        {
            std::lock_guard lock(module.watcher->mutex);
            if (module.watcher->told.failedRecordings.count(recording) != 0) {
                return; // the user was told that this recording is incomplete
            }
        }
        std::error_code error;
        const std::string now = m_world.RecordingNow(recording);
        const std::uint64_t size = fs::exists(now, error) ? fs::file_size(now, error) : 0;
        if (size != received) {
            Broke(kNothingLost, "the recording " + fs::path(recording).filename().string() + " holds " +
                                    std::to_string(size) + " bytes, its run received " + std::to_string(received) +
                                    ", and nobody was told");
        }
    }

    // Every recording is one stretch of what its module sent, in order, and no byte is in two.
    void CheckRecordingsAgainstWhatWasSent() {
        for (int m = 0; m < m_world.ModuleCount() && m_failure.empty(); ++m) {
            Module& module = m_world.ModuleAt(m);
            std::vector<std::pair<std::string, int>> recordings;
            std::set<std::string> failed;
            {
                std::lock_guard lock(module.watcher->mutex);
                recordings = module.watcher->told.recordings;
                failed = module.watcher->told.failedRecordings;
            }
            std::map<int, std::vector<std::pair<std::size_t, std::size_t>>> stretches; // per power-on
            for (const auto& [path, instanceIndex] : recordings) {
                if (failed.count(path) != 0 || instanceIndex < 0 ||
                    instanceIndex >= int(module.instances.size())) {
                    continue;
                }
                Instance& instance = *module.instances[std::size_t(instanceIndex)];
                if (instance.rateChanged || instance.commandFaults) {
                    // What a UART at another rate made of the bytes is not what was sent; an answer
                    // cut short cannot be told from the reports around it.
                    continue;
                }
                const std::vector<std::uint8_t> recorded = WithoutAnswerFrames(ReadFileBytes(m_world.RecordingNow(path)));
                if (recorded.empty()) {
                    continue;
                }
                const std::vector<std::uint8_t> sent = instance.sim->SentReportBytes();
                const auto at = std::search(sent.begin(), sent.end(), recorded.begin(), recorded.end());
                if (at == sent.end()) {
                    Broke(kNothingLost, "the recording " + fs::path(path).filename().string() + " (" +
                                            std::to_string(recorded.size()) +
                                            " bytes) is not one stretch of what module " + std::to_string(m) +
                                            " sent: bytes are missing or changed (it begins " + Hex(recorded, 24) +
                                            ")");
                    return;
                }
                if (recorded.size() >= 14) { // two frames: the place is unambiguous
                    const std::size_t begin = std::size_t(at - sent.begin());
                    stretches[instanceIndex].emplace_back(begin, begin + recorded.size());
                }
            }
            for (auto& [instanceIndex, list] : stretches) {
                std::sort(list.begin(), list.end());
                for (std::size_t i = 1; i < list.size(); ++i) {
                    if (list[i].first < list[i - 1].second) {
                        Broke(kNothingLost, "two recordings of module " + std::to_string(m) +
                                                " hold the same bytes (sent bytes " + std::to_string(list[i].first) +
                                                " to " + std::to_string(list[i - 1].second) + ")");
                        return;
                    }
                }
            }
        }
    }

    void Inject() {
        if (m_injected || m_options.injection == Injection::None ||
            m_options.injection == Injection::MuteRecordingFailures ||
            m_options.injection == Injection::MarksCountTheSession) {
            return;
        }
        Module& module = m_world.ModuleAt(0);
        const LinkState state = module.link->State();
        Instance& current = m_world.Current(module);
        switch (m_options.injection) {
        case Injection::HiddenStopReporting:
            if (state == LinkState::Running) {
                current.sim->SetReporting(false);
                m_injected = true;
            }
            break;
        case Injection::StayInCommandMode:
            if (state == LinkState::Connected) {
                // A sequence that enters command mode and is dropped without leaving it.
                if (const auto exchange = module.link->BeginExchange()) {
                    exchange->StartCmdMode(2, 150);
                }
                m_injected = true;
            }
            break;
        case Injection::HiddenUnplug:
            if (state == LinkState::Connected || state == LinkState::Running) {
                current.sim->VanishPort();
                m_injected = true;
                std::this_thread::sleep_for(500ms); // the link's look at the line
            }
            break;
        case Injection::MixedSequence:
            if (state == LinkState::Connected) {
                // A version query sent in the middle of a command-mode sequence.
                if (const auto exchange = module.link->BeginExchange()) {
                    exchange->StartCmdMode(2, 150);
                    exchange->SendCommand(zelk::proto::CmdReadVersion, nullptr, 0, nullptr, nullptr, 150);
                    exchange->StopCmdMode();
                }
                m_injected = true;
            }
            break;
        case Injection::MuteStateChange:
            if (state == LinkState::Connected) {
                module.watcher->DropNextChange();
                m_injected = true;
            }
            break;
        case Injection::HiddenReconnect:
            if (state == LinkState::NotConnected && module.userDisconnected) {
                module.link->OpenPath(module.publishedPath, kLinkRate);
                m_injected = true;
            }
            break;
        case Injection::StrayStart:
            if (state == LinkState::Connected) {
                // The start of the reports on the line, as a sequence of nobody's.
                if (const auto exchange = module.link->BeginExchange()) {
                    exchange->SendCommand(zelk::proto::CmdStartReport, nullptr, 0, nullptr, nullptr, 150);
                }
                m_injected = true;
            }
            break;
        case Injection::HiddenRateChange:
            if (state == LinkState::Connected) {
                current.sim->SetBaudRate(115200);
                m_injected = true;
            }
            break;
        case Injection::LeakDescriptor:
            if (state == LinkState::Connected || state == LinkState::Running) {
                m_world.m_leaked = ::open(current.ptyPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
                m_injected = true;
            }
            break;
        default: break;
        }
        if (m_injected) {
            Log("injected the fault");
        }
    }

    // ---- the invariants after a step

    void Check() {
        for (int m = 0; m < m_world.ModuleCount() && m_failure.empty(); ++m) {
            CheckModule(m_world.ModuleAt(m));
        }
        for (int m = 0; m < m_world.ModuleCount() && m_failure.empty(); ++m) {
            CheckRateSearch(m_world.ModuleAt(m), false);
        }
        for (int m = 0; m < m_world.ModuleCount() && m_failure.empty(); ++m) {
            CheckSequencesWhole(m_world.ModuleAt(m));
        }
        if (m_failure.empty()) {
            CheckMarksWithinRecordings();
        }
        if (m_failure.empty()) {
            CheckIdleThreadsAndDescriptors();
        }
    }

    std::size_t ChangeCount(Module& module) {
        std::lock_guard lock(module.watcher->mutex);
        return module.watcher->told.changes.size();
    }

    // Whether the link's commands since time `from` met a module without reply faults or another
    // rate, the one it was opened on, still plugged in.
    bool ModuleClean(Module& module, Clock::time_point from) {
        const int instance = module.linkInstance.load();
        return !module.lineFaulty && module.dirtyUntil < from && instance == m_world.CurrentIndex(module) &&
               !m_world.InstanceUnplugged(module, instance) && !m_world.Current(module).unpluggedByUs;
    }

    // What the observer was last told is the state the link is in, within 300 ms of a change.
    void CheckToldState(Module& module, const std::string& when) {
        const Clock::time_point limit = Clock::now() + 300ms;
        LinkState told = module.watcher->ToldState();
        LinkState state = module.link->State();
        while (told != state && Clock::now() < limit) {
            std::this_thread::sleep_for(10ms);
            told = module.watcher->ToldState();
            state = module.link->State();
        }
        if (told != state) {
            Broke(kToldState, "module " + std::to_string(module.index) + " " + when + ": the link is " +
                                  LinkStateName(state) + ", its observer was last told " + LinkStateName(told));
        }
    }

    void CheckModule(Module& module) {
        CheckToldState(module, "after the step");
        if (!m_failure.empty()) {
            return;
        }
        {
            std::lock_guard lock(module.watcher->mutex);
            if (!module.watcher->told.violations.empty()) {
                Broke(kTrueMessages, module.watcher->told.violations.front());
                return;
            }
            for (const auto& [recording, received] : module.watcher->told.lostRuns) {
                m_pendingLostRuns.emplace_back(&module, recording, received);
            }
            module.watcher->told.lostRuns.clear();
        }
        for (const auto& [owner, recording, received] : m_pendingLostRuns) {
            CheckRecordingHolds(*owner, recording, received);
        }
        m_pendingLostRuns.clear();

        CRadarConnection& link = *module.link;
        const LinkState state = link.State();
        if (module.userDisconnected && state != LinkState::NotConnected) {
            Broke(kDisconnectHolds, std::string("the user disconnected module ") + std::to_string(module.index) +
                                        " and the link is " + LinkStateName(state));
            return;
        }
        const std::size_t changesBefore = ChangeCount(module);
        const Clock::time_point reconnecting{Clock::duration(module.reconnectingFrom.load())};
        const Clock::time_point from = std::max(module.commandsFrom, reconnecting);
        if (state == LinkState::Running && ModuleClean(module, from)) {
            std::unique_lock lock(module.watcher->mutex);
            const std::uint64_t framesBefore = module.watcher->told.frames;
            const bool arrived = module.watcher->changed.wait_for(
                lock, 2s, [&] { return module.watcher->told.frames > framesBefore; });
            const bool stable = module.watcher->told.changes.size() == changesBefore;
            lock.unlock();
            if (!arrived && stable && link.State() == LinkState::Running && ModuleClean(module, from)) {
                Broke(kRunningReports, "module " + std::to_string(module.index) +
                                           ": the link is running and no report came in 2 s");
                return;
            }
        }
        // After a Disconnect (or the tool's close) the module is left as a connected one: out of
        // command mode and not reporting.
        const bool userClosed = state == LinkState::NotConnected && module.userDisconnected;
        if ((state == LinkState::Connected || state == LinkState::Running || userClosed) && ModuleClean(module, from) &&
            m_world.Current(module).sim->InCommandMode()) {
            // A sequence may be on its way out of command mode: look again a moment later.
            std::this_thread::sleep_for(300ms);
            if (ChangeCount(module) == changesBefore && link.State() == state && ModuleClean(module, from) &&
                m_world.Current(module).sim->InCommandMode()) {
                Broke(kCommandMode, "module " + std::to_string(module.index) + " is in command mode while the link is " +
                                        LinkStateName(state) + (userClosed ? " (the user disconnected)" : ""));
                return;
            }
        }
        if ((state == LinkState::Connected || userClosed) && ModuleClean(module, from) &&
            m_world.Current(module).sim->IsReporting()) {
            std::this_thread::sleep_for(300ms);
            if (ChangeCount(module) == changesBefore && link.State() == state && ModuleClean(module, from) &&
                m_world.Current(module).sim->IsReporting()) {
                Broke(kNotReporting, "module " + std::to_string(module.index) + " reports while the link is " +
                                         LinkStateName(state) + (userClosed ? " (the user disconnected)" : "") +
                                         " and nobody started a run");
            }
        }
    }

    // A search that ran to its end on a module that answers its version query at one of the
    // rates tried, with nothing changed on the module meanwhile, found the rate it runs at; and
    // every search ends (the longest: 7 rates of about 0.6 s, after the jobs before it).
    void CheckRateSearch(Module& module, bool atTheEnd) {
        if (!module.search) {
            return;
        }
        const std::shared_ptr<RateSearch> search = module.search;
        std::unique_lock lock(search->mutex);
        if (!search->done) {
            if (Clock::now() - search->posted > 20s) {
                Broke(kRateFound, "module " + std::to_string(module.index) + ": the rate search posted " +
                                      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         Clock::now() - search->posted).count()) +
                                      " ms ago has not ended" + (atTheEnd ? " at the end of the schedule" : ""));
            }
            return;
        }
        const RateSearchResult result = search->result;
        lock.unlock();
        module.search.reset();
        std::string tried;
        for (const int rate : result.ratesTried) {
            tried += (tried.empty() ? "" : ", ") + std::to_string(rate);
        }
        static const char* const kOutcomes[] = {"found", "nothing answers", "not idle", "interrupted"};
        const std::string outcome = kOutcomes[int(result.outcome)];
        Log("rate search: " + outcome + (result.outcome == RateSearchOutcome::Found ? " " + std::to_string(result.baudRate) : "") +
            " (tried " + tried + ")");
        const bool ranToItsEnd =
            result.outcome == RateSearchOutcome::Found || result.outcome == RateSearchOutcome::NothingAnswers;
        const bool rateTried = std::find(kProbeRates.begin(), kProbeRates.end(), search->rate) != kProbeRates.end();
        const bool unchanged = module.generation == search->generation && search->instance == m_world.CurrentIndex(module) &&
                               !m_world.Current(module).unpluggedByUs;
        if (ranToItsEnd && unchanged && rateTried && !search->versionFaulted &&
            (result.outcome != RateSearchOutcome::Found || result.baudRate != search->rate || result.lineRate != kLinkRate)) {
            Broke(kRateFound, "module " + std::to_string(module.index) + " runs at " + std::to_string(search->rate) +
                                  " baud and answers its version query; the rate search on the link at " +
                                  std::to_string(result.lineRate) + " came to \"" + outcome + "\"" +
                                  (result.outcome == RateSearchOutcome::Found ? " at " + std::to_string(result.baudRate) : "") +
                                  " (tried " + tried + ")");
        }
    }

    // Every mark beside a finished recording points at a frame of it: at most the recording's
    // count of accepted frames (a mark made after the last report points just past it). Checked
    // after every step, so that a failure names the step that finished the recording.
    void CheckMarksWithinRecordings() {
        for (int m = 0; m < m_world.ModuleCount() && m_failure.empty(); ++m) {
            Module& module = m_world.ModuleAt(m);
            std::vector<std::pair<std::string, int>> recordings;
            std::set<std::string> failed;
            {
                std::lock_guard lock(module.watcher->mutex);
                recordings = module.watcher->told.recordings;
                failed = module.watcher->told.failedRecordings;
            }
            // The recording of a run under way (or of one lost and about to resume) may still grow.
            const LinkState state = module.link->State();
            const std::string open = state == LinkState::NotConnected || state == LinkState::Connected
                                         ? std::string()
                                         : module.link->RecordingPath();
            for (const auto& [path, instance] : recordings) {
                if (failed.count(path) != 0 || path == open) {
                    continue;
                }
                const std::string now = m_world.RecordingNow(path);
                const MarksFileResult marks = ReadMarksFile(MarksPathFor(now));
                if (marks.status != MarksFileResult::Status::Read || marks.marks.empty()) {
                    continue;
                }
                const std::uint64_t frames = RecordedFrames(now);
                for (const TruthMark& mark : marks.marks) {
                    if (mark.frame > frames) {
                        Broke(kMarksInRecording, "a mark of module " + std::to_string(m) + " at frame " +
                                                     std::to_string(mark.frame) + " beside " +
                                                     fs::path(path).filename().string() + ", which holds " +
                                                     std::to_string(frames) + " frames");
                        return;
                    }
                }
            }
        }
    }

    static std::uint64_t RecordedFrames(const std::string& path) {
        struct Counter final : IRecordingFrameSink {
            void Frame(std::uint64_t, int, int) override {}
            void TailerInvalid() override {}
        } counter;
        CRecordingDecoder decoder(counter);
        const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
        decoder.Feed(bytes.data(), bytes.size());
        return decoder.Summary().frames;
    }

    // The commands each power-on of a module received: a command mode holds one sequence, the
    // start commands or a parameter sequence, never both and never a version query; a second entry
    // after other commands in the same command mode is a second sequence (an entry right after an
    // entry is a retry). Only for a module none of whose commands was ever lost or cut short.
    void CheckSequencesWhole(Module& module) {
        for (std::size_t i = 0; i < module.instances.size(); ++i) {
            Instance& instance = *module.instances[i];
            if (instance.commandFaults) {
                continue;
            }
            const std::vector<std::uint16_t> commands = instance.sim->ReceivedCommands();
            bool inCommandMode = false;
            bool start = false;
            bool parameters = false;
            std::uint16_t previous = 0;
            std::string trace;
            for (const std::uint16_t command : commands) {
                char word[8];
                std::snprintf(word, sizeof word, "%04X ", command);
                trace += word;
                std::string problem;
                if (command == proto::CmdEnterCommandMode) {
                    if (inCommandMode && previous != proto::CmdEnterCommandMode) {
                        problem = "a second command mode entry inside a sequence";
                    }
                    if (!inCommandMode) {
                        start = parameters = false;
                    }
                    inCommandMode = true;
                } else if (command == proto::CmdLeaveCommandMode) {
                    inCommandMode = false;
                } else if (inCommandMode) {
                    if (command == proto::CmdReadVersion) {
                        problem = "a version query inside a command mode";
                    }
                    start = start || command == proto::CmdStartReport;
                    parameters = parameters || command == proto::CmdReadAll ||
                                 (command >= proto::CmdWriteGeneral && command <= proto::CmdWriteCalibration);
                    if (start && parameters) {
                        problem = "start commands and a parameter sequence in one command mode";
                    }
                }
                if (!problem.empty()) {
                    Broke(kOneSequence, "module " + std::to_string(module.index) + " (power-on " +
                                            std::to_string(i + 1) + "): " + problem + "; its commands: " + trace);
                    return;
                }
                previous = command;
            }
        }
    }

    void CheckIdleThreadsAndDescriptors() {
        for (int m = 0; m < m_world.ModuleCount(); ++m) {
            if (m_world.ModuleAt(m).link->State() != LinkState::NotConnected) {
                return;
            }
        }
        // A reader that saw its port go ends by itself: give it a moment to be gone.
        const Clock::time_point limit = Clock::now() + 1s;
        while (ThreadsNamed("ABDData") != 0 && Clock::now() < limit) {
            std::this_thread::sleep_for(10ms);
        }
        if (const int readers = ThreadsNamed("ABDData"); readers != 0) {
            Broke(kThreadsAndFds, "no link is connected and " + std::to_string(readers) + " reader threads remain");
            return;
        }
        for (int m = 0; m < m_world.ModuleCount(); ++m) {
            Module& module = m_world.ModuleAt(m);
            Instance& current = m_world.Current(module);
            if (current.unpluggedByUs) {
                continue;
            }
            if (const int open = DescriptorsTo(current.ptyPath); open != current.ownDescriptors) {
                Broke(kThreadsAndFds, "module " + std::to_string(m) + " is not connected and " +
                                          std::to_string(open - current.ownDescriptors) +
                                          " descriptors of its line remain open");
                return;
            }
        }
    }

    CWorld& m_world;
    const WorldOptions& m_options;
    std::string m_invariant;
    std::string m_failure;
    bool m_injected = false;
    std::vector<std::tuple<Module*, std::string, std::uint64_t>> m_pendingLostRuns;
};

// Threads and descriptors the parts leave behind for good the first time they run (the sanitizers'
// helpers, libraries' caches) are not the explorer's concern: one connect and close of a module
// before the baseline is taken.
void WarmUp() {
    WorldOptions options;
    options.modules = 1;
    CWorld world(options);
    Module& module = world.ModuleAt(0);
    if (module.link->OpenPath(module.publishedPath, kLinkRate)) {
        module.link->ReadVersion();
    }
    module.link->Close();
}

} // namespace

bool EnterOwnMountNamespace(std::string& error) {
    if (::unshare(CLONE_NEWNS) != 0) {
        error = std::string("no mount namespace of its own: ") + std::strerror(errno);
        return false;
    }
    // Nothing mounted here reaches the system's namespace, and nothing of it comes back here.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        error = std::string("the mounts cannot be made private: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool ParseInjection(const std::string& name, Injection& out) {
    static const std::map<std::string, Injection> names{
        {"none", Injection::None},
        {"hidden-stop-reporting", Injection::HiddenStopReporting},
        {"stay-in-command-mode", Injection::StayInCommandMode},
        {"hidden-unplug", Injection::HiddenUnplug},
        {"leak-descriptor", Injection::LeakDescriptor},
        {"mute-recording-failures", Injection::MuteRecordingFailures},
        {"hidden-reconnect", Injection::HiddenReconnect},
        {"mixed-sequence", Injection::MixedSequence},
        {"mute-state-change", Injection::MuteStateChange},
        {"stray-start", Injection::StrayStart},
        {"marks-count-the-session", Injection::MarksCountTheSession},
        {"hidden-rate-change", Injection::HiddenRateChange},
    };
    const auto found = names.find(name);
    if (found == names.end()) {
        return false;
    }
    out = found->second;
    return true;
}

Verdict RunSchedule(const std::vector<Step>& steps, const WorldOptions& options) {
    WarmUp();
    const int threadsBefore = ThreadCount();
    const int descriptorsBefore = DescriptorCount();
    const std::string before = DescribeThreadsAndFds();
    Verdict verdict;
    {
        CWorld world(options);
        CScheduleRun run(world, options);
        verdict = run.Run(steps);
        world.TearDown();
    }
    if (verdict.ok) {
        const int threads = ThreadCount();
        const int descriptors = DescriptorCount();
        if (threads != threadsBefore || descriptors != descriptorsBefore) {
            verdict.ok = false;
            verdict.step = int(steps.size());
            verdict.invariant = kThreadsAndFds;
            verdict.detail = "after closing every link: " + std::to_string(threads) + " threads and " +
                             std::to_string(descriptors) + " descriptors, " + std::to_string(threadsBefore) +
                             " and " + std::to_string(descriptorsBefore) + " before (before: " + before +
                             "; after: " + DescribeThreadsAndFds() + ")";
        }
    }
    return verdict;
}

} // namespace zelk::explore
