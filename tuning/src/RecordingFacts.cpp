/*
 * Saves what is known about a recording (port, USB identity, rates, firmware and module
 * parameters) as one line of JSON beside it, and reads such a file back. Writing passes the facts
 * through FormatRecordingFacts; writer and reader both take the path from RecordingFactsPathFor,
 * so they agree on the name. The reader insists only on a "parameters" object, takes the report
 * period if it is there and ignores the rest. A value that is not known is written as null, so its
 * key stays present.
 */
#include "tuning/RecordingFacts.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/System.h"
#include "params/ParamKeys.h"
#include "tuning/TruthMarks.h"

namespace {

using Json = nlohmann::ordered_json;

// The double nearest the float's shortest exact text, so the file shows 0.85 and not
// 0.8500000238418579.
double ShortestFloatAsDouble(float value) {
    // Without a precision, to_chars writes the fewest digits that read back as the same float.
    // Parsing that text as a double gives a number the JSON dump prints equally short.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof(text), value);
    double result = 0;
    std::from_chars(text, written.ptr, result);
    return result;
}

// Local time with its offset from UTC: "2026-05-01T14:03:07.125+02:00".
std::string FormatLocalTime(std::int64_t unixMs) {
    const std::time_t seconds = std::time_t(unixMs / 1000);
    std::tm local{};
    LocalTimeOf(seconds, local);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &local);
    // The offset is taken from the broken-down local time, so it is the one in force at that
    // moment, not the one of today.
    const long offsetMinutes = UtcOffsetSecondsOf(local) / 60;
    char tail[32];
    // The sign is printed apart from the magnitudes: -210 minutes becomes "-03:30", where dividing
    // the signed number would put a minus before the minutes too.
    std::snprintf(tail, sizeof(tail), ".%03d%c%02ld:%02ld", int(unixMs % 1000), offsetMinutes < 0 ? '-' : '+',
                  std::labs(offsetMinutes) / 60, std::labs(offsetMinutes) % 60);
    return std::string(text, length) + tail;
}

Json ParamValuesJson(const RadarParam& param) {
    Json values = Json::object();
    // Each key holds a member pointer for either a float or an int field, and IsFloat decides
    // which one may be used. The ordered JSON type keeps the order of insertion, so the file
    // follows the key order.
    for (const ParamKey& key : ParamKeysInFileOrder()) {
        if (key.IsFloat()) {
            values[key.name] = ShortestFloatAsDouble(param.*key.floatField);
        } else {
            values[key.name] = param.*key.intField;
        }
    }
    return values;
}

} // namespace

std::string RecordingFactsPathFor(const std::string& recordingPath) {
    return PathBesideRecording(recordingPath, ".json");
}

const char* ParamRecordSourceName(ParamRecordSource source) {
    switch (source) {
    case ParamRecordSource::Read:
        return "read";
    case ParamRecordSource::Written:
        return "written";
    case ParamRecordSource::Unknown:
        // Leaves the switch for the shared return, which also covers a value outside the
        // enumeration.
        break;
    }
    return "unknown";
}

std::string FormatRecordingFacts(const RecordingFacts& facts) {
    Json document = Json::object();
    document["tool_version"] = facts.toolVersion;
    document["port"] = Json{{"label", facts.portLabel}, {"path", facts.portPath}};
    if (facts.usb) {
        document["usb"] = Json{{"vendor_id", facts.usb->vendorId},
                               {"product_id", facts.usb->productId},
                               {"serial", facts.usb->serial}};
    } else {
        document["usb"] = nullptr;
    }
    document["baud_rate"] = facts.baudRate;
    document["report_period_ms"] = facts.reportPeriodMs;
    // Both branches are wrapped in Json because the conditional operator needs one common type.
    document["firmware_version"] = facts.firmwareVersion.empty() ? Json(nullptr) : Json(facts.firmwareVersion);
    Json parameters = Json::object();
    parameters["source"] = ParamRecordSourceName(facts.parameters.source);
    parameters["time"] = facts.parameters.unixMs ? Json(FormatLocalTime(*facts.parameters.unixMs)) : Json(nullptr);
    parameters["values"] = facts.parameters.values ? ParamValuesJson(*facts.parameters.values) : Json(nullptr);
    document["parameters"] = parameters;
    // Port paths and firmware texts come from outside: bytes that are no UTF-8 are replaced, not
    // a reason to lose the file.
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool WriteRecordingFactsBeside(const std::string& recordingPath, const RecordingFacts& facts, std::string& error) {
    const std::string path = RecordingFactsPathFor(recordingPath);
    const std::string text = FormatRecordingFacts(facts);
    std::FILE* out = OpenFileUtf8(path, "wb");
    // Mode "wb" has already emptied an earlier file of that name once the open succeeds.
    if (out == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts as well, since buffered bytes may only fail to reach the disk at that point.
    if (std::fclose(out) != 0 || !written) {
        error = path + ": write error";
        return false;
    }
    return true;
}

RecordingFactsRead ReadRecordingFactsBeside(const std::string& recordingPath) {
    RecordingFactsRead result;
    const std::string path = RecordingFactsPathFor(recordingPath);
    std::string text;
    if (!ReadWholeFileUtf8(path, text)) {
        result.status = RecordingFactsRead::Status::Missing;
        return result;
    }
    // With exceptions turned off, broken JSON comes back as a discarded value. The key is tested
    // before it is indexed, because operator[] on a const object must not be given a missing key.
    const Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("parameters") ||
        !document["parameters"].is_object()) {
        result.status = RecordingFactsRead::Status::Malformed;
        result.error = path + ": not a recording's facts (no \"parameters\" object)";
        return result;
    }
    const Json& parameters = document["parameters"];
    result.status = RecordingFactsRead::Status::Read;
    result.parametersJson = parameters.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (parameters.contains("source") && parameters["source"].is_string()) {
        result.source = parameters["source"].get<std::string>();
    }
    if (parameters.contains("time") && parameters["time"].is_string()) {
        result.time = parameters["time"].get<std::string>();
    }
    // An absent or wrongly typed optional entry leaves the result's default in place and does not
    // make the file malformed. A period written as 100.0 is a float to the JSON library and is
    // passed over.
    if (document.contains("report_period_ms") && document["report_period_ms"].is_number_integer()) {
        result.reportPeriodMs = document["report_period_ms"].get<int>();
    }
    if (parameters.contains("values") && parameters["values"].is_object()) {
        for (const auto& [name, value] : parameters["values"].items()) {
            // Values are kept as JSON text, so a number reads 0.85 while a string would keep its
            // quotes.
            result.values.emplace_back(name, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
    }
    return result;
}
