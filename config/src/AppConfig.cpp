#include "config/AppConfig.h"

#include "common/BaseTypes.h"
#include "common/DbgOutput.h"
#include "common/Files.h"
#include "common/Strings.h"
#include "common/System.h"
#include "common/UserFileFolders.h"
#include "params/ParamKeys.h"

namespace {

constexpr const char* kBaudRateKey = "BaudRate";
constexpr const char* kReportTimeKey = "ReportTimeMS";

// What the session log calls a setting's value: name="value", the value cut and its control
// characters shown as '?'.
std::string QuotedSetting(const char* key, const std::string& text) {
    constexpr std::size_t kShown = 40;
    std::string shown = text.substr(0, kShown);
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    return std::string(key) + "=\"" + shown + (text.size() > kShown ? "..." : "") + "\"";
}

void LogSettingNotTaken(const char* key, const std::string& text, const char* rule) {
    DbgOutputA(0, "%s: %s is not %s; it is not taken and the value in use stays\r\n", kAppConfigFileName,
               QuotedSetting(key, text).c_str(), rule);
}

// Converts the key's non-empty value into *field; anything else leaves *field as it was, and a
// value that is there but no number of its type is named in the session log.
bool ReadValue(const XMLNode& node, const char* key, void* field, int type) {
    const std::optional<std::string> text = node.GetAttribute(key);
    if (!text || text->empty()) {
        return false;
    }
    if (!DigtalStringToValue(text->c_str(), int(text->size()), field, type)) {
        LogSettingNotTaken(key, *text,
                           type == DigitalFloat ? "a finite number" : "a whole number of 32 bits");
        return false;
    }
    return true;
}

} // namespace

XMLParser& AppConfigDocument() {
    static XMLParser document;
    return document;
}

std::string GetAppConfigPath() {
    char path[MAX_PATH] = {};
    const std::string folder = UserConfigFolder();
    if (folder.empty() || !CombinePathNameA(path, folder.c_str(), kAppConfigFileName, MAX_PATH)) {
        return {};
    }
    return path;
}

void LoadAppConfigDocument(XMLParser& document) {
    const std::string path = GetAppConfigPath();
    if (!path.empty()) {
        const SmallFileRead file = ReadSmallFileUtf8(path, kAppConfigFileLimit);
        std::string error;
        switch (file.status) {
        case SmallFileRead::Status::Read:
            if (!document.Load(file.content.data(), file.content.size(), &error) && !file.content.empty()) {
                // Whatever the user had there is kept before anything is written over it. Settings
                // of a file cut short are not taken half: the defaults stand in for all of them, and
                // nothing of the cut element (a cut name, a cut value) is written back.
                document.KeepUnreadableFileBeforeSave(path, error);
                document.RemoveNodes(kAppConfigElement);
            }
            break;
        case SmallFileRead::Status::TooLarge:
            // Not read at all, and kept as it is before the defaults are saved.
            document.Load(nullptr, 0);
            document.KeepUnreadableFileBeforeSave(path, file.problem);
            break;
        case SmallFileRead::Status::NotRegular:
            // Never read (a FIFO would wait for a writer) and never replaced (ReplaceFileAtomically).
            document.NoteForLog(path + " is " + file.problem +
                                ": the settings are not read from it, and the defaults are used");
            break;
        case SmallFileRead::Status::Missing:
        case SmallFileRead::Status::Unreadable:
            break;
        }
    }
    if (document.GetNode(kAppConfigElement).IsEmpty()) {
        document.AddNode(kAppConfigElement);
        document.SaveConfigFile();
    }
}

void LogConfigFileNotes(XMLParser& document) {
    for (const std::string& line : document.TakeLogLines()) {
        DbgOutputA(0, "%s\r\n", line.c_str());
    }
}

void LoadConfig(XMLParser& document, std::int32_t& baudRate, RadarParam& param) {
    // The session log exists from here on: what start-up had to do to the file goes into it.
    LogConfigFileNotes(document);
    const XMLNode node = document.GetNode(kAppConfigElement);
    // A rate no line runs at is not taken (the window's box takes none either), so it is never
    // written back.
    std::int32_t rate = baudRate;
    if (ReadValue(node, kBaudRateKey, &rate, DigitalInt32)) {
        if (rate > 0) {
            baudRate = rate;
        } else {
            LogSettingNotTaken(kBaudRateKey, *node.GetAttribute(kBaudRateKey),
                               "a baud rate (a whole number above 0)");
        }
    }
    for (const ParamKey& key : ParamKeysInRecordOrder()) {
        if (key.intField != nullptr) {
            ReadValue(node, key.name, &(param.*key.intField), DigitalInt32);
        } else {
            ReadValue(node, key.name, &(param.*key.floatField), DigitalFloat);
        }
    }
    // The chart divides 15000 by the period: a period it cannot use is not taken.
    std::int32_t period = param.ReportTimeMS;
    if (ReadValue(node, kReportTimeKey, &period, DigitalInt32)) {
        if (IsValidReportTimeMS(period)) {
            param.ReportTimeMS = period;
        } else {
            LogSettingNotTaken(kReportTimeKey, *node.GetAttribute(kReportTimeKey),
                               "a report period from 1 to 15000 ms");
        }
    }
}

void StoreConfig(XMLParser& document, std::int32_t baudRate, const RadarParam& param) {
    XMLNode node = document.GetNode(kAppConfigElement);
    node.SetAttribute(kBaudRateKey, std::int64_t(baudRate));
    for (const ParamKey& key : ParamKeysInFileOrder()) {
        if (key.intField != nullptr) {
            node.SetAttribute(key.name, std::int64_t(param.*key.intField));
        } else {
            node.SetAttribute(key.name, param.*key.floatField);
        }
    }
    node.SetAttribute(kReportTimeKey, std::int64_t(param.ReportTimeMS));
}

bool LoadReadParamsAtStart(const XMLParser& document) {
    const std::optional<std::string> text = document.GetNode(kAppConfigElement).GetAttribute(kReadParamsAtStartKey);
    if (!text || *text == "0") {
        return false;
    }
    if (*text == "1") {
        return true;
    }
    LogSettingNotTaken(kReadParamsAtStartKey, *text, "1 (on) or 0 (off)");
    return false;
}

void StoreReadParamsAtStart(XMLParser& document, bool on) {
    XMLNode node = document.GetNode(kAppConfigElement);
    if (on || node.GetAttribute(kReadParamsAtStartKey)) {
        node.SetAttribute(kReadParamsAtStartKey, std::int64_t(on ? 1 : 0));
    }
}

bool SaveConfig(XMLParser& document, std::int32_t baudRate, const RadarParam& param) {
    StoreConfig(document, baudRate, param);
    const bool saved = document.SaveConfigFile();
    LogConfigFileNotes(document);
    return saved;
}
