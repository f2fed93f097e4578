#pragma once
// What a recording was made with, kept beside it as "<stem>.json" for "<stem>.dat": the tool's
// version, the port, its USB identity, the line rate, the report period, the firmware version and
// the detection parameter record as the tool last read it from the module or wrote it there in
// that session, with when and which of the two ("unknown" when neither happened). Everything in it
// is what the session already knew; nothing is asked of the module for it, unless the user asked
// for the parameters to be read at each start (then read inside the start's own command mode).
//
// The file is one JSON object:
//   {"tool_version":"1.0.0","port":{"label":"COM3","path":"/dev/ttyUSB0"},
//    "usb":{"vendor_id":"1a86","product_id":"7523","serial":"…"} or null,
//    "baud_rate":256000,"report_period_ms":50,"firmware_version":"…" or null,
//    "parameters":{"source":"read"|"written"|"unknown","time":"2026-05-01T14:03:07.125+02:00" or null,
//                  "values":{"nMotionlessRangeMin":30,…} or null}}
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/SerialPortIdentity.h"
#include "params/RadarParam.h"

enum class ParamRecordSource : std::uint8_t { Unknown, Read, Written };

// The parameter record as the session last knew it.
struct ParamRecordFact {
    ParamRecordSource source = ParamRecordSource::Unknown;
    // When it was read or written: milliseconds since 1970 (UTC).
    std::optional<std::int64_t> unixMs;
    std::optional<RadarParam> values;
};

struct RecordingFacts {
    std::string toolVersion;
    std::string portLabel;
    std::string portPath;
    std::optional<SerialPortIdentity> usb;
    int baudRate = 0;
    int reportPeriodMs = 0;
    // Empty: not known.
    std::string firmwareVersion;
    ParamRecordFact parameters;
};

// "…/X.dat" → "…/X.json"; a name without ".dat" gets ".json" appended.
std::string RecordingFactsPathFor(const std::string& recordingPath);

// "read" / "written" / "unknown".
const char* ParamRecordSourceName(ParamRecordSource source);

// The JSON text of the file (one line and its end).
std::string FormatRecordingFacts(const RecordingFacts& facts);
// Writes the facts beside the recording. False with error set (path and reason) when the file
// could not be written whole.
bool WriteRecordingFactsBeside(const std::string& recordingPath, const RecordingFacts& facts, std::string& error);

// The detection parameters of a facts file, name and value as its JSON text ("30", "0.85"), in
// the order the file holds them; empty when the record is not known.
using ParamValueTexts = std::vector<std::pair<std::string, std::string>>;

// The largest facts file read: the tool writes well under 2 KB.
inline constexpr std::uint64_t kRecordingFactsFileLimit = 1024 * 1024;

// What the command line needs of a facts file: whether it was there and sound, the parameter
// record as the file's JSON text, and its values as texts for comparing.
struct RecordingFactsRead {
    // Unreadable: not a regular file, too large or refused by the system; Malformed: not a facts
    // file, or its "parameters" not of the types the tool writes.
    enum class Status { Read, Missing, Unreadable, Malformed } status = Status::Missing;
    // For Unreadable and Malformed: the file's path and why.
    std::string error;
    // What was odd but did not make the file unusable, each a sentence naming the file: a
    // "report_period_ms" that is no whole number from 1 to 15000 (it is then not taken).
    std::vector<std::string> warnings;
    // The "parameters" object as JSON text; "" unless Read.
    std::string parametersJson;
    // Its "source" and "time" ("" when null), and the file's "report_period_ms".
    std::string source;
    std::string time;
    std::optional<int> reportPeriodMs;
    ParamValueTexts values;
};
// The facts text of the file at path (path only names it in messages). Read only when the text is
// a JSON object with a "parameters" object whose "source" is "read", "written" or "unknown",
// whose "time" is a text or null and whose "values" is null or an object of the detection
// parameters' names, each with a number (a whole one for a whole-number parameter); anything else
// is Malformed, naming the first thing wrong.
RecordingFactsRead ParseRecordingFacts(std::string_view text, const std::string& path);
// The facts file beside the recording: only a regular file of at most kRecordingFactsFileLimit
// bytes, opened without waiting (ReadSmallFileUtf8), then ParseRecordingFacts.
RecordingFactsRead ReadRecordingFactsBeside(const std::string& recordingPath);
