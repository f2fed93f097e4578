#include "tuning/RecordingFactsWriter.h"

std::function<void(const std::string&)> RecordingFactsWriter(RecordingFacts base, const CRadarConnection& link,
                                                             std::function<void(const std::string&)> onFailure) {
    return [base = std::move(base), &link, onFailure = std::move(onFailure)](const std::string& recordingPath) {
        RecordingFacts facts = base;
        // Read by the start that made this recording: newer than anything the owner knew.
        if (const std::optional<StartParameterRead> read = link.StartParameters()) {
            facts.parameters = {ParamRecordSource::Read, read->unixMs, read->values};
        }
        facts.portLabel = link.PortLabel();
        facts.portPath = link.PortPath();
        facts.usb = link.PortIdentity();
        // The link says "Unknown" until the module answered.
        const std::string version = link.FirmwareVersion();
        facts.firmwareVersion = version == "Unknown" ? "" : version;
        std::string error;
        if (!WriteRecordingFactsBeside(recordingPath, facts, error) && onFailure) {
            onFailure(error);
        }
    };
}
