/*
 * Reads, writes and restores a module's parameters by running the library's CParamSequences with
 * two adapters, one in place of the device and one in place of the window. The sequences report
 * plain success or failure; the adapters record the last result, the groups accepted and the error
 * message shown, from which the exit code and error text are made. Reading reports failure by
 * exception, while a failed write or restore is described in its result and followed by a
 * read-back.
 */
#include "cli/ParamCommands.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliError.h"
#include "params/ParamKeys.h"
#include "params/ParamMessages.h"
#include "params/ParamSequences.h"

namespace zelk::cli {

namespace {

// Runs the sequences' calls as one exchange of the link and keeps why the last one failed, which
// the library's plain success flags do not tell. Once the module did not take command mode,
// nothing more is sent: writes outside command mode would only be refused for the wrong reason.
// Without an exchange (the link had no open port) every call fails as on a closed port.
class CObservedParamDevice final : public IParamDevice {
public:
    explicit CObservedParamDevice(CDeviceConnection& device) : m_exchange(device.Link().BeginExchange()) {}

    bool IsConnected() override { return m_exchange && m_exchange->IsConnected(); }
    void StartCmdMode(int retries, int timeoutMs) override {
        // A missing exchange counts as refused too, so code that explains a failure has to look at
        // the link before it looks at this flag.
        m_commandModeRefused = !m_exchange || m_exchange->StartCmdMode(retries, timeoutMs) == 0;
    }
    void CleanData(int ms) override {
        if (m_exchange) {
            m_exchange->CleanData(ms);
        }
    }
    std::uint16_t SendCommand(std::uint16_t command, ParamReplyCallback callback, void* context,
                              int timeoutMs) override {
        // Recorded as a time-out, a result of the library's own, so that ModuleRefused does not
        // take it for a status from the module.
        if (m_commandModeRefused) {
            m_lastResult = ZELK_SEND_TIMEOUT;
        } else {
            m_lastResult = m_exchange ? m_exchange->SendCommand(command, nullptr, 0, callback, context, timeoutMs)
                                      : ZELK_SEND_NOT_CONNECTED;
        }
        return m_lastResult;
    }
    // The library keeps the answer's status word, so a refusal and a silent module can be told
    // apart.
    int SetParameter(std::uint16_t group, int count, const std::uint16_t* ids, const std::uint32_t* values,
                     int timeoutMs) override {
        if (m_commandModeRefused) {
            m_lastResult = ZELK_SEND_TIMEOUT;
            return 0;
        }
        const int accepted = m_exchange ? m_exchange->SetParameter(group, count, ids, values, timeoutMs) : 0;
        // Fetched right after the call, before another command can replace it.
        m_lastResult = m_exchange ? m_exchange->LastCommandResult() : ZELK_SEND_NOT_CONNECTED;
        if (accepted != 0) {
            // Holds accepted groups in the order they were sent; after a failure this is what
            // tells the user how far the write came.
            m_written.push_back(group);
        }
        return accepted;
    }
    void StopCmdMode() override {
        if (m_exchange) {
            m_exchange->StopCmdMode();
        }
    }

    bool CommandModeRefused() const { return m_commandModeRefused; }
    std::uint16_t LastResult() const { return m_lastResult; }
    const std::vector<std::uint16_t>& WrittenGroups() const { return m_written; }

private:
    std::unique_ptr<CLineExchange> m_exchange;
    bool m_commandModeRefused = false;
    std::uint16_t m_lastResult = 0;
    std::vector<std::uint16_t> m_written;
};

// The window side of the sequences: no boxes, the messages are kept for the caller; the values
// "typed" are the ones to write.
class CCommandLineParamUi final : public IParamSequenceUi, public IToolDlgInterface {
public:
    // Keeps a reference: the record must outlive this object and is the same one the sequences are
    // given, so defaults set here are seen there.
    explicit CCommandLineParamUi(RadarParam& record) : m_record(record) {}

