/*
 * Builds the topics and JSON payloads a module publishes, as plain functions that hold no
 * connection. Ids and prefixes are checked or cleaned first, TopicsFor lays out the module's own
 * topics, and the payload functions fill them. DiscoveryConfigs then describes the same topics and
 * JSON keys to Home Assistant, so a key renamed in a payload must be renamed in its value template
 * as well. The word lists for states and links serve as the options of the enum sensors.
 */
#include "mqtt/PresenceMessages.h"

#include <mosquitto.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

namespace zelk::mqtt {

namespace {

// Plain ranges instead of isalnum, so the locale has no say and a byte of a multi-byte UTF-8
// character never passes.
bool IsIdChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Home Assistant's node and object ids take letters, digits, '_' and '-'; entity ids derived from
// them read better with '_' only.
std::string NodeId(const std::string& moduleId) {
    // "desk-1" becomes "zelk_radar_desk_1".
    std::string node = "zelk_radar_" + moduleId;
    for (char& c : node) {
        if (c == '-') {
            c = '_';
        }
    }
    return node;
}

} // namespace

const char* StateWord(int state) {
    switch (state) {
    case 0:
        return "none";
    case 1:
        return "moving";
    case 2:
        return "still";
    default:
        return "unknown";
    }
}

const std::vector<std::string>& StateWords() {
    // -1 stands for any state outside 0 to 2 and yields "unknown". Taking the words from StateWord
    // keeps the enum's options equal to what StatePayload writes.
    static const std::vector<std::string> words = {StateWord(0), StateWord(1), StateWord(2), StateWord(-1)};
    return words;
}

bool IsPresence(int state) {
    return state == 1 || state == 2;
}

bool IsValidModuleId(const std::string& id) {
    if (id.empty()) {
        return false;
    }
    for (char c : id) {
        if (!IsIdChar(c)) {
            return false;
        }
    }
    return true;
}

// Works byte by byte: "A B#7" becomes "A_B_7", and a two-byte UTF-8 letter becomes two '_'. The
// result always passes IsValidModuleId.
std::string SanitizeModuleId(const std::string& text) {
    std::string id;
    for (char c : text) {
        id += IsIdChar(c) ? c : '_';
    }
    return id.empty() ? "module" : id;
}

// Without a serial, host "pi.local" and "/dev/ttyUSB0" give "pi.local-ttyUSB0", cleaned to
// "pi_local-ttyUSB0". A path without a slash is used whole.
std::string DefaultModuleId(const std::string& adapterSerial, const std::string& hostName,
                            const std::string& devicePath) {
    if (!adapterSerial.empty()) {
        return SanitizeModuleId(adapterSerial);
    }
    const std::size_t slash = devicePath.rfind('/');
    const std::string device = slash == std::string::npos ? devicePath : devicePath.substr(slash + 1);
    return SanitizeModuleId(hostName + "-" + device);
}

bool IsValidTopicPrefix(const std::string& prefix) {
    // These four tests rule out empty levels: "home/radar" passes, while "/home", "home/" and
    // "home//radar" do not.
    if (prefix.empty() || prefix.front() == '/' || prefix.back() == '/' ||
        prefix.find("//") != std::string::npos) {
        return false;
    }
    // A topic is UTF-8 without control characters; libmosquitto refuses every publish otherwise.
    return prefix.find_first_of("+#") == std::string::npos &&
           mosquitto_validate_utf8(prefix.data(), int(prefix.size())) == MOSQ_ERR_SUCCESS;
}

std::string PrintableTopic(const std::string& text) {
    if (mosquitto_validate_utf8(text.data(), int(text.size())) == MOSQ_ERR_SUCCESS) {
        return text;
    }
    std::string shown;
    for (const char c : text) {
        // Where char is signed, a byte such as 0xC3 would be negative and print with leading FFs;
        // as unsigned it becomes \xC3.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            // Backslash, x, two digits and the terminating zero.
            char hex[5];
            std::snprintf(hex, sizeof(hex), "\\x%02X", byte);
            shown += hex;
        } else {
            shown += c;
        }
    }
    return shown;
}

ModuleTopics TopicsFor(const std::string& prefix, const std::string& moduleId) {
    const std::string base = prefix + "/" + moduleId + "/";
    // Filled by position, so the order must follow the members of ModuleTopics, base last.
    return {base + "state", base + "availability", base + "firmware", base + "health", base};
}

