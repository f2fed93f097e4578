#pragma once
// Cuts the radar module's report stream into 7-byte report frames:
// AA AA, state, distance low, distance high, 55 55.
#include <cstdint>

#include "common/Containers.h"

// Bytes in one report frame.
inline constexpr int kReportFrameSize = 7;

// Receives what the parser finds, in stream order.
class IReportFrameSink {
public:
    virtual ~IReportFrameSink() = default;
    // An accepted frame: its state byte and its distance in cm.
    virtual void OnReportFrame(std::uint8_t state, std::uint16_t distance) = 0;
    // A header AA AA whose tailer was not 55 55; the scan goes on one byte later.
    virtual void OnTailerInvalid() = 0;
};

// Consumes every complete frame from the front of buffer, skipping stray bytes one at a time, and
// keeps the unconsumed rest (at most 6 bytes) for the next read. Allocates nothing per frame.
void ParseReportFrames(CBaseBuffer& buffer, IReportFrameSink& sink);

// Logs an accepted frame at level 2: "State=<state>, M_D=<distance, 3 digits at least>\r\n".
void LogReportFrame(int state, int distance);
// Logs a header with a wrong tailer at level 2: "Tailer TAG Invalid!\r\n".
void LogTailerInvalid();
