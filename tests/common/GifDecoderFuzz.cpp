// Feeds arbitrary bytes to the GIF decoder and steps through every frame it accepts.
#include <cstddef>
#include <cstdint>

#include "common/GifDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CGifDecoder gif;
    if (gif.LoadFromMemory(data, size) == 0) {
        return 0;
    }
    const int frames = gif.GetFrameCount();
    for (int i = 0; i <= frames && i < 64; ++i) {
        gif.DecNextFrame(i % 3 == 2);
    }
    return 0;
}
