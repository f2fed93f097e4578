#include "session/LineHint.h"

namespace {

LineHint Hint(LineHintKind kind, const LineHintInput& input) {
    LineHint hint;
    hint.kind = kind;
    hint.portLabel = input.portLabel;
    hint.baudRate = input.baudRate;
    hint.bytesReceived = input.figures.bytesReceived;
    hint.lastReportMs = input.figures.lastReportMs;
    return hint;
}

} // namespace

LineHint DecideLineHint(const LineHintInput& input) {
    if (!input.connected) {
        return {};
    }
    if (input.running && input.figures.reportsAccepted > 0) {
        // The module has spoken in this run: only a silence after its reports is worth a word.
        return input.msSinceLastReport >= input.quietMs ? Hint(LineHintKind::ReportsStopped, input)
                                                        : LineHint{};
    }
    if (input.running && input.msSinceRunBegan >= input.quietMs) {
        if (input.figures.bytesReceived > 0) {
            return Hint(LineHintKind::BytesButNoReport, input);
        }
        // A module that did not answer the version request at this rate cannot have understood
        // the start commands either: the rate is still the first suspect, not the wires.
        return Hint(input.versionAnswered ? LineHintKind::NoByte : LineHintKind::NoVersionAnswer, input);
    }
    // Before a run, or early in one without a report: a module that did not answer the version
    // request is the first sign of the wrong port or rate.
    return input.versionAnswered ? LineHint{} : Hint(LineHintKind::NoVersionAnswer, input);
}
