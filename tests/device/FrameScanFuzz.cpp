// Feeds arbitrary line bytes to the frame scanner, as a module or a noisy line could: every result
// must stay inside the input, and scanning must always make progress.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "device/RadarProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> rest(data, size);
    while (!rest.empty()) {
        const zelk::proto::ScanResult scan = zelk::proto::ScanFrame(rest);
        if (scan.skip > rest.size()) {
            std::abort();
        }
        if (!scan.found) {
            if (scan.skip == 0 && rest.size() >= 4 + zelk::proto::kMaxBody + 6) {
                std::abort(); // a full-size window without a frame must let bytes go
            }
            break;
        }
        if (scan.skip + scan.frameSize > rest.size() ||
            scan.payloadOffset + scan.payloadSize + 4 != scan.frameSize) {
            std::abort();
        }
        rest = rest.subspan(scan.skip + scan.frameSize);
    }
    return 0;
}
