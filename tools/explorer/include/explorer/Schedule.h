#pragma once
// A schedule of the explorer: the steps of the user (connect, start, a parameter read, ...) and of
// the modules and the machine (an unplug, a silent command, noise, a read-only log folder, ...),
// drawn from a seed, written to and read from a case file. No line, no thread: only the steps.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelk::explore {

enum class StepKind {
    // The user's, on the link of module `module`.
    Connect,    // open the module's port at 256000 baud, ask for the version
    Disconnect, // stop detection, close
    Start,      // start a run
    Stop,       // stop detection
    Read,       // the parameter window's read
    Write,      // its write: value 0 valid boxes, 1 a box that holds no number
    Restore,    // its restore of the defaults
    // The module's and the machine's.
    Vanish,     // the module's port goes away (unplug)
    Return,     // an unplugged module comes back on the same path
    Move,       // an unplugged module comes back on another path, the same USB adapter
    Silent,     // command `value` is lost (no effect, no answer)
    Short,      // command `value` takes effect, its answer is cut short
    Heal,       // every reply fault, line fault and rate change of the module ends
    Noise,      // `value` bytes of noise before each report
    Split,      // each report in two writes
    Broken,     // every `value`-th report with a wrong tail
    Period,     // reports every `value` ms
    Baud,       // the module runs at `value` baud (the link stays at 256000)
    ReadOnly,   // the log folder read-only (value 1) or writable again (value 0)
    Full,       // the log folder's disk full (value 1) or with room again (value 0)
    Restart,    // the tool is closed (the link destroyed) and started again with a new link
    // The user's again, on a connected link.
    RateSearch, // the search for the module's line rate (the chart menu's entry), posted; it goes on
                // while the next steps are made
    Mark,       // a tuning mark on the live run: value 0 nobody there, 1 someone there, 2 someone at 200 cm
    Wait,       // `value` ms pass
    // The window's own (the window driver; the link's driver lets them pass as nothing).
    Refresh,    // the port list's refresh button
    OpenParams, // the parameter window's button in the main window
    CloseParams,// the parameter window's close box
    Resize,     // the main window resized to size `value` of a fixed list
    Review,     // the newest finished recording opened for review
    Terminate,  // SIGTERM to the tool's process; the tool is started again on the same folder
    // The fleet window's (the window driver; opened from the chart menu when it is not open, with
    // its own simulated modules).
    FleetStartAll, // Start all, then `value` ms pass
    FleetStopAll,  // Stop all
    FleetMark,     // a mark for all: value 0 nobody there, 1 someone there, 2 someone at 200 cm
    FleetTileStop, // the Stop of the tile of fleet module `module` when it reads Stop, then `value` ms pass
};

struct Step {
    StepKind kind = StepKind::Wait;
    int module = 0;
    int value = 0;
    bool operator==(const Step&) const = default;
};

// How many modules (each on its own link) a schedule may use.
inline constexpr int kMaxModules = 2;
// The fleet window's modules (the window driver's, beside those of the main window).
inline constexpr int kFleetModules = 2;

// "connect 0", "silent 1 160", "wait 0 350": the step as a case file holds it.
std::string FormatStep(const Step& step);
std::optional<Step> ParseStep(const std::string& text);
const char* StepKindName(StepKind kind);

// The same seed gives the same steps on every machine (own generator, no std::distribution).
std::vector<Step> GenerateSchedule(std::uint64_t seed, int stepCount, int modules);
// The same schedule with the window's own steps among it (and no read-only log folder, which the
// window driver does not make), and the fleet window's steps (from a stream of their own, so the
// others come in the same order), for the window driver.
std::vector<Step> GenerateWindowSchedule(std::uint64_t seed, int stepCount, int modules);

// A saved failing schedule, replayed by the suite: where it came from, what it broke, its steps.
struct ExplorerCase {
    std::uint64_t seed = 0;
    int modules = 1;
    std::string invariant;
    std::vector<Step> steps;
};
std::string FormatCase(const ExplorerCase& c);
// False with the line and why in error.
bool ParseCase(const std::string& text, ExplorerCase& c, std::string& error);

} // namespace zelk::explore
