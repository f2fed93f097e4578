// Which hint a link earns from its figures and times: one table of link situations.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "session/LineHint.h"

namespace {

constexpr std::int64_t kLastReportMs = 1'765'700'000'123; // a wall-clock time of the last report

struct Case {
    const char* what;
    bool connected;
    bool versionAnswered;
    bool running;
    std::uint64_t bytes;
    std::uint64_t reports;
    std::int64_t msSinceRunBegan;
    std::int64_t msSinceLastReport;
    std::int64_t quietMs;
    LineHintKind expected;
};

constexpr Case kCases[] = {
    // Nothing to say without an open port, whatever the figures of the last run were.
    {"closed after a silent run", false, false, true, 0, 0, 60'000, 0, 3000, LineHintKind::None},
    {"connected, answered, no run", true, true, false, 0, 0, 0, 0, 3000, LineHintKind::None},
    {"connected, no answer, no run", true, false, false, 0, 0, 0, 0, 3000, LineHintKind::NoVersionAnswer},
    // Early in a run the connect's silence still speaks; a module that answered earns nothing yet.
    {"answered, silent run just short of the quiet time", true, true, true, 0, 0, 2999, 0, 3000,
     LineHintKind::None},
    {"no answer, run just short of the quiet time", true, false, true, 700, 0, 2999, 0, 3000,
     LineHintKind::NoVersionAnswer},
    // At the quiet time the run's own figures decide, answered or not.
    {"no byte at the quiet time", true, true, true, 0, 0, 3000, 0, 3000, LineHintKind::NoByte},
    // A module that never answered at this rate is not blamed on the wires when its run is silent.
    {"no byte, no answer", true, false, true, 0, 0, 9000, 0, 3000, LineHintKind::NoVersionAnswer},
    {"bytes but no report", true, false, true, 8123, 0, 3000, 0, 3000, LineHintKind::BytesButNoReport},
    {"one byte is bytes", true, true, true, 1, 0, 3000, 0, 3000, LineHintKind::BytesButNoReport},
    // Once reports came only the time since the last one counts.
    {"reporting", true, true, true, 9000, 400, 60'000, 40, 3000, LineHintKind::None},
    {"reports, no answer: the reports win", true, false, true, 9000, 400, 60'000, 40, 3000,
     LineHintKind::None},
    {"reports stopped just short of the quiet time", true, true, true, 9000, 400, 60'000, 2999, 3000,
     LineHintKind::None},
    {"reports stopped", true, true, true, 9000, 400, 60'000, 3000, 3000, LineHintKind::ReportsStopped},
    // A shorter quiet time (what the window's tests set) moves every edge with it.
    {"short quiet time, just short", true, true, true, 0, 0, 199, 0, 200, LineHintKind::None},
    {"short quiet time, no byte", true, true, true, 0, 0, 200, 0, 200, LineHintKind::NoByte},
    {"short quiet time, reports stopped", true, true, true, 70, 1, 5000, 200, 200,
     LineHintKind::ReportsStopped},
};

TEST(LineHint, EachLinkSituationGetsItsHintWithWhatItNames) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        LineHintInput input;
        input.connected = c.connected;
        input.versionAnswered = c.versionAnswered;
        input.running = c.running;
        input.figures.bytesReceived = c.bytes;
        input.figures.reportsAccepted = c.reports;
        input.figures.lastReportMs = c.reports > 0 ? kLastReportMs : 0;
        input.msSinceRunBegan = c.msSinceRunBegan;
        input.msSinceLastReport = c.msSinceLastReport;
        input.portLabel = "COM1 (/dev/ttyS0)";
        input.baudRate = 115200;
        input.quietMs = c.quietMs;

        const LineHint hint = DecideLineHint(input);
        EXPECT_EQ(hint.kind, c.expected);
        if (hint.kind == LineHintKind::None) {
            continue;
        }
        EXPECT_EQ(hint.portLabel, "COM1 (/dev/ttyS0)");
        EXPECT_EQ(hint.baudRate, 115200);
        EXPECT_EQ(hint.moduleBaudRate, 256000);
        EXPECT_EQ(hint.bytesReceived, c.bytes);
        EXPECT_EQ(hint.lastReportMs, c.reports > 0 ? kLastReportMs : 0);
    }
}

TEST(LineHint, TheDefaultQuietTimeIsThreeSeconds) {
    LineHintInput input;
    input.connected = true;
    input.running = true;
    input.msSinceRunBegan = 2999;
    EXPECT_EQ(DecideLineHint(input).kind, LineHintKind::None);
    input.msSinceRunBegan = 3000;
    EXPECT_EQ(DecideLineHint(input).kind, LineHintKind::NoByte);
}

} // namespace