std::string FormatUtcTime(std::int64_t millisecondsSinceEpoch) {
    std::int64_t seconds = millisecondsSinceEpoch / 1000;
    std::int64_t millis = millisecondsSinceEpoch % 1000;
    // Division rounds toward zero, so a time before 1970 needs a borrow: -1 ms gives 0 s and -1
    // ms, turned into -1 s and 999 ms, which prints 1969-12-31T23:59:59.999Z.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    const std::time_t t = std::time_t(seconds);
    std::tm utc{};
    // The reentrant form: gmtime would share one static buffer between threads.
    gmtime_r(&t, &utc);
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(millis));
    return text;
}

std::string StatePayload(int state, int distanceCm, std::int64_t millisecondsSinceEpoch) {
    // ordered_json keeps the keys in the order they are added here.
    nlohmann::ordered_json json;
    json["presence"] = IsPresence(state);
    json["state"] = StateWord(state);
    json["state_code"] = state;
    json["distance_cm"] = distanceCm;
    json["time"] = FormatUtcTime(millisecondsSinceEpoch);
    return json.dump();
}

// The rate is rounded by way of hundredths: 19.876 becomes 1987.6, then 1988, then 19.88. The link
// text must be valid UTF-8, as dump throws otherwise.
std::string HealthPayload(const HealthFigures& figures) {
    nlohmann::ordered_json json;
    // Two decimals are plenty for a rate of a few dozen a second.
    json["reports_per_second"] = std::round(figures.reportsPerSecond * 100) / 100;
    json["link"] = figures.link;
    json["last_report"] =
        figures.lastReportMs > 0 ? nlohmann::ordered_json(FormatUtcTime(figures.lastReportMs)) : nullptr;
    json["reconnections"] = figures.reconnections;
    json["wrong_tails"] = figures.wrongTails;
    json["skipped_bytes"] = figures.skippedBytes;
    return json.dump();
}

// Home Assistant rejects a value outside an enum sensor's options, so a new link state has to be
// added here too.
const std::vector<std::string>& LinkStateWords() {
    static const std::vector<std::string> words = {"not connected", "connected", "running",
                                                   "waiting for the device", "reconnecting"};
    return words;
}

// Numbers in the order of options.numbers, then the two buttons. DiscoveryConfigs pairs its
// payloads with these topics by position, so both must keep this order.
std::vector<std::string> WriteDiscoveryTopics(const std::string& discoveryPrefix, const std::string& moduleId,
                                              const DiscoveryOptions& options) {
    const std::string node = NodeId(moduleId);
    std::vector<std::string> topics;
    for (const NumberEntity& number : options.numbers) {
        topics.push_back(discoveryPrefix + "/number/" + node + "/" + number.key + "/config");
    }
    for (const char* button : {kReadParametersButton, kRestoreDefaultsButton}) {
        topics.push_back(discoveryPrefix + "/button/" + node + "/" + button + "/config");
    }
    return topics;
}

