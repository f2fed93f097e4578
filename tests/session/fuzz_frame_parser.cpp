// Any byte stream, cut into reads anywhere: the parser gives the same frames and wrong-tailer
// events as for the stream in one piece, and never keeps more than six bytes between reads.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "session/ReportFrameParser.h"

namespace {

struct Event {
    int state; // -1: wrong tailer
    int distance;
    bool operator==(const Event&) const = default;
};

class CollectingSink final : public IReportFrameSink {
public:
    std::vector<Event> events;
    void OnReportFrame(std::uint8_t state, std::uint16_t distance) override {
        events.push_back({state, distance});
    }
    void OnTailerInvalid() override { events.push_back({-1, 0}); }
};

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks the read sizes: 1 .. 16 bytes per read, varying along the stream.
    const unsigned seed = data[0];
    const std::uint8_t* stream = data + 1;
    const std::size_t length = size - 1;

    CollectingSink whole;
    CBaseBuffer wholeBuffer;
    wholeBuffer.AppendBuffer(stream, length);
    ParseReportFrames(wholeBuffer, whole);
    Require(wholeBuffer.GetAvailSize() <= 6);

    CollectingSink pieces;
    CBaseBuffer buffer;
    std::size_t at = 0;
    for (unsigned n = 0; at < length; ++n) {
        const std::size_t chunk = std::min<std::size_t>(1 + (seed * 7 + n * 13) % 16, length - at);
        buffer.AppendBuffer(stream + at, chunk);
        at += chunk;
        ParseReportFrames(buffer, pieces);
        Require(buffer.GetAvailSize() <= 6);
    }
    Require(pieces.events == whole.events);
    Require(buffer.GetAvailSize() == wholeBuffer.GetAvailSize());
    return 0;
}
