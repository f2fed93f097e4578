#include "cli/Commands.h"

#include "common/System.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/CliError.h"
#include "cli/ParamCommands.h"
#include "cli/PortList.h"
#include "session/RecordingDecoder.h"

namespace zelk::cli {

namespace {

// Standard output closed or full: the table did not arrive, which is a failure of the command.
void FinishOutput(CommandContext& context) {
    // Buffered text may fail only when it is pushed out, so the flush has to come before the
    // check.
    context.out.flush();
    if (context.out.fail()) {
        throw CliError(kExitDevice, "standard output: write error");
    }
}

// Prints what the module holds after a write or restore, then reports how the sequence ended.
int FinishWrite(CommandContext& context, const ParamWriteResult& result, ParamFormat format) {
    // The values read back are printed and flushed before an error code is turned into an
    // exception, so the user sees what the module holds after a failed sequence too. A failure of
    // the output is reported ahead of the sequence's own error.
    if (result.readBack) {
        context.out << FormatParams(result.held, format);
    }
    FinishOutput(context);
    if (result.code != kExitDone) {
        throw CliError(result.code, result.error);
    }
    return kExitDone;
}

ParamChanges ChangesFromArguments(const std::vector<std::string>& values) {
    // A single argument without '=' names a parameter file. Two or more arguments are each parsed
    // as an assignment, as is a single one that contains '='.
    if (values.size() == 1 && values.front().find('=') == std::string::npos) {
        return LoadParamFile(values.front());
    }
    ParamChanges changes;
    for (const std::string& value : values) {
        ParseAssignment(value, changes);
    }
    return changes;
}

// The table once the input shows itself a recording: the header comes with the first frame, and
// broken frames seen before it wait for it, so a file that holds no report prints nothing.
class CTableOnFirstFrame final : public IRecordingFrameSink {
public:
    explicit CTableOnFirstFrame(CRecordingTable& table) : m_table(table) {}
    void Frame(std::uint64_t number, int state, int distance) override {
        if (!m_started) {
            m_started = true;
            m_table.Header();
            // With two broken frames before the first good one, the table gets the header, two
            // TailerInvalid calls and then the frame. The counter ends at zero and is not used
            // again once the table has started.
            for (; m_brokenBefore > 0; --m_brokenBefore) {
                m_table.TailerInvalid();
            }
        }
        m_table.Frame(number, state, distance);
    }
    void TailerInvalid() override {
        if (m_started) {
            m_table.TailerInvalid();
        } else {
            ++m_brokenBefore;
        }
    }

private:
    CRecordingTable& m_table;
    bool m_started = false;
    std::uint64_t m_brokenBefore = 0;
};

} // namespace

int RunPorts(CommandContext& context, bool json) {
    for (const PortEntry& port : ListPorts()) {
        if (json) {
            nlohmann::ordered_json row;
            row["port"] = "COM" + std::to_string(port.number);
            row["path"] = port.path;
            row["virtual"] = port.isVirtual;
            // The replace handler puts a substitute character where a path is not valid UTF-8; by
            // default dump would throw. Each port is one JSON object on its own line.
            context.out << row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        } else {
            context.out << port.Label() << '\n';
        }
    }
    FinishOutput(context);
    return kExitDone;
}

int RunInfo(CommandContext& context, const std::string& port, int baudRate) {
    CDeviceConnection device(ResolvePort(port), baudRate);
    context.out << device.ReadFirmwareVersion() << '\n';
    FinishOutput(context);
    return kExitDone;
}

int RunParamsGet(CommandContext& context, const std::string& port, int baudRate, ParamFormat format) {
    CDeviceConnection device(ResolvePort(port), baudRate);
    context.out << FormatParams(ReadModuleParams(device), format);
    FinishOutput(context);
    return kExitDone;
}

int RunParamsSet(CommandContext& context, const std::string& port, int baudRate,
                 const std::vector<std::string>& values, ParamFormat format) {
    // The arguments are parsed before the port is opened, so an exception from them leaves the
    // module untouched.
    const ParamChanges changes = ChangesFromArguments(values);
    CDeviceConnection device(ResolvePort(port), baudRate);
    return FinishWrite(context, WriteModuleParams(device, changes), format);
}

int RunParamsRestore(CommandContext& context, const std::string& port, int baudRate, ParamFormat format) {
    CDeviceConnection device(ResolvePort(port), baudRate);
    return FinishWrite(context, RestoreModuleParams(device), format);
}

int RunDecode(CommandContext& context, const std::string& file, ReportFormat format) {
    const bool fromStdin = file == "-";
    const std::string name = fromStdin ? "standard input" : file;
    // A named file is read only when it is a regular one, as tune and the review window read a
    // recording: a FIFO nobody writes would wait for good, a device may never end. Standard input
    // is whatever the caller made it.
    CRegularFileReader opened;
    if (!fromStdin) {
        std::string notRegular;
        errno = 0;
        if (!opened.Open(file, notRegular)) {
            throw CliError(kExitDevice, notRegular.empty()
                                            ? name + ": cannot be read (" + std::strerror(errno) + ")"
                                            : name + ": cannot be read (" + notRegular +
                                                  ", not a recording; only a regular file is read)");
        }
    }
    CRowWriter writer(context.out);
    CRecordingTable table(writer, format);
    CTableOnFirstFrame sink(table);
    DecodeSummary summary;
    if (fromStdin) {
        ReadStandardInputAsBytes();
    }
    const bool readOk = fromStdin ? DecodeStream(stdin, sink, summary) : DecodeFile(opened, sink, summary);
    const int readError = errno;
    if (!writer.Flush()) {
        throw CliError(kExitDevice, "standard output: write error");
    }
    if (!readOk) {
        throw CliError(kExitDevice, name + ": read error (" + std::strerror(readError) + ")");
    }
    if (summary.frames == 0) {
        // A random file or a session log holds no report: an empty table is no answer.
        throw CliError(kExitDevice, NoReportFrameReason(name, summary));
    }
    context.err << DescribeSummary(name, summary) << '\n';
    return kExitDone;
}

} // namespace zelk::cli
