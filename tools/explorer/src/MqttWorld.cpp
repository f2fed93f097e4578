/*
 * Runs a schedule of steps against a broker process, simulated radar modules and the monitor
 * program as a child process, checking after each step that the monitor behaves. RunMqttSchedule
 * builds a CMqttWorld and hands it the steps in order; Make carries one out, starts a monitor
 * where one is missing and ends in Check, and the first Failure stops the run. Evidence is
 * gathered outside the monitor: its output files and recordings, the broker's log, a subscriber's
 * messages and the simulators' own state. Flags and time stamps left by the step methods tell
 * Check what to expect and how long to wait.
 */
#include "MqttWorld.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "MqttTestBroker.h"
#include "device/RadarProtocol.h"
#include "explorer/SeededGenerator.h"
#include "simulator/RadarSimulator.h"

// POSIX leaves the declaration of environ to the program; StartMonitor copies it to build the
// child's environment.
extern char** environ;

namespace zelk::explore::mqttdrive {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using zelk::test::CMqttWatcher;
using zelk::test::CTestBroker;
using Message = CMqttWatcher::Message;

// Used at each power-on and again by a Heal step, which puts a module's period back to this value.
constexpr int kReportPeriodMs = 20;
// Frames per simulated power-on, each one different and different from every other power-on's,
// so that a recording's place in what the modules sent is unambiguous.
constexpr int kFramesPerPowerOn = 6000;
// After the broker is back (or the monitor started), the monitor publishes within this bound; an
// outage longer than that may have stretched its reconnection pause (1 s doubling to 30 s).
constexpr auto kPublishBound = 10s;
// PublishBound adds the outage to kPublishBound, but no more than this much of it.
constexpr auto kLongestPause = 30s;
// Shared by the wait for a started monitor, the wait for a refused one to exit and the wait after
// SIGTERM. The failure text in TerminateMonitor spells out 15 s, so change both together.
constexpr auto kExitBound = 15s;
// A run's stop ends its reader before the module's stop command goes out: what the module sends in
// between (a report, with its noise) is read by nobody. Allowed unless strictStop.
constexpr std::size_t kStopTail = 2 * (7 + 12);
// The monitor and the subscriber log in as different users, so a changed password for this one
// locks the monitor out while the watcher can still connect and observe.
constexpr const char* kMonitorUser = "radar";
constexpr const char* kWatchUser = "explorer-watch";
// A write's step waits this long for the monitor's line about it (a write published while the
// monitor is not yet connected again reaches nobody, and none comes).
constexpr auto kWriteOutcomeBound = 5s;
// A write value above this is published as "abc"; above 65535 it is out of the hold time's range.
constexpr int kLargestNumberPayload = 70000;

// The MQTT driver's stream of its own.
class Generator : public SeededGenerator {
public:
    // The xor gives this driver a different sequence from another generator started with the same
    // plain seed. Changing the constant changes what each known seed produces.
    explicit Generator(std::uint64_t seed) : SeededGenerator(seed ^ 0x6D717474ull) {}
};

// A file that does not exist or cannot be opened reads as empty text, so the polling loops can
// call this without checking that the file is there.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keeps the end of the text, where the newest lines are, and marks the cut with three dots; text
// of up to count characters is returned whole.
std::string Tail(const std::string& text, std::size_t count = 1500) {
    return text.size() <= count ? text : "..." + text.substr(text.size() - count);
}

// The search moves on by one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
std::size_t Occurrences(const std::string& text, const std::string& word, std::size_t from = 0) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word, from); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

// The recording without the module's command answers in it (the stop command's answer is
// received, and so recorded, between reports).
std::vector<std::uint8_t> WithoutAnswerFrames(const std::vector<std::uint8_t>& bytes) {
    // CheckNothingLost looks for a recording as one unbroken run of the module's report bytes, and
    // an answer frame in the middle would break that run.
    std::vector<std::uint8_t> reports;
    reports.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Ten bytes is the size of an answer frame around its payload: four of header, two of
        // length and, after the payload, four more. A shorter rest cannot be a whole frame.
        if (i + 10 <= bytes.size() &&
            std::equal(std::begin(proto::kHeader), std::end(proto::kHeader), bytes.begin() + long(i))) {
            // The length is little-endian and counts the payload alone: bytes 04 00 give 4, so 14
            // bytes are skipped.
            const std::size_t length = std::size_t(bytes[i + 4]) | std::size_t(bytes[i + 5]) << 8;
            if (i + 10 + length <= bytes.size()) {
                i += 10 + length;
                continue;
            }
        }
        // Whatever is not a complete answer frame is kept, including a header whose frame is cut
        // off by the end of the file.
        reports.push_back(bytes[i]);
        ++i;
    }
    return reports;
}

// Report frames (AA AA state distance 55 55) as the tool's parser finds them: a header whose
// tail is wrong is passed over one byte later.
std::uint64_t CountReportFrames(const std::vector<std::uint8_t>& bytes) {
    // TerminateMonitor compares this count with the monitor's own, so the scan has to
    // resynchronise in the same way. With a stray AA before a frame, AA AA AA 01 10 00 55 55, the
    // tail test fails at offset 0 (byte 5 is 00) and succeeds at offset 1, giving one frame.
    std::uint64_t frames = 0;
    std::size_t i = 0;
    while (i + 7 <= bytes.size()) {
        if (bytes[i] == 0xAA && bytes[i + 1] == 0xAA && bytes[i + 5] == 0x55 && bytes[i + 6] == 0x55) {
            ++frames;
            i += 7;
        } else {
            ++i;
        }
    }
    return frames;
}

