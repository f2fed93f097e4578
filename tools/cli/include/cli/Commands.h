#pragma once
// The commands of zelk-radar, each from parsed arguments to output and an exit status. Failures
// are thrown as CliError; what was printed before stays printed.
#include <ostream>
#include <string>
#include <vector>

#include "cli/DeviceConnection.h"
#include "cli/ParamValues.h"
#include "cli/ReportTable.h"

namespace zelk::cli {

// Where a command writes: tables and values to out, summaries to err.
struct CommandContext {
    std::ostream& out;
    std::ostream& err;
};

// "COM<n> (<path>)" per line, or with json one {"port":"COM<n>","path":..,"virtual":..} per line.
int RunPorts(CommandContext& context, bool json);
// The firmware version text on one line.
int RunInfo(CommandContext& context, const std::string& port, int baudRate);
int RunParamsGet(CommandContext& context, const std::string& port, int baudRate, ParamFormat format);
// values: one file name, or KEY=VALUE pairs. They are checked before the port is opened.
int RunParamsSet(CommandContext& context, const std::string& port, int baudRate,
                 const std::vector<std::string>& values, ParamFormat format);
int RunParamsRestore(CommandContext& context, const std::string& port, int baudRate, ParamFormat format);
// file "-" reads standard input. A file without any report frame fails (device-or-file status).
int RunDecode(CommandContext& context, const std::string& file, ReportFormat format);

} // namespace zelk::cli
