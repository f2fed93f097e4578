#pragma once
// "tune": how well the module followed the marks of what was true, for one or more recordings,
// with the parameters each was made with; two or more side by side.
#include <optional>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/TuneStudy.h"

namespace zelk::cli {

struct TuneOptions {
    std::vector<std::string> recordings;
    // One marks file for every recording; empty: each recording's own (beside it).
    std::string marksFile;
    // The report period for frames without logged times; default the recording's own (from the
    // facts beside it), else 50 ms.
    std::optional<int> periodMs;
    bool json = false;
    // Group the recordings by this parameter of their facts (a sweep); "" for none.
    std::string by;
    // Where the chart goes: ".svg" for SVG, else PNG; "" for none.
    std::string plotPath;
    // A page of its own with everything; "" for none.
    std::string reportPath;
    // Each crossed limit is named on context.err and the command ends with kExitLimitCrossed.
    std::vector<TuneLimit> limits;
};

// Every recording and marks file is read before anything is printed: one that cannot be read, or
// marks that do not parse (named with their line), end the command with the file status. A
// recording without marks, or with all its marks past its last frame, gives no figures and says why
// on context.err. The chart and the page are written whole or not at all.
int RunTune(CommandContext& context, const TuneOptions& options);

} // namespace zelk::cli
