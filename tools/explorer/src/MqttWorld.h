#pragma once
// The explorer's MQTT driver: seeded schedules run against the real `zelk-radar monitor --mqtt`
// process, one or two simulated modules on pseudo-terminals and a Mosquitto broker (plain, with a
// password file, or TLS with a throw-away certificate), all started by the driver. The seed picks
// the steps: the broker killed, restarted, restarted refusing the monitor's login or killed while
// the monitor publishes; a module that vanishes and returns, goes quiet, sends noise, changes its
// report period or heals; SIGTERM to the monitor, which then starts again on the same recording
// folder; writes of the hold time from the broker (the monitor runs with --mqtt-allow-writes): one,
// two at once, one while the broker restarts, values the monitor must refuse. The invariants are checked after every step; a failing schedule is shrunk to the fewest
// steps that still break the same invariant and saved as a case file (MqttMain.cpp).
//
// Threads: everything runs on the calling thread; the simulators' threads and the subscriber's
// network thread keep what they saw under their own locks.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zelk::explore::mqttdrive {

// The invariants, by the names the explorer reports.
inline constexpr const char* kNoCrash = "no-crash";               // the monitor runs until it is told to end
inline constexpr const char* kCleanExit = "clean-exit";           // SIGTERM: exit status and summary
inline constexpr const char* kNothingLost = "nothing-lost";       // recordings hold every byte sent, once
inline constexpr const char* kPublishes = "publishes-again";      // states go out within the bound once the broker is there
inline constexpr const char* kAvailability = "availability";     // online for a running module, not for a gone one
inline constexpr const char* kRefusalTold = "refusal-told";       // a refused login is told, naming broker and reason
inline constexpr const char* kNoTightRetry = "no-tight-retry";    // a refused login is not retried in a tight loop
inline constexpr const char* kNoSecret = "no-secret";             // the password never in the monitor's output
inline constexpr const char* kWriteHeld = "write-held";           // the module holds the last value the monitor wrote
inline constexpr const char* kWritePublished = "write-published"; // the value held is on the parameter's state topic
inline constexpr const char* kNothingElse = "nothing-else-written"; // no other parameter, no refused value reaches the module

enum class BrokerMode { Plain, Password, Tls };

enum class MqttStepKind {
    BrokerKill,    // the broker dies (SIGKILL)
    BrokerRestart, // the broker (re)starts with the monitor's login valid
    BrokerRefuse,  // the broker restarts with another password for the monitor's user
    BrokerDies,    // the broker is killed as soon as the monitor's next state message arrives
    Vanish,        // module `module` is unplugged
    Return,        // an unplugged module comes back on the same path
    Quiet,         // the module stops reporting
    Noise,         // `value` bytes of noise before each report
    Period,        // reports every `value` ms
    Heal,          // line faults and the period end; a quiet module reports again
    Term,          // SIGTERM to the monitor, which is then started again on the same folder
    Wait,          // `value` ms pass
    Write,         // the hold time of `module` set to `value` from the broker (above 70000: "abc")
    WriteTwo,      // `value` and `value`+1 published at once
    WriteRestart,  // `value` published, then the broker restarts at once
};

struct MqttStep {
    MqttStepKind kind = MqttStepKind::Wait;
    int module = 0;
    int value = 0;
};

struct MqttSchedule {
    std::uint64_t seed = 0;
    BrokerMode mode = BrokerMode::Plain;
    int modules = 1;
    std::vector<MqttStep> steps; // the last is always a Term (the run's end)
};

// A fault put in from outside the code under test, to show that its invariant can trip.
enum class MqttInjection {
    None,
    FalseOnline,      // the driver publishes a retained "online" for a module it unplugged
    DropStates,       // preloaded into the monitor: its state publishes report success and send nothing
    MuteRefusal,      // preloaded: the monitor's lines about a refused login never reach stderr
    TightRetry,       // the driver logs in as the monitor, with the old password, 40 times in a row
    LeakSecret,       // preloaded: the monitor's first stderr line carries the password
    CrashMonitor,     // the driver sends the monitor SIGSEGV halfway
    LostWrites,       // preloaded: every 5th write to a recording reports success and writes nothing
    ForeignWrite,     // the driver changes the module's hold time behind the monitor's back halfway
};
bool ParseMqttInjection(const std::string& name, MqttInjection& out);
// Whether the injection is a library preloaded into the monitor (not with a sanitizer runtime).
bool IsPreloaded(MqttInjection injection);

std::string FormatMqttStep(const MqttStep& step);
const char* BrokerModeName(BrokerMode mode);
// A schedule written out by hand or saved: "mode plain|password|tls", "modules N", then one step
// a line as FormatMqttStep writes it ("#" starts a comment). False with the line and why in error.
bool ParseMqttCase(const std::string& text, MqttSchedule& schedule, std::string& error);
// The case file ParseMqttCase reads back, with each line of comment (what the schedule broke) as a
// "#" line at the top.
std::string FormatMqttCase(const MqttSchedule& schedule, const std::string& comment);
// The same seed gives the same schedule on every machine.
MqttSchedule GenerateMqttSchedule(std::uint64_t seed, int stepCount);

struct MqttVerdict {
    bool ok = true;
    int step = -1; // the step after which the invariant broke
    std::string invariant;
    std::string detail;
};

struct MqttWorldOptions {
    std::string monitorProgram;   // zelk-radar
    std::string preloadFaults;    // the monitor's fault library (MuteRefusal, DropStates, LeakSecret)
    std::string preloadLostWrites; // the lost recording writes library
    MqttInjection injection = MqttInjection::None;
    // No report may be lost at a run's stop either (the bytes a module sent between the end of
    // the monitor's reader and its stop command are otherwise allowed).
    bool strictStop = false;
    std::function<void(const std::string&)> log; // progress lines; null for none
};

MqttVerdict RunMqttSchedule(const MqttSchedule& schedule, const MqttWorldOptions& options);

} // namespace zelk::explore::mqttdrive
