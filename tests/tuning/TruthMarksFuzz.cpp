// The marks reader on any bytes: it never crashes, and whatever it accepts is written back by the
// writer's own line format as the same marks.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tuning/TruthMarks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    MarksParseError error;
    const auto marks = ParseMarks(text, error);
    if (!marks) {
        if (error.line == 0 || error.message.empty()) {
            std::abort(); // a refusal always names its line and reason
        }
        return 0;
    }
    std::string written = std::string(kMarksHeader) + "\n";
    for (const TruthMark& mark : *marks) {
        written += FormatMark(mark) + "\n";
    }
    MarksParseError again;
    const auto reread = ParseMarks(written, again);
    if (!reread || *reread != *marks) {
        std::abort();
    }
    return 0;
}