// Whether the child has not ended yet (it stays waitable).
bool StillRunning(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves the exit status for the later waitpid that sets MonitorRun::ended. With
    // WNOHANG and no child ended, waitid returns 0 and si_pid stays at the zero it was initialised
    // to; a failing waitid counts as not running.
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// A scratch folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        // An unset and an empty TMPDIR both fall back to /tmp. mkdtemp replaces the six X
        // characters in this very string, so the string holds the real path only after the call.
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zelk-explore-mqtt-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("no scratch folder: " + std::string(std::strerror(errno)));
        }
        m_path = pattern;
    }
    ~ScratchFolder() {
        std::error_code error;
        // The overload with an error code is used because an exception leaving a destructor would
        // end the program.
        fs::remove_all(m_path, error);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// A broken expectation, as opposed to a fault in the setup, which is thrown as std::runtime_error.
// The invariant is one of the named constants such as kNoCrash; the detail is for a reader.
struct Failure {
    std::string invariant;
    std::string detail;
};

// One power-on of a simulated module.
struct PowerOn {
    // Kept after the module vanished or was replaced, because CheckNothingLost still asks it for
    // the bytes it sent.
    std::unique_ptr<zelk::sim::RadarSimulator> sim;
    // Set by a Vanish step. Besides making Present false, it lets CheckNothingLost accept missing
    // bytes at the end of this power-on.
    bool vanished = false;
};

// One published module over the whole schedule. Its identity (index, id, linkName) stays, while
// each Return step appends a PowerOn and resets the expectations about its parameters.
struct Module {
    int index = 0;
    // The hold time the module holds by what the monitor said it wrote (its power-on's default
    // before that), the values the driver published for it, and every parameter word at power-on.
    int expectedHold = 0;
    // Values the module may legitimately hold besides its power-on one. PublishWrite adds to it
    // and PowerOnModule empties it, since a new power-on starts from its own words.
    std::set<int> sentHolds;
    // Indexed by the number of the ParamField, in the order PowerOnModule reads them.
    std::vector<std::uint32_t> powerOnWords;
    std::string id;
    std::string linkName;
    std::string path; // the published path, the same for every power-on
    std::vector<PowerOn> powerOns;
    // Set by a Quiet step and cleared by Heal or by a new power-on. While it is set, Check does
    // not count on this module for a state message.
    bool quiet = false;
    // The two times are the starting points of the bounds within which the monitor must notice the
    // change; the zero default lies in the past and so leaves std::max undisturbed.
    std::chrono::steady_clock::time_point vanishedAt{};
    std::chrono::steady_clock::time_point returnedAt{};
    bool Present() const { return !powerOns.empty() && !powerOns.back().vanished; }
    // Needs at least one power-on, and returns the newest simulator even when its port has
    // vanished; callers test Present first where that matters.
    zelk::sim::RadarSimulator& Sim() { return *powerOns.back().sim; }
};

// One start of zelk-radar monitor.
struct MonitorRun {
    // The child process with the files it writes to. The entry stays in m_runs after the process
    // ended, because Check searches the output of earlier runs as well.
    pid_t pid = -1;
    std::string out;
    std::string err;
    // True once the child has been reaped, whoever did it. From then on the pid may belong to
    // another process, so nothing may signal or wait for it any more.
    bool ended = false;
    // The raw status from waitpid, meaningful once ended is true; read it through WIFEXITED and
    // the related macros, as DescribeStatus does.
    int status = 0;
    std::vector<bool> lostModule; // a module went away while it ran: exit status 2
};

// Owns everything a schedule runs against and the bookkeeping that turns its steps into
// expectations. Make is the entry point and must be called with the schedule's steps in order,
// because each step's checks build on the times and flags left by those before it.
class CMqttWorld {
public:
    CMqttWorld(const MqttSchedule& schedule, const MqttWorldOptions& options)
        : m_schedule(schedule), m_options(options), m_broker(m_scratch.Path() / "broker") {
        Generator generator(schedule.seed);
        // The passwords come from the seed, so a seed gives the same ones again. Their different
        // prefixes keep the three apart whatever the numbers are, which the refusal steps depend
        // on.
        m_password = "pw-" + std::to_string(generator.Next() % 1000000000ull) + "-explorer";
        m_wrongPassword = "other-" + std::to_string(generator.Next() % 1000000000ull);
        m_watchPassword = "watch-" + std::to_string(generator.Next() % 1000000000ull);
        // The modules are published where the monitor's port list looks (its XDG_RUNTIME_DIR is
        // the scratch folder): a lost module is looked for among the listed ports only.
        for (const char* folder : {"broker", "zelk-virtual-ports", "recordings", "config", "runs"}) {
            fs::create_directories(m_scratch.Path() / folder);
        }
        fs::permissions(m_scratch.Path() / "zelk-virtual-ports", fs::perms::owner_all, fs::perm_options::replace);
        std::string error;
        if (schedule.mode == BrokerMode::Tls && !m_broker.UseTls(error)) {
            throw std::runtime_error(error);
        }
        if (schedule.mode != BrokerMode::Plain) {
            m_passwordFile = (m_scratch.Path() / "password").string();
            // The temporary stream is closed at the end of this statement, so the file is complete
            // before a monitor is started with it.
            std::ofstream(m_passwordFile) << m_password << "\n";
            fs::permissions(m_passwordFile, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
            // The login must be in place before Start below, just as RestartBroker sets it while
            // the broker is stopped.
            SetLogin(m_password);
        }
        if (!m_broker.Start(error)) {
            throw std::runtime_error(error);
        }
        m_brokerUp = true;
        m_brokerBack = Clock::now();
        // StartMonitor reads the watcher's message count, so the watcher has to exist before the
        // first monitor is started.
        Watch();
        for (int i = 0; i < schedule.modules; ++i) {
            auto module = std::make_unique<Module>();
            module->index = i;
            module->id = "explore-" + std::to_string(i);
            // The process id in the name keeps two explorers that run at the same time from
            // publishing the same link.
            module->linkName = "zelk-radar-explore-mqtt-" + std::to_string(::getpid()) + "-" + std::to_string(i);
            m_modules.push_back(std::move(module));
            // Comes after the index and the link name are set, since the simulator's settings and
            // its distances are derived from them.
            PowerOnModule(*m_modules.back());
        }
        // Last, because the ports must exist by now, and because the destructor that kills the
        // child does not run for a constructor that throws.
        StartMonitor();
    }

    // The monitors go first, so that none is left running once its broker and ports are gone. The
    // blocking wait after SIGKILL also reaps the child, so no zombie stays behind.
    ~CMqttWorld() {
        for (MonitorRun& run : m_runs) {
            if (!run.ended && run.pid > 0) {
                ::kill(run.pid, SIGKILL);
                ::waitpid(run.pid, nullptr, 0);
            }
        }
        m_watcher.reset();
        m_broker.Stop();
        for (auto& module : m_modules) {
            for (PowerOn& p : module->powerOns) {
                // This also reaches simulators a Return step has stopped before, so
                // RadarSimulator::Stop has to accept a second call.
                p.sim->Stop();
            }
        }
    }

    // Carries out one step, then applies the injections due at this index, starts a monitor if
    // none is running and returns the verdict of Check. The index counts from 0; the log shows it
    // from 1. Steps that make no sense in the present state, such as Vanish for a module already
    // gone, change nothing, which is what lets a random schedule run as it is.
    std::optional<Failure> Make(const MqttStep& step, int index) {
        Log("step " + std::to_string(index + 1) + ": " + FormatMqttStep(step));
        // Null for a module number the world does not have; the steps that act on a module then do
        // nothing.
        Module* module = step.module < int(m_modules.size()) ? m_modules[std::size_t(step.module)].get() : nullptr;
        switch (step.kind) {
        case MqttStepKind::BrokerKill:
            KillBroker();
            break;
        case MqttStepKind::BrokerRestart:
            RestartBroker(false);
            break;
        case MqttStepKind::BrokerRefuse:
            // Without logins there is nothing to refuse, so the step is skipped in plain mode.
            if (m_schedule.mode != BrokerMode::Plain) {
                RestartBroker(true);
            }
            break;
        case MqttStepKind::BrokerDies:
            if (m_brokerUp) {
                // As soon as the monitor publishes (at once when a module reports), the broker dies
                // mid-stream; with TLS the connection dies inside a record.
                const std::size_t seen = m_watcher->Messages().size();
                // The result is ignored on purpose: if nothing is published within 2 s, for
                // instance because the modules are quiet, the broker is killed all the same.
                m_watcher->WaitFor([&](const std::vector<Message>& m) { return m.size() > seen; }, 2s);
                KillBroker();
            }
            break;
        case MqttStepKind::Vanish:
            if (module != nullptr && module->Present()) {
                module->Sim().VanishPort();
                module->powerOns.back().vanished = true;
                module->vanishedAt = Clock::now();
                if (MonitorRun* run = Running()) {
                    // From now on a SIGTERM to this run is expected to end in exit status 2. A run
                    // started later begins with a clean list.
                    run->lostModule[std::size_t(module->index)] = true;
                }
                if (m_options.injection == MqttInjection::FalseOnline && m_brokerUp && !m_refusing) {
                    // Once the monitor has said offline, the driver says online behind its back.
                    WaitForNewestAvailability(*module, "offline", kPublishBound);
                    PublishAsDriver(AvailabilityTopic(*module), "online");
                }
            }
            break;
        case MqttStepKind::Return:
            if (module != nullptr && !module->Present()) {
                // The old simulator is stopped before the new one starts, since both publish under
                // the same link name.
                module->powerOns.back().sim->Stop();
                PowerOnModule(*module);
                module->returnedAt = Clock::now();
            }
            break;
        case MqttStepKind::Quiet:
            if (module != nullptr && module->Present()) {
                module->Sim().SetReporting(false);
                module->quiet = true;
            }
            break;
        case MqttStepKind::Noise:
            if (module != nullptr && module->Present()) {
                zelk::sim::LineFaults faults;
                faults.garbageBytes = step.value;
                module->Sim().SetLineFaults(faults);
            }
            break;
        case MqttStepKind::Period:
            if (module != nullptr && module->Present()) {
                module->Sim().SetPeriodMs(step.value);
            }
            break;
        case MqttStepKind::Heal:
            if (module != nullptr && module->Present()) {
                module->Sim().SetLineFaults({});
                module->Sim().SetPeriodMs(kReportPeriodMs);
                // Only a running monitor had started it: a module reporting to nobody would send
                // bytes no run could record.
                if (module->quiet && Running() != nullptr) {
                    module->Sim().SetReporting(true);
                    module->quiet = false;
                }
            }
            break;
        case MqttStepKind::Term:
            // The order matters: the exit and the summary are judged first, which also collects
            // the recordings' names; then the rest of stderr is read, and then the recordings are
            // compared with what the modules sent.
            if (auto failure = TerminateMonitor()) {
                return failure;
            }
            if (!m_runs.empty()) {
                // What the ended monitor wrote last, before the next one starts a stderr of its own.
                std::string bad;
                if (!ReadWriteLines(m_runs.back(), bad)) {
                    return Failure{kNothingElse, "the monitor wrote a value it should have refused: " + bad};
                }
            }
            if (auto failure = CheckNothingLost()) {
                return failure;
            }
            // No monitor is started after the last step. After an earlier one StartMonitor may
            // still return without starting anything, when a module is missing, and a later step
            // tries again.
            if (index + 1 < int(m_schedule.steps.size())) {
                StartMonitor();
            }
            break;
        case MqttStepKind::Wait:
            std::this_thread::sleep_for(std::chrono::milliseconds(step.value)); // the step itself: time passes
            break;
        case MqttStepKind::Write:
        case MqttStepKind::WriteTwo:
        case MqttStepKind::WriteRestart:
            if (module != nullptr) {
                // A second payload is one higher than the first: 600 is followed by "601", and
                // 70000 by "abc", as WritePayload turns 70001 into a word.
                std::vector<std::string> payloads = {WritePayload(step.value)};
                if (step.kind == MqttStepKind::WriteTwo) {
                    payloads.push_back(WritePayload(step.value + 1));
                }
                // The monitor subscribes before it says online: a write it can hear must be answered
                // (one followed at once by the broker's restart may be lost with the broker).
                const auto newest = m_brokerUp && !m_refusing ? NewestAvailability(m_watcher->Messages(), *module)
                                                              : std::nullopt;
                // Taken before the writes go out, because what counts is whether the monitor had
                // said online by then. When false, AwaitWriteOutcomes still waits for a line but
                // accepts its absence.
                const bool mustAnswer = step.kind != MqttStepKind::WriteRestart && module->Present() &&
                                        newest && *newest == "online";
                // Only the lines that come after these payloads went out answer them.
                const std::size_t errBefore = Running() != nullptr ? ReadText(Running()->err).size() : 0;
                for (const std::string& payload : payloads) {
                    PublishWrite(*module, payload);
                }
                // The broker goes away right behind the payload. RestartBroker(false) also brings
                // back the right password, so this step ends a refusal too.
                if (step.kind == MqttStepKind::WriteRestart) {
                    RestartBroker(false);
                }
                if (auto failure = AwaitWriteOutcomes(*module, payloads, mustAnswer, errBefore)) {
                    return failure;
                }
            }
            break;
        }
        // Changes the hold time behind the monitor's back, halfway through the schedule. No stderr
        // line announces 777, so CheckWrites finds a value that differs from expectedHold.
        // Generated valid writes stop at 601, so none of them can match it by chance.
        if (m_options.injection == MqttInjection::ForeignWrite && index == int(m_schedule.steps.size()) / 2 &&
            !m_modules.empty() && m_modules[0]->Present()) {
            m_modules[0]->Sim().SetParamWord(zelk::sim::ParamField::OffTime, 777);
        }
        if (m_options.injection == MqttInjection::CrashMonitor && index == int(m_schedule.steps.size()) / 2) {
            if (MonitorRun* run = Running()) {
                ::kill(run->pid, SIGSEGV);
            }
        }
        // A Term step has decided for itself whether to start the next monitor. During a refusal
        // each step that finds no monitor starts one, which is refused again and judged by Check.
        if (step.kind != MqttStepKind::Term && Running() == nullptr) {
            StartMonitor(); // after a refused start or with a module missing, as soon as it can
        }
        // Check names the first broken invariant; CrashFirst replaces it if the monitor turns out
        // to be ending.
        return CrashFirst(Check());
    }

private:
    // A monitor that crashes also fails the checks that wait on it (no states, no availability),
    // and a sanitizer's report takes it seconds to write before it ends: the crash is what a failure
    // names, so a failing monitor is given a few seconds to end before another invariant is blamed.
    std::optional<Failure> CrashFirst(std::optional<Failure> failure) {
        // Nothing to wait for when there is no failure, when the crash is already named, or when
        // the newest monitor has been reaped.
        if (!failure || failure->invariant == kNoCrash || m_runs.empty() || m_runs.back().ended) {
            return failure;
        }
        MonitorRun& run = m_runs.back();
        const auto deadline = Clock::now() + 5s;
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(run.pid, &status, WNOHANG) == run.pid) {
                // Recording the end here keeps the destructor from sending SIGKILL to a pid that
                // no longer belongs to the monitor.
                run.ended = true;
                run.status = status;
                return Failure{kNoCrash, "the monitor ended by itself: " + DescribeStatus(status) + " (while " +
                                             failure->invariant + " failed: " + failure->detail + "); its stderr: " +
                                             Tail(ReadText(run.err))};
            }
            std::this_thread::sleep_for(50ms); // poll of the monitor's end, bounded above
        }
        return failure;
    }

    // ---- the broker, the modules and the monitor a schedule runs against

    void SetLogin(const std::string& monitorPassword) {
        std::string error;
        if (!m_broker.RequireLogin(kMonitorUser, monitorPassword, error) ||
            zelk::test::RunTool({"mosquitto_passwd", "-b", m_broker.File("passwords"), kWatchUser, m_watchPassword},
                                m_broker.File("passwd.log")) != 0) {
            throw std::runtime_error("the broker's password file: " + error);
        }
    }

    // A fresh subscriber to everything under zelk-radar/ (retained messages first). Made anew at
    // each start of the broker: the library's own reconnection may give up on a broker that went
    // away in the middle of a TLS handshake.
    void Watch() {
        // The old subscriber is disconnected before its replacement connects.
        m_watcher.reset();
        m_watcher = std::make_unique<CMqttWatcher>();
        std::string error;
        if (!m_watcher->Connect(m_broker.Port(), "zelk-radar/#", error,
                                m_schedule.mode == BrokerMode::Tls ? m_broker.CaFile() : "", kWatchUser,
                                m_watchPassword)) {
            throw std::runtime_error(error);
        }
        // The new watcher's message list starts empty, so a position in the old list means nothing
        // any more.
        m_messagesAtStart = 0;
    }

    // Does nothing when the broker is already down, so the start of the outage is not moved by a
    // second kill.
    void KillBroker() {
        if (m_brokerUp) {
            m_broker.Kill();
            // A refusing broker had shut the monitor out already, so the outage keeps its earlier
            // start. This test has to come before m_refusing is cleared below.
            if (!m_refusing) {
                m_brokerDownSince = Clock::now(); // the monitor's outage begins
            }
            m_brokerUp = false;
            m_refusing = false; // nobody refuses: the broker is not reachable
            m_refusalPending = false;
        }
    }

    // Restarts the broker, with the monitor's login either refused or accepted, and keeps account
    // of the outage as the monitor sees it. Killed at 0 s, restarted refusing at 5 s and restarted
    // normally at 12 s is one outage of 12 s, so PublishBound becomes 22 s. wasDown must be read
    // before the flags change.
    void RestartBroker(bool refuse) {
        const bool wasDown = !m_brokerUp || m_refusing; // the monitor could not publish
        m_broker.Stop();
        if (m_schedule.mode != BrokerMode::Plain) {
            SetLogin(refuse ? m_wrongPassword : m_password);
        }
        // The log's length before the new start, so that Check counts only refusals that belong to
        // this refusal period.
        m_refusalLogFrom = m_broker.Log().size();
        std::string error;
        if (!m_broker.Start(error)) {
            throw std::runtime_error(error);
        }
        if (refuse) {
            if (!wasDown) {
                m_brokerDownSince = Clock::now(); // the monitor's outage begins
            }
        } else {
            // A restart of a broker the monitor could reach counts as no outage at all, which
            // leaves the bound at its 10 s.
            m_outage = wasDown ? Clock::now() - m_brokerDownSince : 0s;
        }
        m_brokerUp = true;
        m_refusing = refuse;
        m_brokerBack = Clock::now();
        m_refusedSince = Clock::now();
        Watch();
        m_messagesAtReturn = 0;
        // Check waits for a state message once after each normal restart and then clears this. A
        // refusing broker will not pass one on from the monitor.
        m_statesExpected = !refuse;
        if (refuse) {
            // Only a monitor that is already running has to report the refusal in its stderr while
            // it goes on. One started later is refused at its start, which m_refusedAtStart
            // covers.
            m_refusalPending = Running() != nullptr;
            if (m_options.injection == MqttInjection::TightRetry) {
                // A client of the monitor's name logs in with the old password again and again.
                for (int i = 0; i < 40; ++i) {
                    zelk::test::RunTool(TightRetryCommand(), m_broker.File("tight-retry.log"));
                }
            }
        }
    }

    // Uses the monitor's user name with the password that was right before the restart, so the
    // broker turns each attempt away as it would the monitor.
    std::vector<std::string> TightRetryCommand() const {
        std::vector<std::string> args = {"mosquitto_pub", "-h",  m_schedule.mode == BrokerMode::Tls ? "localhost" : "127.0.0.1",
                                         "-p",            std::to_string(m_broker.Port()),
                                         "-i",            "zelk-radar-" + m_modules[0]->id,
                                         "-u",            kMonitorUser,
                                         "-P",            m_password,
                                         "-t",            "zelk-radar/explorer-retry",
                                         "-m",            "x"};
        if (m_schedule.mode == BrokerMode::Tls) {
            args.insert(args.end(), {"--cafile", m_broker.CaFile()});
        }
        return args;
    }

    // Publishes a retained message as the watcher's user, whose login works in every mode. Being
    // retained, it replaces the monitor's own last word on the topic for later subscribers too.
    // With TLS the host is given by name, as in BrokerUrl, and the CA file is added.
    void PublishAsDriver(const std::string& topic, const std::string& payload) {
        std::vector<std::string> args = {"mosquitto_pub", "-h", m_schedule.mode == BrokerMode::Tls ? "localhost" : "127.0.0.1",
                                         "-p", std::to_string(m_broker.Port()), "-u", kWatchUser, "-P", m_watchPassword,
                                         "-r", "-q", "1", "-t", topic, "-m", payload};
        if (m_schedule.mode == BrokerMode::Tls) {
            args.insert(args.end(), {"--cafile", m_broker.CaFile()});
        }
        zelk::test::RunTool(args, m_broker.File("driver-publish.log"));
    }

    // Starts a fresh simulator for the module and makes its present parameters the baseline for
    // CheckWrites. The PowerOn is appended only once the simulator runs, so a failing start throws
    // and leaves the list as it was.
    void PowerOnModule(Module& module) {
        zelk::sim::SimulatorConfig config;
        config.folder = (m_scratch.Path() / "zelk-virtual-ports").string();
        config.linkName = module.linkName;
        config.periodMs = kReportPeriodMs;
        config.version = "Drelo7-Pem4 explorer " + std::to_string(module.index);
        PowerOn p;
        p.sim = std::make_unique<zelk::sim::RadarSimulator>(config);
        // Distances unique to this power-on of this module: base + frame number.
        const int base = (module.index * 5 + int(module.powerOns.size()) % 5) * kFramesPerPowerOn;
        std::vector<zelk::sim::ReportFrame> frames;
        frames.reserve(kFramesPerPowerOn);
        for (int i = 0; i < kFramesPerPowerOn; ++i) {
            frames.push_back({std::uint8_t(i % 3), std::uint16_t(base + i)});
        }
        // The frames are handed over before Start, so that the first report already comes from
        // this list.
        p.sim->UseFixedFrames(std::move(frames), false);
        std::string error;
        if (!p.sim->Start(&error)) {
            throw std::runtime_error("the simulated module does not start: " + error);
        }
        module.path = p.sim->PublishedPath();
        // A new power-on reports at the default period and without noise, whatever was set on the
        // one before, because those settings went to the old simulator.
        module.quiet = false;
        module.powerOnWords.clear();
        // Copies every parameter so that CheckWrites can tell a change to one the driver did not
        // write.
        for (int f = 0; f < zelk::sim::kParamFieldCount; ++f) {
            module.powerOnWords.push_back(p.sim->GetParamWord(zelk::sim::ParamField(f)));
        }
        module.expectedHold = int(p.sim->GetParamWord(zelk::sim::ParamField::OffTime));
        module.sentHolds.clear();
        module.powerOns.push_back(std::move(p));
    }

    // The newest run as long as nobody has reaped it, so it may be a process that has just died.
    // The pointer leads into m_runs and must not be kept across StartMonitor, whose push_back can
    // move the elements.
    MonitorRun* Running() {
        return !m_runs.empty() && !m_runs.back().ended ? &m_runs.back() : nullptr;
    }

    std::string BrokerUrl() const {
        return (m_schedule.mode == BrokerMode::Tls ? "mqtts://localhost:" : "mqtt://127.0.0.1:") +
               std::to_string(m_broker.Port());
    }
    // The form in which the monitor's messages are expected to name the broker: host and port
    // without the scheme. Check searches stderr for it.
    std::string BrokerLabel() const {
        return (m_schedule.mode == BrokerMode::Tls ? "localhost:" : "127.0.0.1:") + std::to_string(m_broker.Port());
    }

    // zelk-radar monitor on every module, recording into the one folder, publishing on the broker.
    void StartMonitor() {
        for (const auto& module : m_modules) {
            if (!module->Present()) {
                return; // every port must be there at the start
            }
        }
        MonitorRun run;
        // Numbered by run, so each monitor gets files of its own and the earlier ones stay for the
        // password search in Check.
        const std::string stem = (m_scratch.Path() / "runs" / ("monitor-" + std::to_string(m_runs.size() + 1))).string();
        run.out = stem + ".out";
        run.err = stem + ".err";
        run.lostModule.assign(m_modules.size(), false);
        std::vector<std::string> args = {m_options.monitorProgram, "monitor"};
        for (const auto& module : m_modules) {
            args.push_back(module->path);
        }
        for (const auto& module : m_modules) {
            // Ties each port to a fixed id. The topics the checks look at are built from that id,
            // so it must match what HoldTopic and its siblings use.
            args.insert(args.end(), {"--module-id", module->path + "=" + module->id});
        }
        args.insert(args.end(), {"--record", (m_scratch.Path() / "recordings").string(), "--stats", "--mqtt", BrokerUrl(),
                                 "--mqtt-allow-writes"});
        if (m_schedule.mode != BrokerMode::Plain) {
            args.insert(args.end(), {"--mqtt-user", kMonitorUser, "--mqtt-password-file", m_passwordFile});
        }
        if (m_schedule.mode == BrokerMode::Tls) {
            args.insert(args.end(), {"--mqtt-cafile", m_broker.CaFile()});
        }
        // The child gets the driver's environment without the variables that would change the
        // test: a preloaded library, a password given by another route and the user's own folders.
        // The two folders are then set inside the scratch folder.
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            // rfind with position 0 tests whether the entry begins with the name.
            if (entry.rfind("LD_PRELOAD=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0 &&
                entry.rfind("ZELK_MQTT_PASSWORD=", 0) != 0 && entry.rfind("XDG_RUNTIME_DIR=", 0) != 0) {
                env.push_back(entry);
            }
        }
        env.push_back("XDG_CONFIG_HOME=" + (m_scratch.Path() / "config").string());
        env.push_back("XDG_RUNTIME_DIR=" + m_scratch.Path().string());
        // Injections that need a library inside the monitor are set up here through LD_PRELOAD;
        // the others are carried out by the driver itself in Make and RestartBroker. IsPreloaded
        // lists the same four.
        switch (m_options.injection) {
        case MqttInjection::DropStates:
        case MqttInjection::MuteRefusal:
        case MqttInjection::LeakSecret:
            env.push_back("LD_PRELOAD=" + m_options.preloadFaults);
            env.push_back(std::string("ZELK_INJECT_MQTT=") +
                          (m_options.injection == MqttInjection::DropStates    ? "drop-states"
                           : m_options.injection == MqttInjection::MuteRefusal ? "mute-refusal"
                                                                               : "leak-secret"));
            // The library cannot know the seeded password by itself, so it is handed over for the
            // injection that leaks it.
            env.push_back("ZELK_INJECT_SECRET=" + m_password);
            break;
        case MqttInjection::LostWrites:
            env.push_back("LD_PRELOAD=" + m_options.preloadLostWrites);
            env.push_back("ZELK_DROP_DAT_WRITES=5");
            break;
        default:
            break;
        }
        // The pointers lead into the strings of args and env, so neither vector may change between
        // here and posix_spawn. Both arrays end in a null pointer, which posix_spawn requires.
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        // The child writes straight into files. No pipe can fill up and stall it, and the checks
        // can read what it has written so far at any time.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, run.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // posix_spawn does not search PATH, so monitorProgram has to be a path. It returns the
        // error number instead of setting errno, hence strerror(spawned) below.
        const int spawned = posix_spawn(&run.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            throw std::runtime_error("cannot start " + m_options.monitorProgram + ": " + std::strerror(spawned));
        }
        Log("monitor " + std::to_string(m_runs.size() + 1) + " started (pid " + std::to_string(run.pid) + ")");
        // These three are the new run's starting points: the time its bounds count from, the first
        // byte of a new stderr file and the messages that were there before it. The previous run's
        // stderr must have been read to its end by now, as the Term step does.
        m_monitorStarted = Clock::now();
        m_errScanned = 0;
        m_messagesAtStart = m_watcher->Messages().size();
        m_runs.push_back(std::move(run));
        if (!m_refusing) {
            // Its table's header: every port is open and SIGTERM is its own to handle (before
            // that a SIGTERM ends it as any program that has not started yet).
            const auto deadline = Clock::now() + kExitBound;
            // Then every module reports: each run has started (a module that vanishes between
            // the port's opening and its run's start ends the monitor, which is not what this
            // driver explores).
            const auto started = [&] {
                for (const auto& module : m_modules) {
                    if (!module->Sim().IsReporting()) {
                        return false;
                    }
                }
                return !ReadText(m_runs.back().out).empty();
            };
            // The loop also ends at the deadline or when the child dies. Neither is reported here;
            // the next Check finds the dead child or the missing messages.
            while (!started() && Clock::now() < deadline && StillRunning(m_runs.back().pid)) {
                std::this_thread::sleep_for(10ms); // poll of the monitor's standard output
            }
        }
        if (m_refusing) {
            // The broker refuses its login: one line naming the broker and the reason, exit status
            // 2, before any run starts. Checked here, as the run is over.
            MonitorRun& refused = m_runs.back();
            // The result is not needed: Check looks at refused.ended and reports a monitor that is
            // still running.
            WaitForExit(refused, kExitBound);
            m_refusedAtStart = true;
        }
    }

    // Waits at most limit for the run's end; false when it still runs.
    bool WaitForExit(MonitorRun& run, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            int status = 0;
            const pid_t done = ::waitpid(run.pid, &status, WNOHANG);
            if (done == run.pid) {
                run.ended = true;
                run.status = status;
                return true;
            }
            if (Clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(10ms); // poll of the child's end
        }
    }

    static std::string DescribeStatus(int status) {
        if (WIFSIGNALED(status)) {
            return std::string("died of signal ") + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
        }
        return "exit status " + std::to_string(WEXITSTATUS(status));
    }

    // ---- SIGTERM and what it must leave

    std::optional<Failure> TerminateMonitor() {
        MonitorRun* run = Running();
        if (run == nullptr) {
            return std::nullopt;
        }
        ::kill(run->pid, SIGTERM);
        if (!WaitForExit(*run, kExitBound)) {
            ::kill(run->pid, SIGKILL);
            ::waitpid(run->pid, nullptr, 0);
            // Marked as ended after the blocking wait, so that neither CrashFirst nor the
            // destructor touches the pid again.
            run->ended = true;
            return Failure{kCleanExit, "the monitor did not end within 15 s of SIGTERM: " + Tail(ReadText(run->err))};
        }
        // A module that went away at any time during the run asks for status 2, even if it has
        // come back since.
        const bool lost = std::find(run->lostModule.begin(), run->lostModule.end(), true) != run->lostModule.end();
        const int expected = lost ? 2 : 0;
        // A module unplugged just before the SIGTERM may not have been noticed yet: either status.
        bool justLost = false;
        for (const auto& module : m_modules) {
            // A module gone for 0.5 s allows status 0 as well as 2; one gone for 5 s allows 2
            // alone. The age is taken after the monitor has exited, so the time it took to end
            // counts too.
            justLost = justLost || (run->lostModule[std::size_t(module->index)] && Clock::now() - module->vanishedAt < 2s);
        }
        const bool statusOk = WIFEXITED(run->status) &&
                              (WEXITSTATUS(run->status) == expected || (justLost && WEXITSTATUS(run->status) == 0));
        if (!statusOk) {
            // Death by a signal is a crash and is named as one; a wrong exit status is a failed
            // clean exit.
            return Failure{WIFSIGNALED(run->status) ? kNoCrash : kCleanExit,
                           "SIGTERM: the monitor " + DescribeStatus(run->status) + ", expected exit status " +
                               std::to_string(expected) + (lost ? " (a module went away)" : "") + "; its stderr: " +
                               Tail(ReadText(run->err))};
        }
        // The summary: one line per port, its reports and every recording, oldest first.
        const std::string err = ReadText(run->err);
        for (const auto& module : m_modules) {
            // The port's label: its path, or "COM<n> (<path>)" where the port list shows it.
            const std::string bare = module->path + ": ";
            const std::string listed = "(" + module->path + "): ";
            std::istringstream lines(err);
            std::string line;
            std::optional<std::string> summary;
            while (std::getline(lines, line)) {
                // The label counts at the start of the line only, or in its bracketed form
                // anywhere in it. Position at is where the text after the label begins.
                std::size_t at = line.rfind(bare, 0) == 0 ? bare.size() : std::string::npos;
                if (at == std::string::npos && line.find(listed) != std::string::npos) {
                    at = line.find(listed) + listed.size();
                }
                // The figures printed for --stats begin with the same label and are told apart by
                // " bytes,". If several lines qualify, the last one is kept.
                if (at != std::string::npos && line.find(" reports", at) != std::string::npos &&
                    line.find(" bytes,") == std::string::npos) {
                    summary = line.substr(at);
                }
            }
            if (!summary) {
                return Failure{kCleanExit, "SIGTERM: no summary line for " + module->path + "; its stderr: " + Tail(err)};
            }
            std::uint64_t reports = 0;
            // Reads the number at the front of the summary; text that does not begin with a number
            // leaves 0, which then has to match the recordings.
            std::istringstream(*summary) >> reports;
            std::vector<std::string> recordings;
            // "<n> reports, <m> of them recorded in <path>, <path>"
            const std::size_t in = summary->find(" of them recorded in ");
            std::optional<std::uint64_t> claimed;
            if (in != std::string::npos) {
                // The number sits between the last comma before the phrase and the phrase itself.
                // In "120 reports, 118 of them recorded in a, b" the comma is at 11 and the phrase
                // at 16, so the three characters from 13 on give 118.
                const std::size_t count = summary->rfind(", ", in);
                if (count != std::string::npos) {
                    claimed = std::stoull(summary->substr(count + 2, in - count - 2));
                }
                // The phrase is 21 characters long, counting the space at each end; what follows
                // is the list of paths.
                std::string list = summary->substr(in + 21);
                for (std::size_t from = 0;;) {
                    const std::size_t comma = list.find(", ", from);
                    recordings.push_back(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
                    if (comma == std::string::npos) {
                        break;
                    }
                    from = comma + 2;
                }
            }
            // Counted over all the recordings of this run, since writes split one run's reports
            // over several files.
            std::uint64_t recorded = 0;
            for (std::size_t r = 0; r < recordings.size(); ++r) {
                const std::string& path = recordings[r];
                if (!fs::exists(path)) {
                    return Failure{kNothingLost, "the summary names " + path + ", which is not there"};
                }
                recorded += CountReportFrames(ReadBytes(path));
                // Every recording ends with a stop: the run's end, or a write's (a write stops the
                // run and the next one records into a new file).
                m_recordings[module->index].push_back({path, true});
            }
            // The newest run's line figures (--stats): every byte it received is in its recording.
            std::optional<std::uint64_t> received;
            {
                std::istringstream again(err);
                while (std::getline(again, line)) {
                    if (line.rfind(bare, 0) == 0 && line.find(" bytes,") != std::string::npos) {
                        received = std::stoull(line.substr(bare.size()));
                    }
                }
            }
            if (received && !recordings.empty() && fs::file_size(recordings.back()) != *received) {
                return Failure{kNothingLost, "the monitor's last run on " + module->path + " received " +
                                                 std::to_string(*received) + " bytes; its recording " + recordings.back() +
                                                 " holds " + std::to_string(fs::file_size(recordings.back()))};
            }
            // Two separate promises: the number the monitor says it recorded, and below it the
            // number it says it received, must both equal the frames found in the files.
            if (claimed && *claimed != recorded) {
                return Failure{kNothingLost, "the summary of " + module->path + " says " +
                                                 std::to_string(*claimed) +
                                                 " reports reached its recordings; they hold " +
                                                 std::to_string(recorded) + ": " + *summary};
            }
            if (recorded != reports) {
                return Failure{kNothingLost, "the summary of " + module->path + " says " + std::to_string(reports) +
                                                 " reports; its recordings (" + std::to_string(recordings.size()) +
                                                 ") hold " + std::to_string(recorded) + ": " + *summary};
            }
        }
        return std::nullopt;
    }

    // Every byte each power-on sent is in the recordings: each recording one unbroken stretch of
    // one power-on's bytes, no byte in two, none left out (only an unplugged module's last bytes,
    // still in the line when it went, may be missing).
    std::optional<Failure> CheckNothingLost() {
        for (const auto& module : m_modules) {
            // A half-open range of positions in one power-on's sent bytes, and the file that holds
            // them.
            struct Stretch {
                std::size_t from, to;
                std::string path;
                bool endsRun;
            };
            std::vector<std::vector<Stretch>> stretches(module->powerOns.size());
            for (const auto& [path, endsRun] : m_recordings[module->index]) {
                const std::vector<std::uint8_t> bytes = WithoutAnswerFrames(ReadBytes(path));
                // A run that ended before its first report leaves nothing to place.
                if (bytes.empty()) {
                    continue;
                }
                bool placed = false;
                for (std::size_t p = 0; p < module->powerOns.size() && !placed; ++p) {
                    // The whole recording must match in one piece, so a single lost or changed
                    // byte inside it makes the search fail for every power-on.
                    const std::vector<std::uint8_t> sent = module->powerOns[p].sim->SentReportBytes();
                    const auto at = std::search(sent.begin(), sent.end(), bytes.begin(), bytes.end());
                    if (at != sent.end()) {
                        const std::size_t from = std::size_t(at - sent.begin());
                        stretches[p].push_back({from, from + bytes.size(), path, endsRun});
                        placed = true;
                    }
                }
                if (!placed) {
                    return Failure{kNothingLost, path + " (" + std::to_string(bytes.size()) +
                                                     " bytes) is no unbroken stretch of what " + module->id +
                                                     " sent: bytes lost or changed inside it"};
                }
            }
            for (std::size_t p = 0; p < module->powerOns.size(); ++p) {
                const std::size_t sent = module->powerOns[p].sim->SentReportBytes().size();
                auto& list = stretches[p];
                // The recordings are listed in the order of the summaries; the walk below needs
                // them by position.
                std::sort(list.begin(), list.end(), [](const Stretch& a, const Stretch& b) { return a.from < b.from; });
                std::size_t covered = 0;
                bool afterStop = true; // a run may also stop before its first byte is read
                for (const Stretch& s : list) {
                    // Say one recording covers 0 to 70 and the next begins at 84: the gap of 14
                    // bytes is within the 38 of kStopTail and passes, unless strictStop is set. If
                    // the next begins at 63 instead, bytes 63 to 70 are in two recordings and the
                    // check fails.
                    if (s.from > covered && afterStop && s.from - covered <= kStopTail && !m_options.strictStop) {
                        m_stopTails += s.from - covered; // sent as the run stopped: see kStopTail
                    } else if (s.from != covered) {
                        return Failure{kNothingLost,
                                       module->id + " power-on " + std::to_string(p + 1) + ": bytes " +
                                           std::to_string(std::min(covered, s.from)) + " to " +
                                           std::to_string(std::max(covered, s.from)) +
                                           (s.from > covered ? " are in no recording" : " are in two recordings") +
                                           " (next: " + s.path + ")"};
                    }
                    covered = s.to;
                    afterStop = s.endsRun;
                }
                const bool running = Running() != nullptr && p + 1 == module->powerOns.size();
                // What was sent after the end of the last recording. For a power-on without
                // recordings this is all it sent.
                const std::size_t missing = sent - covered;
                // An unplugged module may lose up to 4096 bytes at its end; one that is still
                // plugged in may lose no more than the stop tail.
                const bool inTheLine = module->powerOns[p].vanished && missing <= 4096;
                const bool atTheStop = afterStop && missing <= kStopTail && !m_options.strictStop;
                if (!running && missing > 0 && !inTheLine && !atTheStop) {
                    return Failure{kNothingLost, module->id + " power-on " + std::to_string(p + 1) + " sent " +
                                                     std::to_string(sent) + " bytes; the recordings hold the first " +
                                                     std::to_string(covered)};
                }
            }
        }
        return std::nullopt;
    }

    // ---- writes from the broker

    static std::string WritePayload(int value) {
        return value > kLargestNumberPayload ? std::string("abc") : std::to_string(value);
    }
    std::string HoldTopic(const Module& module) const { return "zelk-radar/" + module.id + "/param/nOffTime"; }

    // Home Assistant sets the module's hold time (QoS 1, as it publishes a number's command).
    void PublishWrite(Module& module, const std::string& payload) {
        const int value = std::atoi(payload.c_str());
        // "abc" is tested by name because atoi turns it into 0, which would otherwise enter the
        // set of permitted values. A value the monitor must refuse is left out, so finding it in
        // the module later is a failure.
        if (payload != "abc" && value <= 65535 && module.Present()) {
            module.sentHolds.insert(value);
        }
        if (m_brokerUp) {
            m_watcher->Publish(HoldTopic(module) + "/set", payload);
        }
        // CheckWrites counts its publishing bound from here, so it is set even when the broker is
        // down and nothing was sent.
        m_lastWriteAt = Clock::now();
    }

    // The monitor's lines since the last look: each "nOffTime=V written" is what the module now
    // holds. False (with the line in bad) for a value the monitor should have refused.
    bool ReadWriteLines(MonitorRun& run, std::string& bad) {
        const std::string err = ReadText(run.err);
        // Stops at the last line break, because the monitor may be in the middle of a line. With
        // "abc" and a line break followed by "de", four bytes are consumed and "de" waits for its
        // rest.
        const std::size_t end = err.rfind('\n');
        if (end == std::string::npos || end + 1 <= m_errScanned) {
            return true;
        }
        std::istringstream lines(err.substr(m_errScanned, end + 1 - m_errScanned));
        m_errScanned = end + 1;
        for (std::string line; std::getline(lines, line);) {
            for (const auto& module : m_modules) {
                const std::string mark = "MQTT " + HoldTopic(*module) + "/set: nOffTime=";
                const std::size_t at = line.find(mark);
                if (at == std::string::npos || line.find(" written", at) == std::string::npos) {
                    continue;
                }
                const std::string value = line.substr(at + mark.size(), line.find(" written", at) - at - mark.size());
                // Anything but plain digits up to 65535 should have been refused. An empty value
                // fails here too, before stol could throw on it.
                if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
                    std::stol(value) > 65535) {
                    bad = line;
                    return false;
                }
                module->expectedHold = std::stoi(value);
            }
        }
        return true;
    }

    // Each payload is answered (within a bound) by a line saying it was written or refused; a
    // payload the monitor must refuse is never written.
    std::optional<Failure> AwaitWriteOutcomes(const Module& module, const std::vector<std::string>& payloads,
                                              bool mustAnswer, std::size_t errFrom) {
        MonitorRun* run = Running();
        // With no monitor, or no broker that accepts it, no answer can be expected.
        if (run == nullptr || !m_brokerUp || m_refusing) {
            return std::nullopt;
        }
        for (const std::string& payload : payloads) {
            const auto deadline = Clock::now() + kWriteOutcomeBound;
            const std::string written = "MQTT " + HoldTopic(module) + "/set: nOffTime=" + payload + " written";
            const std::string refused = HoldTopic(module) + "/set \"" + payload + "\" refused";
            // A write that failed on the line: "zelk-radar: MQTT <topic>: <why>".
            const std::string failed = "zelk-radar: MQTT " + HoldTopic(module) + "/set: ";
            for (;;) {
                const std::string all = ReadText(run->err);
                // Leaves out older lines, which could hold an answer to an equal payload from an
                // earlier step. The minimum keeps substr from throwing when the text is shorter
                // than the offset.
                const std::string err = all.substr(std::min(errFrom, all.size()));
                if (err.find(written) != std::string::npos) {
                    const bool mustRefuse = payload == "abc" || std::atoi(payload.c_str()) > 65535;
                    if (mustRefuse) {
                        return Failure{kNothingElse, "the monitor wrote \"" + payload + "\": " + Tail(err)};
                    }
                    break;
                }
                // A refusal or a failed write is an answer as well. Whether the module then holds
                // the right value is decided by CheckWrites.
                if (err.find(refused) != std::string::npos || err.find(failed) != std::string::npos) {
                    break;
                }
                if (Clock::now() >= deadline) {
                    if (mustAnswer) {
                        return Failure{kWriteHeld, "the monitor was online on the broker, yet the write of \"" + payload +
                                                       "\" to " + module.id + " left no line within " +
                                                       std::to_string(kWriteOutcomeBound.count()) + " s: " + Tail(err)};
                    }
                    break;
                }
                std::this_thread::sleep_for(20ms); // poll of the monitor's stderr file
            }
        }
        return std::nullopt;
    }

    // After every step: the module holds the hold time the monitor last wrote, no other
    // parameter and no value never sent has reached it, and the value held is on its state topic.
    std::optional<Failure> CheckWrites() {
        MonitorRun* run = Running();
        if (run == nullptr) {
            return std::nullopt;
        }
        for (const auto& module : m_modules) {
            if (!module->Present()) {
                continue;
            }
            // A write may be under way: its line comes once the module has answered the read-back.
            const auto deadline = Clock::now() + kWriteOutcomeBound;
            int held = 0;
            for (;;) {
                std::string bad;
                // Both sides are read again in each round, because the module changes before the
                // line appears. If it held 30 and 45 is being written, the word may already be 45
                // while expectedHold is still 30; the round after the line has come makes them
                // equal.
                if (!ReadWriteLines(*run, bad)) {
                    return Failure{kNothingElse, "the monitor wrote a value it should have refused: " + bad};
                }
                held = int(module->Sim().GetParamWord(zelk::sim::ParamField::OffTime));
                if (held == module->expectedHold || Clock::now() >= deadline) {
                    break;
                }
                std::this_thread::sleep_for(20ms); // poll of the monitor's stderr and the module
            }
            if (held != module->expectedHold) {
                return Failure{kWriteHeld, module->id + " holds nOffTime " + std::to_string(held) +
                                               "; the last value the monitor wrote (or its power-on's) is " +
                                               std::to_string(module->expectedHold) + "; the monitor's stderr: " +
                                               Tail(ReadText(run->err))};
            }
            for (int f = 0; f < zelk::sim::kParamFieldCount; ++f) {
                const auto field = zelk::sim::ParamField(f);
                if (field != zelk::sim::ParamField::OffTime &&
                    module->Sim().GetParamWord(field) != module->powerOnWords[std::size_t(f)]) {
                    return Failure{kNothingElse, module->id + ": parameter field " + std::to_string(f) +
                                                     " changed; only the hold time was written"};
                }
            }
            // At this point the module and the monitor agree, so this catches a value both report
            // but the driver did not publish. The value from power-on is allowed, as nothing needs
            // to have been written.
            if (held != int(module->powerOnWords[std::size_t(zelk::sim::ParamField::OffTime)]) &&
                module->sentHolds.count(held) == 0) {
                return Failure{kNothingElse, module->id + " holds nOffTime " + std::to_string(held) +
                                                 ", which nobody sent since its power-on"};
            }
            if (!m_brokerUp || m_refusing) {
                continue;
            }
            // The latest of the events that can delay the message starts the clock. The limit
            // below is cut off at zero when the bound has already run out.
            const auto since = std::max({m_brokerBack, m_monitorStarted, module->returnedAt, m_lastWriteAt});
            const auto limit = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(since + PublishBound() - Clock::now()),
                                        std::chrono::milliseconds(0));
            const std::string topic = HoldTopic(*module);
            const std::string expected = std::to_string(module->expectedHold);
            // Looks at the newest connection alone, from the last message backwards: after a
            // reconnection, what was heard before says nothing about what the broker holds now. No
            // message on the topic gives an empty result, which equals no expected value.
            const auto newest = [&](const std::vector<Message>& messages) -> std::optional<std::string> {
                int connection = 0;
                for (const Message& m : messages) {
                    connection = std::max(connection, m.connection);
                }
                for (auto m = messages.rbegin(); m != messages.rend(); ++m) {
                    if (m->connection == connection && m->topic == topic) {
                        return m->payload;
                    }
                }
                return std::nullopt;
            };
            if (!m_watcher->WaitFor([&](const std::vector<Message>& messages) { return newest(messages) == expected; },
                                    limit)) {
                const auto said = newest(m_watcher->Messages());
                return Failure{kWritePublished, module->id + " holds nOffTime " + expected + "; " + topic + " says " +
                                                    (said ? "\"" + *said + "\"" : std::string("nothing")) + " " +
                                                    std::to_string(PublishBound().count() / 1000) +
                                                    " s after the change; the monitor's stderr: " + Tail(ReadText(run->err))};
            }
        }
        return std::nullopt;
    }

    // ---- the invariants after every step

    std::string AvailabilityTopic(const Module& module) const { return "zelk-radar/" + module.id + "/availability"; }
    std::string StateTopic(const Module& module) const { return "zelk-radar/" + module.id + "/state"; }

    // The newest availability on the subscriber's newest connection (retained messages are lost
    // with a restarted broker): what a client that subscribes now is told.
    std::optional<std::string> NewestAvailability(const std::vector<Message>& messages, const Module& module) const {
        int connection = 0;
        for (const Message& m : messages) {
            connection = std::max(connection, m.connection);
        }
        const std::string topic = AvailabilityTopic(module);
        for (auto m = messages.rbegin(); m != messages.rend(); ++m) {
            if (m->connection == connection && m->topic == topic) {
                return m->payload;
            }
        }
        return std::nullopt;
    }

    bool WaitForNewestAvailability(const Module& module, const std::string& payload, std::chrono::milliseconds limit) {
        return m_watcher->WaitFor(
            [&](const std::vector<Message>& messages) {
                const auto newest = NewestAvailability(messages, module);
                return newest && *newest == payload;
            },
            limit);
    }

    // The bound within which the monitor is heard again: 10 s, after a longer outage its pause.
    std::chrono::milliseconds PublishBound() const {
        const auto pause = std::min<Clock::duration>(m_outage, kLongestPause);
        return std::chrono::duration_cast<std::chrono::milliseconds>(kPublishBound + pause);
    }

    // Goes from the most basic expectation to the most specific: the monitor is alive, no password
    // was written, a refusal was told, retries are spaced, states and availability are published,
    // writes have arrived. A later check would fail as a mere consequence of an earlier one, so
    // the order decides which invariant is named.
    std::optional<Failure> Check() {
        MonitorRun* run = Running();
        if (!m_runs.empty() && !m_runs.back().ended) {
            int status = 0;
            // WNOHANG only asks. An end found here was not requested by the driver, so it counts
            // as a crash even with exit status 0.
            if (::waitpid(run->pid, &status, WNOHANG) == run->pid) {
                run->ended = true;
                run->status = status;
                return Failure{kNoCrash, "the monitor ended by itself: " + DescribeStatus(status) + "; its stderr: " +
                                             Tail(ReadText(run->err))};
            }
        }
        // The files of earlier runs are searched again each time. In plain mode the passwords are
        // not in use and the search is skipped.
        for (const MonitorRun& r : m_runs) {
            for (const std::string& file : {r.out, r.err}) {
                const std::string text = ReadText(file);
                for (const std::string& secret : {m_password, m_wrongPassword}) {
                    if (m_schedule.mode != BrokerMode::Plain && text.find(secret) != std::string::npos) {
                        return Failure{kNoSecret, file + " holds the password"};
                    }
                }
            }
        }
        // Has to come before the return for a missing monitor below, since a refused monitor has
        // already ended. The flag is cleared so that one refused start is judged once.
        if (m_refusedAtStart) {
            m_refusedAtStart = false;
            const MonitorRun& refused = m_runs.back();
            const std::string err = ReadText(refused.err);
            if (!refused.ended || !WIFEXITED(refused.status) || WEXITSTATUS(refused.status) != 2) {
                return Failure{kRefusalTold, "started while the broker refuses its login, the monitor " +
                                                 (refused.ended ? DescribeStatus(refused.status) : std::string("still runs")) +
                                                 " (expected exit status 2): " + Tail(err)};
            }
            if (err.find("MQTT broker " + BrokerLabel()) == std::string::npos || err.find("login refused") == std::string::npos) {
                return Failure{kRefusalTold, "the refused login at the start is not told naming the broker and the reason: " + Tail(err)};
            }
        }
        if (run == nullptr) {
            return std::nullopt;
        }
        if (m_refusing) {
            if (m_refusalPending) {
                // Told once per outage: after the monitor's last connection to the broker.
                const auto told = [&] {
                    const std::string err = ReadText(run->err);
                    // Lines before the last "connected again" belong to an earlier outage, and a
                    // refusal told then does not count for this one.
                    const std::size_t back = err.rfind("connected again");
                    const std::string fresh = back == std::string::npos ? err : err.substr(back);
                    return fresh.find("MQTT broker " + BrokerLabel()) != std::string::npos &&
                           fresh.find("login refused") != std::string::npos;
                };
                const auto deadline = m_refusedSince + PublishBound();
                while (!told() && Clock::now() < deadline) {
                    std::this_thread::sleep_for(50ms); // poll of the monitor's stderr file
                }
                if (!told()) {
                    return Failure{kRefusalTold, "the broker refuses the monitor's login since " +
                                                     std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_refusedSince).count()) +
                                                     " ms; its stderr does not say so naming the broker and the reason: " +
                                                     Tail(ReadText(run->err)) + "; the broker's log: " +
                                                     Tail(m_broker.Log(), 1500)};
                }
                // The steps that follow in the same refusal do not look for the line again;
                // RestartBroker sets the flag anew.
                m_refusalPending = false;
            }
            // Each client tries again after a growing pause (1 s, 2 s, 4 s, ...): at most one
            // attempt a second, and a few at once after the restart.
            const std::string log = m_broker.Log().substr(std::min(m_refusalLogFrom, m_broker.Log().size()));
            const double seconds = std::chrono::duration<double>(Clock::now() - m_refusedSince).count();
            const std::size_t refusals = Occurrences(log, "disconnected, not authorised");
            // The seconds are cut to whole ones: two modules after 4.6 s are allowed 2 * (3 + 4) =
            // 14 refusals.
            const std::size_t allowed = m_modules.size() * (3 + std::size_t(seconds));
            if (refusals > allowed) {
                return Failure{kNoTightRetry, std::to_string(refusals) + " refused logins in " + std::to_string(int(seconds)) +
                                                  " s (at most " + std::to_string(allowed) + " expected)"};
            }
            return CheckWrites();
        }
        if (!m_brokerUp) {
            return CheckWrites();
        }
        // States go out again: after the broker's return or the monitor's start, from a module
        // that reports.
        bool reporting = false;
        for (const auto& module : m_modules) {
            reporting = reporting || (module->Present() && !module->quiet);
        }
        const auto since = std::max(m_brokerBack, m_monitorStarted);
        // Messages before this position were there before the running monitor started and prove
        // nothing about it.
        const std::size_t from = std::max(m_messagesAtReturn, m_messagesAtStart);
        if (reporting && m_statesExpected) {
            auto heard = since; // a module that came back reports once the monitor found it
            for (const auto& module : m_modules) {
                heard = std::max(heard, module->returnedAt);
            }
            const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(heard + PublishBound() - Clock::now());
            const bool published = m_watcher->WaitFor(
                [&](const std::vector<Message>& messages) {
                    // One state message from either module is enough; the modules are looked at
                    // one by one under availability below.
                    for (std::size_t i = from; i < messages.size(); ++i) {
                        if (messages[i].topic.size() > 6 && messages[i].topic.ends_with("/state")) {
                            return true;
                        }
                    }
                    return false;
                },
                std::max(limit, std::chrono::milliseconds(0)));
            if (!published) {
                return Failure{kPublishes, "no state message within " + std::to_string(PublishBound().count() / 1000) +
                                               " s of the broker's return, the monitor's start or a module's return; "
                                               "the monitor's stderr: " + Tail(ReadText(run->err)) +
                                               "; the broker's log: " + Tail(m_broker.Log(), 1200)};
            }
            m_statesExpected = false;
        }
        // Availability: online for a module that is there, not online for one that is gone.
        for (const auto& module : m_modules) {
            const auto changed = std::max({since, module->vanishedAt, module->returnedAt});
            // The bound counts from the last change that concerns this module, and becomes zero
            // once it has passed, so an old change earns no new waiting time.
            const auto limit = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(changed + PublishBound() - Clock::now()),
                                        std::chrono::milliseconds(0));
            const bool present = module->Present();
            const bool ok = m_watcher->WaitFor(
                [&](const std::vector<Message>& messages) {
                    const auto newest = NewestAvailability(messages, *module);
                    // For a missing module no availability at all is as good as "offline", since a
                    // restarted broker may have nothing to tell. For a module that is there,
                    // silence is a failure.
                    return present ? newest && *newest == "online" : !newest || *newest != "online";
                },
                limit);
            if (!ok) {
                const auto newest = NewestAvailability(m_watcher->Messages(), *module);
                return Failure{kAvailability, module->id + " is " + (present ? "running" : "gone") + "; its availability says " +
                                                  (newest ? "\"" + *newest + "\"" : std::string("nothing")) + " " +
                                                  std::to_string(PublishBound().count() / 1000) +
                                                  " s after the change; the monitor's stderr: " + Tail(ReadText(run->err))};
            }
        }
        return CheckWrites();
    }

    void Log(const std::string& line) const {
        if (m_options.log) {
            m_options.log(line);
        }
    }

    // A reference, so the schedule given to the constructor must outlive this object.
    const MqttSchedule& m_schedule;
    MqttWorldOptions m_options;
    // Declared before the broker, because members are built in this order and the broker's path
    // comes from it. It is also destroyed after the broker, the watcher and the modules, so the
    // folder is removed when they are gone.
    ScratchFolder m_scratch;
    CTestBroker m_broker;
    std::unique_ptr<CMqttWatcher> m_watcher;
    // Held by pointer, so a Module keeps its address while the list grows.
    std::vector<std::unique_ptr<Module>> m_modules;
    std::vector<MonitorRun> m_runs;
    // Each module's recordings, from the summaries, oldest first; whether it was its run's last.
    std::map<int, std::vector<std::pair<std::string, bool>>> m_recordings;
    std::size_t m_stopTails = 0;
    std::string m_password, m_wrongPassword, m_watchPassword, m_passwordFile;
    bool m_brokerUp = false;
    // True only while the broker is up: RestartBroker sets both flags together, and KillBroker
    // clears both.
    bool m_refusing = false;
    bool m_refusalPending = false;
    bool m_refusedAtStart = false;
    bool m_statesExpected = true;
    std::size_t m_refusalLogFrom = 0;
    std::size_t m_messagesAtReturn = 0;
    std::size_t m_messagesAtStart = 0;
    Clock::time_point m_brokerBack{};
    // When the monitor last lost its access to the broker, through a kill or through a refusing
    // restart.
    Clock::time_point m_brokerDownSince{};
    Clock::time_point m_refusedSince{};
    Clock::time_point m_monitorStarted{};
    // How long the last outage was, set by a normal restart and used by PublishBound.
    Clock::duration m_outage{};
    Clock::time_point m_lastWriteAt{};
    std::size_t m_errScanned = 0; // how much of the running monitor's stderr ReadWriteLines has read
};

} // namespace

