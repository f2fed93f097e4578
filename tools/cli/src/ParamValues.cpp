/*
 * Reads detection parameters from KEY=VALUE arguments, XML and JSON, and writes a record back as
 * text, XML or JSON. Reading fills a ParamChanges, in which given marks the fields that were
 * actually set; ApplyTo later copies just those into a record. A file goes from LoadParamFile to
 * ParseParamText, which picks ParseXml or ParseJson by content, not by file name. JSON and
 * arguments share StoreWindowValue, while XML has its own number reader. Indexes follow the record
 * order throughout, whereas output follows the file order.
 */
#include "cli/ParamValues.h"

#include "common/System.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "cli/CliError.h"
#include "common/Strings.h"
#include "config/XMLParser.h"
#include "params/ParamText.h"

namespace zelk::cli {

namespace {

constexpr const char* kAppConfigElement = "AppConfig";

// The index is the same one that given uses. It is not checked here, so callers pass a loop index
// or a result of FindParamKey already tested for -1.
const ParamKey& KeyAt(int index) {
    return ParamKeysInRecordOrder()[std::size_t(index)];
}

// The whole text as a number by the parameter window's rule (ParseWholeDlgNumber).
bool ParseWholeNumber(const std::string& text, double& value) {
    const std::optional<double> number = ParseWholeDlgNumber(std::wstring(text.begin(), text.end()));
    // On failure value becomes 0, which is also a valid number, so only the return value tells the
    // two apart.
    value = number.value_or(0.0);
    return number.has_value();
}

// Stores value into field index by the parameter window's rules. False when it is not finite.
bool StoreWindowValue(int index, double value, ParamChanges& changes) {
    const ParamKey& key = KeyAt(index);
    if (!std::isfinite(value)) {
        return false;
    }
    if (key.IsFloat()) {
        const float f = DlgDoubleToFloat(value);
        // A second test is needed: 1e300 is finite as a double but beyond the range of a float.
        if (!std::isfinite(f)) {
            return false;
        }
        changes.values.*key.floatField = f;
    } else {
        changes.values.*key.intField = DlgDoubleToInt32(value);
    }
    // Set last, so a refused value leaves both the field and its mark untouched.
    changes.given[std::size_t(index)] = true;
    return true;
}

[[noreturn]] void Malformed(const std::string& name, const std::string& what) {
    throw CliError(kExitDevice, name + ": malformed file (" + what + ")");
}

// appConfig.xml's rules: the configuration's own number reader, finite values only.
void ReadXmlValue(const XMLNode& node, int index, const std::string& name, ParamChanges& changes) {
    const ParamKey& key = KeyAt(index);
    const std::optional<std::string> text = node.GetAttribute(key.name);
    // An absent or empty attribute means the parameter is not given; it is no error.
    if (!text || text->empty()) {
        return;
    }
    RadarParam& values = changes.values;
    void* field = key.IsFloat() ? static_cast<void*>(&(values.*key.floatField))
                                : static_cast<void*>(&(values.*key.intField));
    // type must agree with the field chosen above, because the reader gets only an untyped pointer
    // to write through.
    const int type = key.IsFloat() ? DigitalFloat : DigitalInt32;
    if (!DigtalStringToValue(text->c_str(), int(text->size()), field, type) ||
        (key.IsFloat() && !std::isfinite(values.*key.floatField))) {
        Malformed(name, std::string(key.name) + "=\"" + *text + "\" is not a finite number of its type");
    }
    changes.given[std::size_t(index)] = true;
}

// Only the known names are looked up, so other attributes of the element are ignored; ParseJson,
// in contrast, refuses a name it does not know.
ParamChanges ParseXml(std::string_view text, const std::string& name) {
    XMLParser document;
    std::string error;
    if (!document.Load(text.data(), text.size(), &error)) {
        Malformed(name, "XML, but not a usable document: " + error);
    }
    const XMLNode node = document.GetNode(kAppConfigElement);
    if (node.IsEmpty()) {
        Malformed(name, "no AppConfig element");
    }
    ParamChanges changes;
    for (int i = 0; i < kParamKeyCount; ++i) {
        ReadXmlValue(node, i, name, changes);
    }
    return changes;
}

// What a JSON value is, for a message.
const char* JsonKind(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::array:
        return "an array";
    case nlohmann::json::value_t::string:
        return "a text";
    case nlohmann::json::value_t::boolean:
        return "true or false";
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::object:
        return "an object";
    default:
        return "a number";
    }
}

ParamChanges ParseJson(std::string_view text, const std::string& name) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 13: …" without its tag.
        std::string what = e.what();
        if (const std::size_t tag = what.find("] ");
            what.rfind("[json.", 0) == 0 && tag != std::string::npos) {
            what.erase(0, tag + 2);
        }
        Malformed(name, "JSON, but not well-formed: " + what);
    }
    if (!document.is_object()) {
        Malformed(name,
                  std::string("JSON, but ") + JsonKind(document) + ", not an object of parameter names");
    }
    ParamChanges changes;
    for (const auto& [key, value] : document.items()) {
        const int index = FindParamKey(key);
        if (index < 0) {
            Malformed(name, "unknown parameter \"" + key + "\"");
        }
        // The type is tested first, because get<double>() on a text would throw a JSON exception
        // that is not caught here.
        if (!value.is_number() || !StoreWindowValue(index, value.get<double>(), changes)) {
            Malformed(name, "\"" + key + "\" is not a finite number");
        }
    }
    return changes;
}

