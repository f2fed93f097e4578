#pragma once
// "monitor": live reports of one or more modules at once, one acquisition run (and reader thread)
// per port, until the duration ends, Ctrl-C, or every port is gone.
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/MonitorMqtt.h"

namespace zelk::cli {

struct MonitorOptions {
    std::vector<std::string> ports;
    double durationSeconds = 0; // 0: until Ctrl-C
    ReportFormat format = ReportFormat::Csv;
    std::string recordFolder; // empty: nothing recorded
    // Each start also reads the module's parameters, inside its command mode, for the facts beside
    // the recording (--read-params, with --record).
    bool readParams = false;
    int baudRate = kDefaultBaudRate;
    bool stats = false;       // each port's line figures on standard error (cli/LineStats.h)
    double statsSeconds = 10; // how often while the monitor runs; and once at the end
    MqttOptions mqtt; // url "": nothing published
};

// Rows go to context.out as they arrive (flushed per row); a port that goes away or a recording
// that fails is told at once on context.err, the others go on. Exit status 0, or 2 when a port
// went away or a recording failed. Throws before anything starts when a port cannot be opened.
int RunMonitor(CommandContext& context, const MonitorOptions& options);

} // namespace zelk::cli
