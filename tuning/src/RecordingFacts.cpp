/*
 * Writes the circumstances of a recording as a JSON file beside it and reads them back. On the way
 * out FormatRecordingFacts builds one line of JSON and WriteRecordingFactsBeside stores it. On the
 * way in ReadRecordingFactsBeside loads the file with a size limit and ParseRecordingFacts checks
 * it, relying on ParametersProblem before it takes any value. Both directions use the same key
 * list, ParamKeysInFileOrder, and the same words for the source, so a change to what is written
 * needs the matching change in the check.
 */
#include "tuning/RecordingFacts.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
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
    // Taken from the converted local time, so the offset is the one in force at that moment,
    // daylight saving included.
    const long offsetMinutes = UtcOffsetSecondsOf(local) / 60;
    char tail[32];
    // The sign is printed apart from the hours, because whole hours lose it for offsets under an
    // hour: -30 minutes has 0 hours but must read "-00:30". An offset of -210 minutes becomes
    // "-03:30".
    std::snprintf(tail, sizeof(tail), ".%03d%c%02ld:%02ld", int(unixMs % 1000), offsetMinutes < 0 ? '-' : '+',
                  std::labs(offsetMinutes) / 60, std::labs(offsetMinutes) % 60);
    return std::string(text, length) + tail;
}

