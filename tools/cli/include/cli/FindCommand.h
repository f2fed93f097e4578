#pragma once
// "find": which port holds a module, at which rate, with which firmware, and whether it reports;
// or why a port has none (busy, no permission, nothing answers).
#include <string>
#include <vector>

#include "cli/Commands.h"

namespace zelk::cli {

struct FindOptions {
    std::vector<std::string> ports; // empty: every port the list shows
    std::vector<int> rates;         // empty: kProbeRates
    bool json = false;
};

// Probes the ports side by side and prints one line (or JSON object) per port, in the order
// given. Exit status 0 when a module was found on any port, 2 when none was (or no port exists).
int RunFind(CommandContext& context, const FindOptions& options);

} // namespace zelk::cli
