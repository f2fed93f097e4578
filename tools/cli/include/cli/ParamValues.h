#pragma once
// The detection parameters as zelk-radar reads them from arguments and files and writes them out:
// KEY=VALUE pairs, an appConfig.xml-style AppConfig element, a JSON object, plain text.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "params/ParamKeys.h"
#include "params/RadarParam.h"

namespace zelk::cli {

// Some or all of the eighteen module fields.
struct ParamChanges {
    RadarParam values;
    std::array<bool, kParamKeyCount> given{}; // indexed like ParamKeysInRecordOrder()

    bool IsComplete() const;
    bool IsEmpty() const;
    // Copies the given fields into record.
    void ApplyTo(RadarParam& record) const;
};

// Index in ParamKeysInRecordOrder() of name (ASCII letter case ignored, as in appConfig.xml); -1
// when no parameter has that name.
int FindParamKey(const std::string& name);

// Takes "KEY=VALUE" into changes. VALUE follows the parameter window's number rules (C locale,
// integers truncated toward zero and held to 32 bits, floats rounded to the nearest float) but
// must be a number as a whole; a value that is not finite is refused. Throws CliError (usage).
void ParseAssignment(const std::string& argument, ParamChanges& changes);

// The largest parameter file read (an appConfig.xml is about 1 KB); a larger one is refused
// before it is read.
inline constexpr std::uint64_t kParamFileLimit = 1024 * 1024;

// What a parameter file is by its content: XML (its first character '<', or UTF-16/32 text),
// JSON (its first character '{' or '[', or a bare JSON value), or neither; a UTF-8 byte-order
// mark and blanks before the first character are passed over.
enum class ParamFileKind { Xml, Json, Neither };
ParamFileKind KindOfParamText(std::string_view text);

// Reads a parameter file: an XML document with an "AppConfig" element (appConfig.xml, or what
// "params get --format xml" wrote; other attributes are ignored), or a JSON object of parameter
// names (what "params get --format json" wrote), told apart by their content, whatever the
// file's name. Only a regular file of at most kParamFileLimit bytes is read, without waiting
// (ReadSmallFileUtf8). Throws CliError (device-or-file status) naming the file, what it is (XML,
// JSON, neither) and what is wrong with it.
ParamChanges LoadParamFile(const std::string& path);
// The same for text already in memory; name is what messages call it.
ParamChanges ParseParamText(const std::string& text, const std::string& name);

// The whole text as one number by the parameter window's rule (C locale); nullopt otherwise.
std::optional<double> ParseParamNumber(const std::string& text);
// One field's value as the text form of FormatParams shows it ("20", "0.850000").
std::string FormatParamValue(const RadarParam& param, int index);

enum class ParamFormat { Text, Json, Xml };

// The eighteen fields, in the configuration file's order and number formats ("%lld", "%f"):
// Text: one "name=value" line each (what "params set" takes back as arguments); Json: one object
// on one line, floats in their shortest exact form; Xml: the AppConfig element as appConfig.xml
// holds it. Every form ends with a line feed.
std::string FormatParams(const RadarParam& param, ParamFormat format);

} // namespace zelk::cli