// An unknown name returns false and leaves out as it was.
bool ParseMqttInjection(const std::string& name, MqttInjection& out) {
    static const std::map<std::string, MqttInjection> names = {
        {"false-online", MqttInjection::FalseOnline}, {"drop-states", MqttInjection::DropStates},
        {"mute-refusal", MqttInjection::MuteRefusal}, {"tight-retry", MqttInjection::TightRetry},
        {"leak-secret", MqttInjection::LeakSecret},   {"crash-monitor", MqttInjection::CrashMonitor},
        {"lost-writes", MqttInjection::LostWrites},   {"foreign-write", MqttInjection::ForeignWrite}};
    const auto found = names.find(name);
    if (found == names.end()) {
        return false;
    }
    out = found->second;
    return true;
}

// True for the injections StartMonitor carries out through LD_PRELOAD, which therefore need the
// path of a preload library in the options. A new one of that kind must be added in both places.
bool IsPreloaded(MqttInjection injection) {
    return injection == MqttInjection::DropStates || injection == MqttInjection::MuteRefusal ||
           injection == MqttInjection::LeakSecret || injection == MqttInjection::LostWrites;
}

// The same words that ParseMqttCase accepts after "mode". The question mark is reached only by a
// value outside the enumeration, and would not parse.
const char* BrokerModeName(BrokerMode mode) {
    switch (mode) {
    case BrokerMode::Plain: return "plain";
    case BrokerMode::Password: return "password";
    case BrokerMode::Tls: return "tls";
    }
    return "?";
}