// Json keeps the order of insertion, so the values appear in the order of the key list. Each key
// says through a member pointer which field of param it stands for.
Json ParamValuesJson(const RadarParam& param) {
    Json values = Json::object();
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

// ParametersProblem accepts exactly these three words; a new source needs its word in both places.
const char* ParamRecordSourceName(ParamRecordSource source) {
    switch (source) {
    case ParamRecordSource::Read:
        return "read";
    case ParamRecordSource::Written:
        return "written";
    case ParamRecordSource::Unknown:
        break;
    }
    return "unknown";
}

// A fact that is not known is written as null rather than left out, so the same keys are present
// in every file. An empty firmware version counts as not known.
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

// error is set on failure alone and starts with the path; on success it keeps what the caller had
// in it.
bool WriteRecordingFactsBeside(const std::string& recordingPath, const RecordingFacts& facts, std::string& error) {
    const std::string path = RecordingFactsPathFor(recordingPath);
    const std::string text = FormatRecordingFacts(facts);
    // Only into a regular file: a FIFO or a device at that name is left alone.
    std::string why;
    if (!WriteRegularFileUtf8(path, text, why)) {
        error = path + ": " + why;
        return false;
    }
    return true;
}

namespace {

// A JSON value for a message: a number, text, true, false or null as its text, cut; an array or
// an object by its kind only (it may nest deeper than a dump should go).
std::string Shown(const Json& value) {
    if (value.is_array()) {
        return "an array";
    }
    if (value.is_object()) {
        return "an object";
    }
    constexpr std::size_t kShown = 40;
    const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return text.size() > kShown ? text.substr(0, kShown) + "..." : text;
}

// A whole JSON number as a signed 64-bit value; nullopt for anything else or beyond that range.
std::optional<std::int64_t> WholeNumber(const Json& value) {
    // Has to come before the signed test, which is true for unsigned numbers as well; a value
    // above INT64_MAX would then wrap to a negative one. A number written as 3.0 is a
    // floating-point value to the parser and gives nullopt.
    if (value.is_number_unsigned()) {
        const std::uint64_t u = value.get<std::uint64_t>();
        return u <= std::uint64_t(INT64_MAX) ? std::optional<std::int64_t>(std::int64_t(u)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    return std::nullopt;
}

const ParamKey* FindKey(const std::string& name) {
    for (const ParamKey& key : ParamKeysInFileOrder()) {
        if (name == key.name) {
            return &key;
        }
    }
    return nullptr;
}

// What is wrong with the "parameters" object; "" when it holds what the tool writes.
std::string ParametersProblem(const Json& parameters) {
    // An unexpected name refuses the whole file. This strictness holds inside "parameters" and its
    // "values"; other names at the top level are not looked at.
    for (const auto& [name, value] : parameters.items()) {
        if (name != "source" && name != "time" && name != "values") {
            return "\"parameters\" holds \"" + name.substr(0, 40) + "\", which the tool does not write";
        }
    }
    if (!parameters.contains("source")) {
        return "\"parameters\" has no \"source\"";
    }
    const Json& source = parameters["source"];
    if (!source.is_string() || (source != "read" && source != "written" && source != "unknown")) {
        return "\"parameters\".\"source\" is " + Shown(source) + ", not \"read\", \"written\" or \"unknown\"";
    }
    if (parameters.contains("time") && !parameters["time"].is_string() && !parameters["time"].is_null()) {
        return "\"parameters\".\"time\" is " + Shown(parameters["time"]) + ", neither a text nor null";
    }
    // Absent and null mean the same here: no values were recorded, which is not a problem.
    if (!parameters.contains("values") || parameters["values"].is_null()) {
        return {};
    }
    const Json& values = parameters["values"];
    if (!values.is_object()) {
        return "\"parameters\".\"values\" is " + Shown(values) + ", neither an object nor null";
    }
    for (const auto& [name, value] : values.items()) {
        const ParamKey* key = FindKey(name);
        if (key == nullptr) {
            return "\"parameters\".\"values\" holds \"" + name.substr(0, 40) +
                   "\", which is no detection parameter";
        }
        const std::optional<std::int64_t> whole = WholeNumber(value);
        // A float parameter takes whole numbers too, so 1 is accepted for it; a whole-number
        // parameter refuses 1.0 as well as anything beyond 32 bits.
        const bool fits =
            key->IsFloat() ? value.is_number() : whole && *whole >= INT32_MIN && *whole <= INT32_MAX;
        if (!fits) {
            return "\"" + name + "\" is " + Shown(value) + ", not " +
                   (key->IsFloat() ? "a number" : "a whole number of 32 bits");
        }
    }
    return {};
}

} // namespace

// path serves the messages alone; nothing is read from disk here. Malformed results carry an error
// and none of the file's values.
RecordingFactsRead ParseRecordingFacts(std::string_view text, const std::string& path) {
    RecordingFactsRead result;
    // With exceptions turned off, broken JSON comes back as a discarded value, which the next test
    // catches first.
    const Json document = Json::parse(text.begin(), text.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("parameters") ||
        !document["parameters"].is_object()) {
        result.status = RecordingFactsRead::Status::Malformed;
        result.error = path + ": not a recording's facts (no \"parameters\" object)";
        return result;
    }
    const Json& parameters = document["parameters"];
    // Has to pass before the lines below: they take "source" as a text without testing it again.
    if (const std::string problem = ParametersProblem(parameters); !problem.empty()) {
        result.status = RecordingFactsRead::Status::Malformed;
        result.error = path + ": not a recording's facts (" + problem + ")";
        return result;
    }
    result.status = RecordingFactsRead::Status::Read;
    result.parametersJson = parameters.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    result.source = parameters["source"].get<std::string>();
    // A null or absent time leaves result.time as it was constructed.
    if (parameters.contains("time") && parameters["time"].is_string()) {
        result.time = parameters["time"].get<std::string>();
    }
    if (document.contains("report_period_ms")) {
        const Json& period = document["report_period_ms"];
        // A whole number within what the chart can use; anything else is named and not taken.
        const std::optional<std::int64_t> whole = WholeNumber(period);
        // The range is tested on the 64-bit value, before it is narrowed to int. A bad period
        // costs a warning and not the file, since the parameters can be used without it.
        if (whole && IsValidReportTimeMS(*whole)) {
            result.reportPeriodMs = int(*whole);
        } else {
            result.warnings.push_back(path + ": \"report_period_ms\" is " + Shown(period) +
                                      ", not a whole number of ms from " + std::to_string(kMinReportTimeMS) +
                                      " to " + std::to_string(kMaxReportTimeMS) + "; it is not taken");
        }
    }
    if (parameters.contains("values") && parameters["values"].is_object()) {
        for (const auto& [name, value] : parameters["values"].items()) {
            // Kept as JSON text and not as numbers, so a value of 0.85 is handed on as "0.85".
            result.values.emplace_back(name, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
    }
    return result;
}

RecordingFactsRead ReadRecordingFactsBeside(const std::string& recordingPath) {
    const std::string path = RecordingFactsPathFor(recordingPath);
    const SmallFileRead file = ReadSmallFileUtf8(path, kRecordingFactsFileLimit);
    if (file.status == SmallFileRead::Status::Read) {
        return ParseRecordingFacts(file.content, path);
    }
    RecordingFactsRead result;
    // A missing file is no error: the result goes back as constructed, without a message. Any
    // other failure to read is reported as Unreadable with its reason.
    if (file.status != SmallFileRead::Status::Missing) {
        result.status = RecordingFactsRead::Status::Unreadable;
        result.error = path + ": cannot be read (" + file.problem + ")";
    }
    return result;
}
