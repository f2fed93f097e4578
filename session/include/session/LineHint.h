#pragma once
// Why a link carries no reports, decided from what the line carried: nothing at all (no power, TX
// not wired to the adapter's RX, the wrong port), bytes that never form a report (the wrong baud
// rate), reports that stopped, or a module that did not answer the version request at the
// connect. No Qt and no clock of its own: the caller hands in the figures and the times, so the
// decision is the same for a window, a command-line tool and a table test.
#include <cstdint>
#include <string>

#include "session/AcquisitionRun.h"

// How long a run may go without an accepted report before a hint is worth showing.
inline constexpr std::int64_t kLineHintQuietMs = 3000;
// The rate the module reports at out of the box.
inline constexpr int kModuleBaudRate = 256000;

enum class LineHintKind {
    None,
    NoVersionAnswer,  // connected, and the version request got no answer (no report since, nor
                      // a byte in a run)
    NoByte,           // a run without a single byte for the quiet time, on a module that answered
    BytesButNoReport, // a run whose bytes never formed a report for the quiet time
    ReportsStopped,   // reports came, and none for the quiet time
};

struct LineHintInput {
    bool connected = false;             // the port is open
    bool versionAnswered = true;        // the module answered the version request of the connect
    bool running = false;               // a run reads the line
    AcquisitionLineFigures figures;     // the run's figures (ignored without a run)
    std::int64_t msSinceRunBegan = 0;   // while running
    std::int64_t msSinceLastReport = 0; // while running, once figures.reportsAccepted > 0
    std::string portLabel;              // "COM<n> (<path>)"
    int baudRate = 0;                   // the rate the port was opened at
    std::int64_t quietMs = kLineHintQuietMs;
};

// Which hint, with what it names; kind None carries nothing worth reading.
struct LineHint {
    LineHintKind kind = LineHintKind::None;
    std::string portLabel;
    int baudRate = 0;
    int moduleBaudRate = kModuleBaudRate;
    std::uint64_t bytesReceived = 0;
    std::int64_t lastReportMs = 0; // wall clock (ms since 1970) of the last report
};

LineHint DecideLineHint(const LineHintInput& input);