// One line of a case file. The word, and which of module and value follow it, must agree with the
// kinds, hasModule and hasValue in ParseMqttCase, or a saved case cannot be read back. Noise of 5
// bytes on module 1 becomes "noise 1 5".
std::string FormatMqttStep(const MqttStep& step) {
    const std::string m = " " + std::to_string(step.module);
    switch (step.kind) {
    case MqttStepKind::BrokerKill: return "broker-kill";
    case MqttStepKind::BrokerRestart: return "broker-restart";
    case MqttStepKind::BrokerRefuse: return "broker-refuse";
    case MqttStepKind::BrokerDies: return "broker-dies-mid-publish";
    case MqttStepKind::Vanish: return "vanish" + m;
    case MqttStepKind::Return: return "return" + m;
    case MqttStepKind::Quiet: return "quiet" + m;
    case MqttStepKind::Noise: return "noise" + m + " " + std::to_string(step.value);
    case MqttStepKind::Period: return "period" + m + " " + std::to_string(step.value);
    case MqttStepKind::Heal: return "heal" + m;
    case MqttStepKind::Term: return "sigterm";
    case MqttStepKind::Wait: return "wait " + std::to_string(step.value);
    case MqttStepKind::Write: return "write" + m + " " + std::to_string(step.value);
    case MqttStepKind::WriteTwo: return "write-two" + m + " " + std::to_string(step.value);
    case MqttStepKind::WriteRestart: return "write-restart" + m + " " + std::to_string(step.value);
    }
    return "?";
}

