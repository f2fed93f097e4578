#include "config/AppConfig.h"

#include "common/BaseTypes.h"
#include "common/DbgOutput.h"
#include "common/Files.h"
#include "common/Strings.h"
#include "common/UserFileFolders.h"
#include "params/ParamKeys.h"

namespace {

constexpr const char* kBaudRateKey = "BaudRate";
constexpr const char* kReportTimeKey = "ReportTimeMS";

// Converts the key's non-empty value into *field; anything else leaves *field as it was.
void ReadValue(const XMLNode& node, const char* key, void* field, int type) {
    const std::optional<std::string> text = node.GetAttribute(key);
    if (text && !text->empty()) {
        DigtalStringToValue(text->c_str(), int(text->size()), field, type);
    }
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
        std::uint8_t* data = nullptr;
        const std::int64_t size = ReadFileDataA(path.c_str(), &data);
        if (data != nullptr) {
            std::string error;
            if (!document.Load(data, std::size_t(size > 0 ? size : 0), &error) && size > 0) {
                // Whatever the user had there is kept before anything is written over it. Settings
                // of a file cut short are not taken half: the defaults stand in for all of them, and
                // nothing of the cut element (a cut name, a cut value) is written back.
                document.KeepUnreadableFileBeforeSave(path, error);
                document.RemoveNodes(kAppConfigElement);
            }
            ReleaseFileData(data);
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
    ReadValue(node, kBaudRateKey, &baudRate, DigitalInt32);
    for (const ParamKey& key : ParamKeysInRecordOrder()) {
        if (key.intField != nullptr) {
            ReadValue(node, key.name, &(param.*key.intField), DigitalInt32);
        } else {
            ReadValue(node, key.name, &(param.*key.floatField), DigitalFloat);
        }
    }
    // The chart divides 15000 by the period: a period it cannot use is not taken.
    std::int32_t period = param.ReportTimeMS;
    ReadValue(node, kReportTimeKey, &period, DigitalInt32);
    if (IsValidReportTimeMS(period)) {
        param.ReportTimeMS = period;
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

bool SaveConfig(XMLParser& document, std::int32_t baudRate, const RadarParam& param) {
    StoreConfig(document, baudRate, param);
    const bool saved = document.SaveConfigFile();
    LogConfigFileNotes(document);
    return saved;
}