// The double nearest the float's shortest exact text: JSON shows 0.85, and reading that back as a
// float gives the same float again.
double ShortestFloatAsDouble(float value) {
    // A plain cast of 0.85f to double would be written as 0.8500000238418579. Going through the
    // float's shortest text gives the double 0.85. to_chars writes no closing NUL, so written.ptr
    // marks the end for from_chars.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof(text), value);
    double result = 0;
    std::from_chars(text, written.ptr, result);
    return result;
}

std::string FormatJson(const RadarParam& param) {
    // The ordered kind keeps the file order in which keys are inserted; plain nlohmann::json would
    // sort them by name.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const ParamKey& key : ParamKeysInFileOrder()) {
        if (key.IsFloat()) {
            object[key.name] = ShortestFloatAsDouble(param.*key.floatField);
        } else {
            object[key.name] = param.*key.intField;
        }
    }
    return object.dump() + "\n";
}

std::string FormatXml(const RadarParam& param) {
    XMLParser document;
    XMLNode node = document.AddNode(kAppConfigElement);
    for (const ParamKey& key : ParamKeysInFileOrder()) {
        if (key.IsFloat()) {
            node.SetAttribute(key.name, param.*key.floatField);
        } else {
            node.SetAttribute(key.name, std::int64_t(param.*key.intField));
        }
    }
    return document.SaveToString();
}

std::string FormatText(const RadarParam& param) {
    std::string text;
    for (const ParamKey& key : ParamKeysInFileOrder()) {
        text += key.name;
        text += '=';
        text +=
            key.IsFloat() ? FormatConfigFloat(param.*key.floatField) : FormatConfigInt(param.*key.intField);
        text += '\n';
    }
    return text;
}

} // namespace

// Not the opposite of IsEmpty: with some but not all fields given, both return false.
bool ParamChanges::IsComplete() const {
    for (const bool g : given) {
        if (!g) {
            return false;
        }
    }
    return true;
}

bool ParamChanges::IsEmpty() const {
    for (const bool g : given) {
        if (g) {
            return false;
        }
    }
    return true;
}

// Fields that were not given keep the value the record already has, so a partial set can be laid
// over a full record.
void ParamChanges::ApplyTo(RadarParam& record) const {
    for (int i = 0; i < kParamKeyCount; ++i) {
        if (!given[std::size_t(i)]) {
            continue;
        }
        const ParamKey& key = KeyAt(i);
        if (key.IsFloat()) {
            record.*key.floatField = values.*key.floatField;
        } else {
            record.*key.intField = values.*key.intField;
        }
    }
}

int FindParamKey(const std::string& name) {
    for (int i = 0; i < kParamKeyCount; ++i) {
        if (ConfigNameEquals(KeyAt(i).name, name.c_str())) {
            return i;
        }
    }
    return -1;
}

