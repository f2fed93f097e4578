// The facts reader on any bytes (a file beside a recording anyone may have edited or replaced):
// it never crashes; what it reads holds only what the tool writes (a "source" of the three words,
// a "time" text or null, values that are numbers), and everything else is refused with its path.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "params/RadarParam.h"
#include "tuning/RecordingFacts.h"

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const RecordingFactsRead facts = ParseRecordingFacts(text, "x.json");
    for (const std::string& warning : facts.warnings) {
        Require(warning.rfind("x.json: ", 0) == 0);
    }
    if (facts.status != RecordingFactsRead::Status::Read) {
        Require(facts.status == RecordingFactsRead::Status::Malformed);
        Require(facts.error.rfind("x.json: ", 0) == 0);
        Require(facts.parametersJson.empty() && facts.values.empty());
        return 0;
    }
    Require(facts.error.empty());
    Require(facts.source == "read" || facts.source == "written" || facts.source == "unknown");
    Require(!facts.reportPeriodMs || IsValidReportTimeMS(*facts.reportPeriodMs));
    // What tune --json copies out is the "parameters" object, and it holds nothing unexpected.
    const nlohmann::json parameters = nlohmann::json::parse(facts.parametersJson, nullptr, false);
    Require(parameters.is_object() && parameters["source"] == facts.source);
    for (const auto& [name, value] : parameters.items()) {
        Require(name == "source" || name == "time" || name == "values");
    }
    for (const auto& [name, value] : facts.values) {
        Require(!name.empty());
        const nlohmann::json number = nlohmann::json::parse(value, nullptr, false);
        Require(number.is_number());
    }
    return 0;
}