// Three helpers add up: entity sets what is common, live and health build on it for the two JSON
// topics, and the code below adds what is special to one entity. The firmware goes only into the
// device block, so the topics do not depend on it.
std::vector<DiscoveryConfig> DiscoveryConfigs(const std::string& discoveryPrefix,
                                              const std::string& topicPrefix, const std::string& moduleId,
                                              const std::string& firmware, const DiscoveryOptions& options) {
    const std::string node = NodeId(moduleId);
    const ModuleTopics topics = TopicsFor(topicPrefix, moduleId);
    nlohmann::ordered_json device;
    device["identifiers"] = nlohmann::json::array({node});
    device["name"] = "ZELK radar " + moduleId;
    device["manufacturer"] = "ZELK";
    device["model"] = "Drelo7 Pem4";
    device["sw_version"] = firmware;

    // What every entity of the module shares: where its value and availability come from.
    auto entity = [&](const std::string& object, const std::string& name, const std::string& stateTopic) {
        nlohmann::ordered_json config;
        config["name"] = name;
        // Home Assistant recognises an entity by its unique_id, so changing the object name makes
        // a new entity instead of renaming the old one.
        config["unique_id"] = node + "_" + object;
        config["object_id"] = node + "_" + object;
        // Buttons pass an empty topic, having no state to show.
        if (!stateTopic.empty()) {
            config["state_topic"] = stateTopic;
        }
        config["availability_topic"] = topics.availability;
        config["payload_available"] = kOnline;
        config["payload_not_available"] = kOffline;
        config["device"] = device;
        return config;
    };
    auto live = [&](const char* object, const char* name) {
        nlohmann::ordered_json config = entity(object, name, topics.state);
        // Zero leaves the key out, so the entity never expires.
        if (options.expireAfterSeconds > 0) {
            config["expire_after"] = options.expireAfterSeconds;
        }
        return config;
    };
    auto health = [&](const char* object, const char* name) {
        nlohmann::ordered_json config = entity(object, name, topics.health);
        config["entity_category"] = "diagnostic";
        // The object name doubles as the JSON key: "wrong_tails" reads value_json.wrong_tails, so
        // it must match a key of HealthPayload.
        config["value_template"] = std::string("{{ value_json.") + object + " }}";
        return config;
    };

    nlohmann::ordered_json presence = live("presence", "Presence");
    presence["device_class"] = "occupancy";
    // The template's words must equal payload_on and payload_off below.
    presence["value_template"] = "{{ 'ON' if value_json.presence else 'OFF' }}";
    presence["payload_on"] = "ON";
    presence["payload_off"] = "OFF";

    nlohmann::ordered_json distance = live("distance", "Distance");
    distance["device_class"] = "distance";
    distance["unit_of_measurement"] = "cm";
    distance["state_class"] = "measurement";
    distance["value_template"] = "{{ value_json.distance_cm }}";

    nlohmann::ordered_json state = live("state", "State");
    state["device_class"] = "enum";
    state["options"] = StateWords();
    state["value_template"] = "{{ value_json.state }}";

    nlohmann::ordered_json rate = health("reports_per_second", "Reports per second");
    rate["unit_of_measurement"] = "reports/s";
    rate["state_class"] = "measurement";
    nlohmann::ordered_json link = health("link", "Link");
    link["device_class"] = "enum";
    link["options"] = LinkStateWords();
    // Before the first report the figure is null; Home Assistant takes "None" as no value.
    nlohmann::ordered_json lastReport = health("last_report", "Last report");
    lastReport["device_class"] = "timestamp";
    // Replaces the template set by the helper.
    lastReport["value_template"] = "{{ value_json.last_report or None }}";
    nlohmann::ordered_json reconnections = health("reconnections", "Reconnections");
    // With total_increasing a fall in the value is read as a counter that started again, so a
    // restart from 0 does no harm to the statistics.
    reconnections["state_class"] = "total_increasing";
    nlohmann::ordered_json wrongTails = health("wrong_tails", "Wrong frame tails");
    wrongTails["state_class"] = "total_increasing";
    nlohmann::ordered_json skipped = health("skipped_bytes", "Skipped bytes");
    skipped["unit_of_measurement"] = "B";
    skipped["device_class"] = "data_size";
    skipped["state_class"] = "total_increasing";

    const std::string sensor = discoveryPrefix + "/sensor/" + node + "/";
    std::vector<DiscoveryConfig> configs = {
        {discoveryPrefix + "/binary_sensor/" + node + "/presence/config", presence.dump()},
        {sensor + "distance/config", distance.dump()},
        {sensor + "state/config", state.dump()},
        {sensor + "reports_per_second/config", rate.dump()},
        {sensor + "link/config", link.dump()},
        {sensor + "last_report/config", lastReport.dump()},
        {sensor + "reconnections/config", reconnections.dump()},
        {sensor + "wrong_tails/config", wrongTails.dump()},
        {sensor + "skipped_bytes/config", skipped.dump()},
    };
    if (!options.writes) {
        return configs;
    }
    const std::vector<std::string> writeTopics = WriteDiscoveryTopics(discoveryPrefix, moduleId, options);
    // Steps through writeTopics across both loops: with three numbers they take 0 to 2 and the
    // buttons 3 and 4.
    std::size_t at = 0;
    for (const NumberEntity& n : options.numbers) {
        // The parameter topic carries the bare value, so no value template is needed.
        nlohmann::ordered_json number = entity(n.key, n.name, topics.Parameter(n.key));
        number["command_topic"] = topics.ParameterCommand(n.key);
        number["entity_category"] = "config";
        number["min"] = n.min;
        number["max"] = n.max;
        number["step"] = n.step;
        number["mode"] = "box";
        if (!n.unit.empty()) {
            number["unit_of_measurement"] = n.unit;
        }
        configs.push_back({writeTopics[at++], number.dump()});
    }
    const std::pair<const char*, const char*> buttons[] = {{kReadParametersButton, "Read the parameters"},
                                                           {kRestoreDefaultsButton, "Restore the defaults"}};
    // The same order as in WriteDiscoveryTopics, or a button would be announced under the other's
    // topic.
    for (const auto& [object, name] : buttons) {
        nlohmann::ordered_json button = entity(object, name, "");
        button["command_topic"] = topics.Button(object);
        button["payload_press"] = kPressPayload;
        button["entity_category"] = "config";
        configs.push_back({writeTopics[at++], button.dump()});
    }
    return configs;
}

} // namespace zelk::mqtt