// Splits at the first '='; "=5" is refused for its missing name. Calls with the same changes add
// up, and a repeated name replaces its earlier value.
void ParseAssignment(const std::string& argument, ParamChanges& changes) {
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos || equals == 0) {
        throw CliError(kExitUsage, "\"" + argument + "\": KEY=VALUE expected (or one parameter file)");
    }
    const std::string name = argument.substr(0, equals);
    const std::string text = argument.substr(equals + 1);
    const int index = FindParamKey(name);
    if (index < 0) {
        throw CliError(kExitUsage, "\"" + argument + "\": unknown parameter \"" + name +
                                       "\" (\"zelk-radar params get\" lists the names)");
    }
    double value = 0;
    if (!ParseWholeNumber(text, value) || !StoreWindowValue(index, value, changes)) {
        throw CliError(kExitUsage,
                       "\"" + argument + "\": the value is not a finite number for " + KeyAt(index).name);
    }
}

// The wide encodings must be tested first, as their NUL bytes would defeat the tests on single
// characters below. Four bytes are searched because '<' is the second byte in big-endian UTF-16
// (00 3C) but the fourth in big-endian UTF-32 (00 00 00 3C).
ParamFileKind KindOfParamText(std::string_view text) {
    // UTF-16 or UTF-32, with a byte-order mark or without (a NUL in the first character): only
    // XML comes in those (the XML reader knows them; JSON files are UTF-8).
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") ||
        (text.size() >= 2 && (text[0] == '\0' || text[1] == '\0') &&
         text.substr(0, 4).find('<') != std::string_view::npos)) {
        return ParamFileKind::Xml;
    }
    // This shortens only the local view. The caller's text still has the mark, so ParseParamText
    // skips it again for JSON.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return ParamFileKind::Neither;
    }
    if (text[first] == '<') {
        return ParamFileKind::Xml;
    }
    // An array cannot hold parameters, but counting it as JSON lets ParseJson name the real
    // problem.
    if (text[first] == '{' || text[first] == '[') {
        return ParamFileKind::Json;
    }
    // A bare JSON value (a number, a text, true) is JSON too, if not one of parameters.
    return nlohmann::json::accept(text.begin(), text.end()) ? ParamFileKind::Json : ParamFileKind::Neither;
}

ParamChanges ParseParamText(const std::string& text, const std::string& name) {
    ParamChanges changes;
    switch (KindOfParamText(text)) {
    case ParamFileKind::Xml:
        changes = ParseXml(text, name);
        break;
    case ParamFileKind::Json:
        changes = ParseJson(std::string_view(text).substr(text.starts_with("\xEF\xBB\xBF") ? 3 : 0), name);
        break;
    case ParamFileKind::Neither: {
        const std::size_t first = text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) {
            Malformed(name, std::string("neither XML nor JSON: it ") +
                                (text.empty() ? "is empty" : "holds only blanks"));
        }
        // At most 16 bytes are quoted, with '?' for each one that is not printable ASCII, so
        // binary content cannot upset the terminal.
        std::string start = text.substr(first, 16);
        for (char& c : start) {
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
                c = '?';
            }
        }
        Malformed(name, "neither XML nor JSON: it begins \"" + start +
                            (text.size() - first > 16 ? "..." : "") + "\"");
    }
    }
    // Catches well-formed files without content, such as "{}", so a returned result has at least
    // one field given.
    if (changes.IsEmpty()) {
        Malformed(name, "no detection parameter in it");
    }
    return changes;
}

ParamChanges LoadParamFile(const std::string& path) {
    const SmallFileRead file = ReadSmallFileUtf8(path, kParamFileLimit);
    if (file.status != SmallFileRead::Status::Read) {
        throw CliError(kExitDevice, path + ": cannot be read (" + file.problem + ")");
    }
    // The path doubles as the name that begins each error message.
    return ParseParamText(file.content, path);
}

// Does not test for a finite value; CheckModuleCommand does that itself.
std::optional<double> ParseParamNumber(const std::string& text) {
    double value = 0;
    if (!ParseWholeNumber(text, value)) {
        return std::nullopt;
    }
    return value;
}

std::string FormatParamValue(const RadarParam& param, int index) {
    const ParamKey& key = KeyAt(index);
    return key.IsFloat() ? FormatConfigFloat(param.*key.floatField) : FormatConfigInt(param.*key.intField);
}

// Text leaves the switch and shares the final return, which also covers a value outside the
// enumeration.
std::string FormatParams(const RadarParam& param, ParamFormat format) {
    switch (format) {
    case ParamFormat::Json:
        return FormatJson(param);
    case ParamFormat::Xml:
        return FormatXml(param);
    case ParamFormat::Text:
        break;
    }
    return FormatText(param);
}

} // namespace zelk::cli