// Reads the text FormatMqttCase writes. On failure it returns false with the reason in error, and
// the schedule may be partly filled. The seed is not part of the format, so it keeps its default.
bool ParseMqttCase(const std::string& text, MqttSchedule& schedule, std::string& error) {
    static const std::map<std::string, MqttStepKind> kinds = {
        {"broker-kill", MqttStepKind::BrokerKill}, {"broker-restart", MqttStepKind::BrokerRestart},
        {"broker-refuse", MqttStepKind::BrokerRefuse}, {"broker-dies-mid-publish", MqttStepKind::BrokerDies},
        {"vanish", MqttStepKind::Vanish}, {"return", MqttStepKind::Return}, {"quiet", MqttStepKind::Quiet},
        {"noise", MqttStepKind::Noise}, {"period", MqttStepKind::Period}, {"heal", MqttStepKind::Heal},
        {"sigterm", MqttStepKind::Term}, {"wait", MqttStepKind::Wait}, {"write", MqttStepKind::Write},
        {"write-two", MqttStepKind::WriteTwo}, {"write-restart", MqttStepKind::WriteRestart}};
    schedule = {};
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // Cuts a comment off; without a # find returns npos and the whole line stays. A line with
        // nothing left is skipped but still counted, so the numbers in errors match the file.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) {
            continue;
        }
        const auto bad = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        if (word == "mode") {
            std::string mode;
            words >> mode;
            if (mode == "plain" || mode == "password" || mode == "tls") {
                schedule.mode = mode == "plain" ? BrokerMode::Plain : mode == "password" ? BrokerMode::Password : BrokerMode::Tls;
                continue;
            }
            return bad("mode is plain, password or tls");
        }
        if (word == "modules") {
            // This line has to stand before the steps, because each step's module is compared with
            // the count known at that point.
            if (!(words >> schedule.modules) || schedule.modules < 1 || schedule.modules > 2) {
                return bad("modules is 1 or 2");
            }
            continue;
        }
        const auto kind = kinds.find(word);
        if (kind == kinds.end()) {
            return bad("unknown step " + word);
        }
        MqttStep step;
        step.kind = kind->second;
        const bool write = step.kind == MqttStepKind::Write || step.kind == MqttStepKind::WriteTwo ||
                           step.kind == MqttStepKind::WriteRestart;
        const bool hasModule = step.kind == MqttStepKind::Vanish || step.kind == MqttStepKind::Return ||
                               step.kind == MqttStepKind::Quiet || step.kind == MqttStepKind::Noise ||
                               step.kind == MqttStepKind::Period || step.kind == MqttStepKind::Heal || write;
        const bool hasValue = step.kind == MqttStepKind::Noise || step.kind == MqttStepKind::Period ||
                              step.kind == MqttStepKind::Wait || write;
        // The module is read before the value, as in "write 1 300". The tests run from left to
        // right and stop at the first failure, so a missing module is not followed by an attempt
        // to read the value.
        if ((hasModule && !(words >> step.module)) || (hasValue && !(words >> step.value)) || step.module < 0 ||
            step.module >= schedule.modules || step.value < 0) {
            return bad("the step's module (below modules) or value is missing or wrong");
        }
        schedule.steps.push_back(step);
    }
    // The Term step is where the exit and the recordings are checked, so a case that ended
    // otherwise would leave both unexamined.
    if (schedule.steps.empty() || schedule.steps.back().kind != MqttStepKind::Term) {
        error = "the last step must be sigterm";
        return false;
    }
    return true;
}

