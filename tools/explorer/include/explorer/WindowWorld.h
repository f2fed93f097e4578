#pragma once
// The window driver: one schedule run against the real main window on Qt's offscreen platform,
// in a throw-away program folder (appConfig.xml, Image/, Log/), with simulated modules on real
// pseudo-terminals. The user's steps go through the window's controls (buttons, the port list,
// the baud box, the parameter window's boxes and buttons; the fleet window, opened from the chart
// menu, with simulated modules of its own); every message box the window opens is answered and
// its text checked. The same invariants as the link driver's where the window shows them, and the
// window's own: the shown state, the UI thread's heartbeat, nothing lost at a close and at
// SIGTERM, each fleet module's recordings holding its own reports.
//
// Threads: everything runs on the calling thread, which becomes the UI thread (it makes the
// QApplication); the window's link and the simulators have their own threads, which the driver
// never touches. Call it in a process of its own (the explorer's child): it takes SIGTERM over.
#include <string>
#include <vector>

#include "explorer/Schedule.h"
#include "explorer/World.h"

namespace zelk::explore {

// The window's invariants, by the names the explorer reports.
inline constexpr const char* kShownState = "shown-state";   // the controls show the link's state within 300 ms
// The UI thread never stops for more than 50 ms of its own (--ui-gap-ms; the time it stood ready
// while other processes had the CPUs not counted), 250 ms in a step that paints a window anew.
inline constexpr const char* kUiHeartbeat = "ui-heartbeat";
// Each fleet module's recordings hold its own reports only, one unbroken stretch of what it sent.
inline constexpr const char* kOwnFrames = "own-frames";

// A fault put in from outside the window, to show that its invariant can trip.
enum class WindowInjection {
    None,
    UiStall,      // an event posted to the UI thread that holds it twice the allowed gap
    UndrawnState, // the start button's text put back to Start while the link runs
    StrayStart,   // a start of the reports written on the module's line from outside, while connected
    StrayCommandMode,     // a command-mode entry written on the module's line from outside, while connected
    MarksCountTheSession, // the marks count the frames of every recording of the session, not of their own
    FleetForeignFrame,    // a report of the other fleet module written into a fleet module's finished recording
    FleetMarkPastTheEnd,  // a mark past the last report written beside a fleet module's finished recording
};
bool ParseWindowInjection(const std::string& name, WindowInjection& out);

// uiGapMs: the UI thread's longest allowed gap of its own (the invariant's 50 ms by default);
// uiPaintGapMs: the same in a step that paints a window anew (a resize, a review).
Verdict RunWindowSchedule(const std::vector<Step>& steps, const WorldOptions& options, WindowInjection injection,
                          int uiGapMs = 50, int uiPaintGapMs = 250);

} // namespace zelk::explore
