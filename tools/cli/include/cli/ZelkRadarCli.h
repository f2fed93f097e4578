#pragma once
// zelk-radar: the command line over the tool's libraries (ports, info, params, monitor, decode).
#include <ostream>

namespace zelk::cli {

// Runs one command line (argv[0] is the program). Tables and values go to out, the one-line error
// or the decode summary to err. Returns the exit status (CliError's ExitCode).
int RunZelkRadar(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace zelk::cli
