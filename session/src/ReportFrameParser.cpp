#include "session/ReportFrameParser.h"

#include <cstring>

#include "common/DbgOutput.h"

namespace {

constexpr std::uint8_t kHeaderByte = 0xAA;
constexpr std::uint8_t kTailerByte = 0x55;
constexpr int kLogLevel = 2;

} // namespace

void ParseReportFrames(CBaseBuffer& buffer, IReportFrameSink& sink) {
    const std::uint8_t* b = buffer.GetBuffer();
    const std::size_t avail = buffer.GetAvailSize();
    if (b == nullptr || avail < kReportFrameSize) {
        return;
    }
    const std::size_t lastStart = avail - kReportFrameSize; // last position a whole frame fits at
    std::size_t p = 0;
    while (p <= lastStart) {
        if (b[p] != kHeaderByte) {
            // Garbage between frames: jump to the next header candidate in one step.
            const void* next = std::memchr(b + p + 1, kHeaderByte, lastStart - p);
            p = next ? std::size_t(static_cast<const std::uint8_t*>(next) - b) : lastStart + 1;
            continue;
        }
        if (b[p + 1] != kHeaderByte) {
            ++p;
            continue;
        }
        if (b[p + 5] != kTailerByte || b[p + 6] != kTailerByte) {
            sink.OnTailerInvalid();
            ++p;
            continue;
        }
        sink.OnReportFrame(b[p + 2], std::uint16_t(b[p + 3] | (b[p + 4] << 8)));
        p += kReportFrameSize;
    }
    // A partial frame at the end waits for the next read.
    if (p != 0) {
        buffer.SetBuffer(b + p, avail - p);
    }
}

void LogReportFrame(int state, int distance) {
    DbgOutputA(kLogLevel, "State=%d, M_D=%03d\r\n", state, distance);
}

void LogTailerInvalid() {
    DbgOutputA(kLogLevel, "Tailer TAG Invalid!\r\n");
}
