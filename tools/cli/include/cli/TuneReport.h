#pragma once
// "tune --report": one HTML page that stands alone (its styles and its chart inside it, no script,
// nothing fetched from anywhere): the parameters that differ, the figures, the sweep when grouped,
// the chart and every recording's events.
#include <string>
#include <vector>

#include "cli/TuneStudy.h"

namespace zelk::cli {

std::string TuneReportHtml(const std::vector<TunedRecording>& recordings, const TuneGrouping* grouping);

} // namespace zelk::cli
