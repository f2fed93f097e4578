/*
 * Probes serial ports side by side and prints one line for each, as text or JSON. PortsToProbe
 * turns the options into ports, plus messages for arguments that do not resolve. RunFind gives
 * each port its own asynchronous task and collects the results in port order. The command succeeds
 * when at least one port was probed without a problem; unresolved arguments are told on the error
 * stream and do not change the exit code.
 */
#include "cli/FindCommand.h"

#include <future>
#include <nlohmann/json.hpp>

#include "cli/CliError.h"
#include "session/PortProbe.h"

namespace zelk::cli {

namespace {

// What the probe found on one port, and the port as the line names it.
struct PortFinding : PortProbeResult {
    PortChoice port;
};

const char* ProblemName(ProbeProblem problem) {
    switch (problem) {
    case ProbeProblem::None:
        // DescribeJson writes this null as a JSON null.
        return nullptr;
    case ProbeProblem::Busy:
        return "busy";
    case ProbeProblem::NoPermission:
        return "no permission";
    case ProbeProblem::NotPresent:
        return "not present";
    case ProbeProblem::CannotOpen:
        return "cannot open";
    case ProbeProblem::NothingAnswers:
        // Leaves the switch for the return below, which also serves a value outside the
        // enumerators. Without a default label a compiler can warn when a new enumerator has no
        // case.
        break;
    }
    return "nothing answers";
}

std::string Describe(const PortFinding& r) {
    std::string line = r.port.label + ": ";
    if (r.problem != ProbeProblem::None) {
        return line + r.detail;
    }
    line += std::to_string(r.baudRate) + " baud, ";
    line += r.versionAnswered ? "firmware \"" + r.firmware + "\"" : "no answer to the version request";
    line += r.reporting
                ? ", reporting"
                : ", not reporting (no report frame within " + std::to_string(kProbeListenMs) + " ms)";
    if (!r.settingsRestored) {
        line += "; its settings could not be put back";
    }
    return line;
}

std::string DescribeJson(const PortFinding& r) {
    nlohmann::ordered_json row;
    row["port"] = r.port.name;
    row["path"] = r.port.path;
    row["found"] = r.problem == ProbeProblem::None;
    // The explicit JSON type gives both branches of the conditional a common type, with nullptr
    // becoming null. The key is thus present in each row, whether or not a module was found.
    row["baud"] = r.problem == ProbeProblem::None ? nlohmann::ordered_json(r.baudRate) : nullptr;
    row["firmware"] = r.versionAnswered ? nlohmann::ordered_json(r.firmware) : nullptr;
    row["reporting"] = r.reporting;
    const char* problem = ProblemName(r.problem);
    row["problem"] = problem != nullptr ? nlohmann::ordered_json(problem) : nullptr;
    row["detail"] = r.detail.empty() ? nullptr : nlohmann::ordered_json(r.detail);
    row["seconds"] = r.seconds;
    return row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<PortChoice> PortsToProbe(const FindOptions& options, std::vector<std::string>& missing) {
    std::vector<PortChoice> ports;
    if (options.ports.empty()) {
        for (const PortEntry& entry : ListPorts()) {
            ports.push_back({entry.path, "COM" + std::to_string(entry.number), entry.Label()});
        }
        return ports;
    }
    for (const std::string& argument : options.ports) {
        // An argument that does not resolve becomes a message for later, so the remaining ports
        // are still probed.
        try {
            ports.push_back(ResolvePort(argument));
        } catch (const CliError& e) {
            missing.push_back(e.what());
        }
    }
    return ports;
}

} // namespace

int RunFind(CommandContext& context, const FindOptions& options) {
    std::vector<std::string> missing;
    const std::vector<PortChoice> ports = PortsToProbe(options, missing);
    // Reached when no port was named and none is listed. If named ports all fail to resolve, the
    // run goes on, prints their messages and returns kExitDevice.
    if (ports.empty() && missing.empty()) {
        throw CliError(kExitDevice, "no serial port present (plug the module in, or start radar_simulator)");
    }
    // The tasks use this vector by reference, so it must outlive them. It does even if an
    // exception leaves the function, since the futures declared after it are destroyed first and a
    // future from std::async waits for its task. The port is captured by copy.
    const std::vector<int>& rates = options.rates.empty() ? kProbeRates : options.rates;
    // Each port waits mostly on its line: probing them side by side costs the time of the slowest.
    std::vector<std::future<PortFinding>> probes;
    for (const PortChoice& port : ports) {
        probes.push_back(std::async(std::launch::async, [&rates, port] {
            return PortFinding{ProbePort(port.path, rates), port};
        }));
    }
    bool found = false;
    for (auto& probe : probes) {
        // Waits for this port's task and rethrows what it threw. A later port that finishes sooner
        // waits its turn, which keeps the lines in port order.
        const PortFinding result = probe.get();
        found = found || result.problem == ProbeProblem::None;
        context.out << (options.json ? DescribeJson(result) : Describe(result)) << '\n';
    }
    // Flushed before the error lines so that the findings come first. The stream is checked only
    // after those lines, so they appear even when the output failed.
    context.out.flush();
    for (const std::string& line : missing) {
        context.err << "zelk-radar: " << line << '\n';
    }
    if (context.out.fail()) {
        throw CliError(kExitDevice, "standard output: write error");
    }
    return found ? kExitDone : kExitDevice;
}

} // namespace zelk::cli