std::string FormatMqttCase(const MqttSchedule& schedule, const std::string& comment) {
    std::ostringstream out;
    // Each line of the comment gets its own #, so a failure text of several lines cannot be taken
    // for steps when the case is read back.
    std::istringstream lines(comment);
    for (std::string line; std::getline(lines, line);) {
        out << "# " << line << "\n";
    }
    out << "mode " << BrokerModeName(schedule.mode) << "\n" << "modules " << schedule.modules << "\n";
    for (const MqttStep& step : schedule.steps) {
        out << FormatMqttStep(step) << "\n";
    }
    return out.str();
}

// The same seed and step count give the same schedule, so the order and number of the draws are
// part of the behaviour: a draw added in the middle changes every step after it for all known
// seeds. The result holds stepCount steps, the final Term included, plus the writes mixed in
// afterwards; a count of 1 or less leaves the Term step and perhaps no more.
MqttSchedule GenerateMqttSchedule(std::uint64_t seed, int stepCount) {
    Generator g(seed);
    MqttSchedule schedule;
    schedule.seed = seed;
    schedule.mode = BrokerMode(g.Below(3));
    schedule.modules = 1 + g.Below(2);
    // Weighted kinds: time passing and the broker's steps most often.
    struct Weighted {
        MqttStepKind kind;
        int weight;
    };
    const std::array<Weighted, 12> kinds{{{MqttStepKind::Wait, 4},
                                          {MqttStepKind::BrokerKill, 2},
                                          {MqttStepKind::BrokerRestart, 3},
                                          {MqttStepKind::BrokerRefuse, 1},
                                          {MqttStepKind::BrokerDies, 1},
                                          {MqttStepKind::Vanish, 1},
                                          {MqttStepKind::Return, 2},
                                          {MqttStepKind::Quiet, 1},
                                          {MqttStepKind::Noise, 1},
                                          {MqttStepKind::Period, 1},
                                          {MqttStepKind::Heal, 1},
                                          {MqttStepKind::Term, 1}}};
    int total = 0;
    for (const Weighted& w : kinds) {
        total += w.weight;
    }
    for (int i = 0; i + 1 < stepCount; ++i) {
        // The weights add up to 19. A pick of 7 loses 4 for Wait and 2 for BrokerKill, and the
        // remaining 1 is below the 3 of BrokerRestart, so that kind is taken.
        int pick = g.Below(total);
        MqttStep step;
        for (const Weighted& w : kinds) {
            if (pick < w.weight) {
                step.kind = w.kind;
                break;
            }
            pick -= w.weight;
        }
        // Drawn for each step, also for the kinds that have no module, so that the use of the
        // stream does not depend on that. The number is set to 0 further down where it has no
        // meaning, as it is after reading a case file.
        step.module = g.Below(schedule.modules);
        switch (step.kind) {
        // Waits run from 100 to 1500 ms in steps of 100.
        case MqttStepKind::Wait: step.value = 100 + 100 * g.Below(15); break;
        // At most 12 bytes of noise, the figure kStopTail allows for with each report. Raise the
        // two together.
        case MqttStepKind::Noise: step.value = 1 + g.Below(12); break;
        case MqttStepKind::Period: step.value = std::array<int, 4>{20, 50, 100, 250}[std::size_t(g.Below(4))]; break;
        case MqttStepKind::BrokerRefuse:
            if (schedule.mode == BrokerMode::Plain) {
                // Changed after the draw, so the mode does not influence which numbers the
                // following steps get.
                step.kind = MqttStepKind::BrokerRestart; // a broker without logins refuses nobody
            }
            break;
        default: break;
        }
        if (step.kind != MqttStepKind::Wait && step.kind != MqttStepKind::Noise && step.kind != MqttStepKind::Period &&
            step.kind != MqttStepKind::Vanish && step.kind != MqttStepKind::Return && step.kind != MqttStepKind::Quiet &&
            step.kind != MqttStepKind::Heal) {
            step.module = 0;
        }
        schedule.steps.push_back(step);
    }
    // Writes from a stream of their own, between the steps above: the same seed keeps giving the
    // same broker, module and monitor steps as before writes were among them.
    Generator writes(seed ^ 0x7772697465ull);
    std::vector<MqttStep> steps;
    for (const MqttStep& step : schedule.steps) {
        steps.push_back(step);
        // A write follows about one step in three.
        if (writes.Below(3) != 0) {
            continue;
        }
        MqttStep write;
        write.kind = std::array<MqttStepKind, 3>{MqttStepKind::Write, MqttStepKind::WriteTwo,
                                                 MqttStepKind::WriteRestart}[std::size_t(writes.Below(3))];
        write.module = writes.Below(schedule.modules);
        const int pick = writes.Below(20);
        // Of twenty picks, fourteen give a value from 1 to 600, three the number 70000, which is
        // out of range, and three 70001, which WritePayload turns into "abc".
        write.value = pick < 14 ? 1 + writes.Below(600) : pick < 17 ? kLargestNumberPayload : kLargestNumberPayload + 1;
        steps.push_back(write);
    }
    schedule.steps = std::move(steps);
    // Added after the writes, so that it is the last step whatever was mixed in.
    schedule.steps.push_back({MqttStepKind::Term, 0, 0});
    return schedule;
}

// Stops at the first failure and returns its step, counted from 0, with the invariant and the
// detail; the default verdict stands for a schedule that passed. Trouble with the setup, such as a
// broker that does not start, leaves as an exception instead. Once the world is built, its
// destructor ends the processes on each of these ways out.
MqttVerdict RunMqttSchedule(const MqttSchedule& schedule, const MqttWorldOptions& options) {
    CMqttWorld world(schedule, options);
    for (std::size_t i = 0; i < schedule.steps.size(); ++i) {
        if (auto failure = world.Make(schedule.steps[i], int(i))) {
            return {false, int(i), failure->invariant, failure->detail};
        }
    }
    return {};
}

} // namespace zelk::explore::mqttdrive
