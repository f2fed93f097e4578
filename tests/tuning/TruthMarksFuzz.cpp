// The marks reader on any bytes: it never crashes, and whatever it accepts is written back by the
// writer's own line format as the same marks; the oddities of what it accepts (out of order, twice
// at a frame, past the recording's end) are each one sentence naming a line of the file.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tuning/TruthMarks.h"

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    MarksParseError error;
    std::vector<std::size_t> lines;
    const auto marks = ParseMarks(text, error, &lines);
    if (!marks) {
        Require(error.line != 0 && !error.message.empty()); // a refusal always names its line and reason
        return 0;
    }
    Require(lines.size() == marks->size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Require(lines[i] >= 2 && (i == 0 || lines[i] > lines[i - 1]));
    }
    // A recording as long as the input is bytes: some marks lie past its end.
    for (const std::string& oddity : MarksOddities(*marks, lines, size)) {
        Require(oddity.rfind("line ", 0) == 0 || oddity.rfind("lines ", 0) == 0);
    }
    std::string written = std::string(kMarksHeader) + "\n";
    for (const TruthMark& mark : *marks) {
        written += FormatMark(mark) + "\n";
    }
    MarksParseError again;
    const auto reread = ParseMarks(written, again);
    Require(reread && *reread == *marks);
    return 0;
}