    void ShowMessage(std::uint32_t stringId, bool isError) override {
        // A later error replaces an earlier one, and messages that are not errors are dropped.
        if (isError) {
            m_error = stringId;
        }
    }
    void ShowParam() override {}
    void ShowNotFiniteField(float RadarParam::*field) override { m_notFinite = field; }
    bool ReadEditValues(RadarParam& out) override {
        // Hands over the values from SetTyped, which therefore has to be called before a write. It
        // reports success because there is no form whose text could fail to parse.
        CopyModuleFields(out, m_typed);
        return true;
    }
    IToolDlgInterface* GetOwner() override { return this; }
    void SetDefaultParameter() override { SetDefaultRadarParam(m_record); }
    void StopDetection() override {}

    void SetTyped(const RadarParam& typed) { m_typed = typed; }
    std::optional<std::uint32_t> Error() const { return m_error; }
    // The float field the sequence refused to send, or null.
    float RadarParam::*NotFinite() const { return m_notFinite; }

private:
    RadarParam& m_record;
    RadarParam m_typed;
    std::optional<std::uint32_t> m_error;
    float RadarParam::*m_notFinite = nullptr;
};

// Protocol results at or above this value are the library's own (time-out, write failure...).
constexpr std::uint16_t kFirstLibraryResult = 0xA000;

// Zero is success and 0xA000 upward belongs to the library, so a refusal is 1 to 0x9FFF: status 1
// is the module's answer, 0xA000 is not.
bool ModuleRefused(std::uint16_t result) {
    return result != 0 && result < kFirstLibraryResult;
}

const char* GroupName(std::uint16_t group) {
    switch (group) {
    case zelk::proto::CmdWriteGeneral:
        return "ranges and hold time";
    case zelk::proto::CmdWriteNoiseFloor:
        return "noise-floor coefficients";
    case zelk::proto::CmdWriteIir:
        return "IIR filter coefficients";
    case zelk::proto::CmdWriteWindow:
        return "frame sliding-window sizes";
    case zelk::proto::CmdWriteFilter:
        return "alpha-beta filter coefficients";
    case zelk::proto::CmdWriteCalibration:
        return "distance calibration";
    default:
        return "parameters";
    }
}

// Gives decimal numbers in the order written: 5 and 7 become "5, 7", and an empty list becomes
// "none".
std::string GroupList(const std::vector<std::uint16_t>& groups) {
    std::string text;
    for (const std::uint16_t g : groups) {
        text += (text.empty() ? "" : ", ") + std::to_string(g);
    }
    return text.empty() ? "none" : text;
}

// Finds the name by comparing member pointers with the key table. The caller makes sure that the
// pointer is not null.
const char* FloatFieldName(float RadarParam::*field) {
    for (const ParamKey& key : ParamKeysInRecordOrder()) {
        if (key.floatField == field) {
            return key.name;
        }
    }
    return "a float parameter";
}

// The group whose refusal message the sequence showed.
std::uint16_t GroupOfMessage(std::uint32_t messageId) {
    // An empty record is enough, since just the ids and message ids of the groups are used, not
    // their values. The result is 0 when no group has this message.
    for (const ParamGroup& group : BuildParamGroups(RadarParam{})) {
        if (group.failureMessageId == messageId) {
            return group.id;
        }
    }
    return 0;
}

// Why a write or restore stopped, as the one error line says it.
ParamWriteResult DescribeWriteFailure(CDeviceConnection& device, const CObservedParamDevice& observed,
                                      const CCommandLineParamUi& ui) {
    ParamWriteResult result;
    // The order of the tests matters. A value that is not finite stops the sequence before
    // sending, so it comes first. The lost port comes before command mode, because a missing
    // exchange also sets the refused flag and would otherwise be reported as a silent module.
    if (ui.NotFinite() != nullptr) {
        result.code = kExitUsage;
        result.error = device.Label() + ": " + FloatFieldName(ui.NotFinite()) +
                       " is not a finite number; nothing was sent";
        return result;
    }
    const std::uint32_t messageId = ui.Error().value_or(0);
    if (messageId == kMsgNotConnected || !device.Link().IsConnected()) {
        result.code = kExitDevice;
        result.error = device.Label() + ": not present any more (the port vanished while writing)";
        return result;
    }
    if (observed.CommandModeRefused()) {
        result.code = kExitDevice;
        result.error = device.Label() + ": no answer from the module (command mode); nothing was written";
        return result;
    }
    const std::uint16_t group = GroupOfMessage(messageId);
    const std::string written = "; groups written before it: " + GroupList(observed.WrittenGroups());
    const std::string subject = "group " + std::to_string(group) + " (" + GroupName(group) + ")";
    // What remains is a failure while writing a group. A status from the module gives
    // kExitRefused; a result of the library's own gives kExitDevice. Both name the groups accepted
    // before it, since those stay changed.
    if (ModuleRefused(observed.LastResult())) {
        result.code = kExitRefused;
        result.error = device.Label() + ": the module refused " + subject + " with status " +
                       std::to_string(observed.LastResult()) + written;
    } else {
        result.code = kExitDevice;
        result.error = device.Label() + ": no answer from the module (writing " + subject + ")" + written;
    }
    return result;
}

// Reads back what the module holds after a write or restore.
void ReadBack(CDeviceConnection& device, ParamWriteResult& result) {
    try {
        result.held = ReadModuleParams(device);
        // Set after the read has returned, so held is meaningful only when readBack is true.
        result.readBack = true;
    } catch (const CliError& error) {
        // The first failure keeps its exit code. After a good write the read's own error becomes
        // the result; after a failed one a remark is added, so the cause of the failed write is
        // not hidden.
        if (result.code == kExitDone) {
            result.code = error.Code();
            result.error = std::string(error.what()) + " after the write";
        } else {
            result.error += "; what it holds now could not be read back";
        }
    }
}

} // namespace

// Returns a record only if the whole sequence succeeded. Otherwise the recorded state picks the
// error, from the lost link through command mode to the last command's result.
RadarParam ReadModuleParams(CDeviceConnection& device) {
    RadarParam record;
    CObservedParamDevice observed(device);
    CCommandLineParamUi ui(record);
    CParamSequences sequences(observed, ui, record);
    if (sequences.ReadParam()) {
        return record;
    }
    if (!device.Link().IsConnected()) {
        device.FailSilent("reading the parameters");
    }
    if (observed.CommandModeRefused()) {
        device.FailSilent("command mode");
    }
    const std::uint16_t result = observed.LastResult();
    if (ModuleRefused(result)) {
        device.Fail(kExitRefused,
                    "the module refused to read its parameters (status " + std::to_string(result) + ")");
    }
    // These three results mean that no answer came. Anything left over, including a last result of
    // 0 although the sequence failed, is treated as an answer that could not be used.
    if (result == ZELK_SEND_TIMEOUT || result == ZELK_SEND_NOT_CONNECTED ||
        result == ZELK_SEND_WRITE_FAILED) {
        device.FailSilent("reading the parameters");
    }
    device.Fail(kExitDevice, "malformed answer from the module (reading the parameters)");
}

ParamWriteResult WriteModuleParams(CDeviceConnection& device, const ParamChanges& changes) {
    RadarParam record;
    // A partial change needs the module's present values for the fields it leaves alone. If this
    // read throws, nothing has been written yet; a complete set saves the read.
    if (!changes.IsComplete()) {
        record = ReadModuleParams(device);
    }
    // The changes go into a copy, so the sequence has both the record as read and the wanted
    // values, which it gets through the ui.
    RadarParam typed = record;
    changes.ApplyTo(typed);

    CObservedParamDevice observed(device);
    CCommandLineParamUi ui(record);
    ui.SetTyped(typed);
    CParamSequences sequences(observed, ui, record);
    ParamWriteResult result;
    if (!sequences.WriteParam()) {
        result = DescribeWriteFailure(device, observed, ui);
    }
    // Done after a failure as well: some groups may have been accepted before the write stopped,
    // so neither the old nor the wanted values can be assumed.
    ReadBack(device, result);
    return result;
}

ParamWriteResult RestoreModuleParams(CDeviceConnection& device) {
    // No read is needed beforehand: the ui refers to this record and fills it with the defaults
    // when SetDefaultParameter is called.
    RadarParam record;
    CObservedParamDevice observed(device);
    CCommandLineParamUi ui(record);
    CParamSequences sequences(observed, ui, record);
    ParamWriteResult result;
    if (!sequences.RestoreDefault()) {
        result = DescribeWriteFailure(device, observed, ui);
    }
    // As after a write, the caller gets the values the module reports, not the defaults it was
    // meant to take.
    ReadBack(device, result);
    return result;
}

} // namespace zelk::cli
