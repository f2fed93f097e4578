#pragma once
// appConfig.xml: where it is, loading it at start-up, and copying the baud rate
// and the detection parameters out of and back into it.
#include <cstdint>
#include <string>

#include "config/XMLParser.h"
#include "params/RadarParam.h"

inline constexpr const char* kAppConfigFileName = "appConfig.xml";
// The element that holds every setting as an attribute.
inline constexpr const char* kAppConfigElement = "AppConfig";
// Serial baud rate used until the configuration says otherwise.
inline constexpr std::int32_t kDefaultBaudRate = 256000;
// The largest appConfig.xml read: the tool writes about 1 KB; a larger file is not read at all.
inline constexpr std::uint64_t kAppConfigFileLimit = 1024 * 1024;

// The one configuration document of the process, alive until the process ends.
XMLParser& AppConfigDocument();

// appConfig.xml beside the program, or in the user's configuration folder when the program's folder
// does not take it (UserConfigFolder); empty when no folder is known.
std::string GetAppConfigPath();

// Start-up: reads appConfig.xml into document (a missing or unreadable file leaves it empty) and,
// when it has no "AppConfig" element, appends one and saves the file at once. A file that does not
// parse, nests deeper than kMaxConfigDepth or is larger than kAppConfigFileLimit (not read at all)
// gives no settings (the defaults stand) and is kept as appConfig.xml.bak (.bak.1, ... beside an
// older backup) before the first save over it; the session log says so and why (see
// LogConfigFileNotes). Only a regular file is read, without waiting: a FIFO, a device, a folder or
// a socket there gives the defaults, is never written (XMLParser::SaveFile) and is named in the log.
void LoadAppConfigDocument(XMLParser& document);

// Writes the document's pending notes (a backup kept by a save) as lines of the session log.
void LogConfigFileNotes(XMLParser& document);

// Copies "BaudRate" and the parameter keys of "AppConfig" over baudRate and param. A missing or
// empty value keeps the field as it was; so do, each named in a line of the session log, a value
// that is no number of its type, a float that is not finite, a "BaudRate" not above 0 and a
// "ReportTimeMS" outside 1 .. 15000. Runs once the session log is open, so it first logs the notes
// of the start-up save (LogConfigFileNotes).
void LoadConfig(XMLParser& document, std::int32_t& baudRate, RadarParam& param);

// Writes baudRate and all of param into "AppConfig" (existing attributes keep their place, missing
// ones are appended in the file's fixed key order); without that element nothing changes.
void StoreConfig(XMLParser& document, std::int32_t baudRate, const RadarParam& param);

// "ReadParamsAtStart": whether each start of a run also reads the module's parameters (inside the
// start's command mode) for the facts beside its recording. "1" on, "0" off; absent, the default,
// off. A value other than those is named in the session log and counts as off.
inline constexpr const char* kReadParamsAtStartKey = "ReadParamsAtStart";
bool LoadReadParamsAtStart(const XMLParser& document);
// Writes the setting into "AppConfig" where the element already holds it or it is on, so a file
// that never had it keeps its layout byte for byte; without that element nothing changes.
void StoreReadParamsAtStart(XMLParser& document, bool on);

// StoreConfig, then saves the file and logs its notes. Returns whether the file was written.
bool SaveConfig(XMLParser& document, std::int32_t baudRate, const RadarParam& param);
