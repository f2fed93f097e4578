#pragma once
// One schedule run against real parts: for each module a simulated module on a real
// pseudo-terminal, behind a USB adapter of its own in a made-up sysfs of the port list, and a link
// (CRadarConnection) to it, with the parameter sequences on the link's line, in a scratch folder
// (its log folder on a small tmpfs where the run has a mount namespace of its own). After every step and at the end the invariants are checked; the
// first that breaks ends the run.
//
// Threads: RunSchedule runs on the calling thread (the owner of every link); the links' watch and
// reader threads and the simulators' threads only report into the world's observers, which keep
// what they saw under their own lock.
#include <functional>
#include <string>
#include <vector>

#include "explorer/Schedule.h"

namespace zelk::explore {

// The invariants, by the names the explorer reports.
inline constexpr const char* kNothingLost = "nothing-lost";         // every received byte in its recording, in order, once
inline constexpr const char* kToldAtOnce = "told-at-once";          // a recording that cannot be made is told within 1 s
inline constexpr const char* kRunningReports = "running-reports";   // running: reports within 2 s
inline constexpr const char* kCommandMode = "not-in-command-mode";  // connected, or disconnected by the user: the module not left in command mode
inline constexpr const char* kNotReporting = "not-reporting-unasked"; // connected or disconnected, no run: the module does not report
inline constexpr const char* kMarksInRecording = "marks-in-recording"; // every tuning mark's frame lies within its recording
inline constexpr const char* kRateFound = "rate-found";             // a rate search that ran to its end found the module's rate, within 20 s
inline constexpr const char* kDisconnectHolds = "disconnect-holds"; // after Disconnect the link stays not connected
inline constexpr const char* kTrueMessages = "true-messages";       // a loss names the port and a module that did go
inline constexpr const char* kThreadsAndFds = "threads-and-fds";    // readers and descriptors back to baseline
inline constexpr const char* kOneSequence = "one-sequence-at-a-time"; // no two command sequences mixed on a line
inline constexpr const char* kToldState = "told-state";             // the link's observer was told the state it is in
inline constexpr const char* kNoCrash = "no-crash";                 // no signal, no sanitizer report

// A fault put in from outside the code under test, to show that its invariant can trip.
enum class Injection {
    None,
    HiddenStopReporting,   // the module stops reporting; the explorer's model is not told
    StayInCommandMode,     // a command-mode entry on the line that nobody leaves
    HiddenUnplug,          // the module vanishes; the explorer's model is not told
    LeakDescriptor,        // a descriptor of the module's terminal opened and kept
    MuteRecordingFailures, // the link's recording failures are not passed on to the user
    HiddenReconnect,       // after a Disconnect the port is opened again behind the user's back
    MixedSequence,         // a version query inside a command mode, on the device handle past the link
    MuteStateChange,       // the link's observer misses its next change of state
    StrayStart,            // a start of the reports on the line, past the link, while it is connected
    MarksCountTheSession,  // the marks count the frames of every recording of the session, not of their own
    HiddenRateChange,      // the module goes to 115200 baud; the explorer's model is not told
};
bool ParseInjection(const std::string& name, Injection& out);

struct Verdict {
    bool ok = true;
    int step = -1;         // the step after which the invariant broke; the step count for the end
    std::string invariant; // one of the names above
    std::string detail;
};

struct WorldOptions {
    int modules = 1;
    Injection injection = Injection::None;
    // Called before each step is made (index), e.g. to tell a watching parent process.
    std::function<void(int)> onStep;
    // The run has a mount namespace of its own (EnterOwnMountNamespace): the log folder lies on a
    // small tmpfs that the full step fills. Without one the full step changes nothing.
    bool ownMounts = false;
    // Progress lines (steps made, what each did); null for none.
    std::function<void(const std::string&)> log;
};

Verdict RunSchedule(const std::vector<Step>& steps, const WorldOptions& options);

// Gives the calling process a mount namespace of its own, whose mounts nobody else sees and that
// end with it (as root; call it while the process has one thread, e.g. right after a fork). False
// with the reason in error where the system refuses it.
bool EnterOwnMountNamespace(std::string& error);

} // namespace zelk::explore
