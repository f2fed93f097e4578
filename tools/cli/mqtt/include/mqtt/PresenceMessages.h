#pragma once
// What a module publishes, as topics and payloads: built here without any connection, so the
// layout Home Assistant and other subscribers read is fixed in one place.
//
//   <prefix>/<module>/state         retained JSON: presence, state word and number, distance, time
//   <prefix>/<module>/availability  retained "online" / "offline" (also the connection's last will)
//   <prefix>/<module>/firmware      retained firmware version text
//   <discovery>/binary_sensor/<node>/presence/config   occupancy
//   <discovery>/sensor/<node>/distance/config          distance in cm
//   <discovery>/sensor/<node>/state/config             the state as an enum
// where <node> is "zelk_radar_" and the module id with '-' made '_'.
#include <cstdint>
#include <string>
#include <vector>

namespace zelk::mqtt {

inline constexpr const char* kDefaultTopicPrefix = "zelk-radar";
inline constexpr const char* kDefaultDiscoveryPrefix = "homeassistant";
inline constexpr const char* kOnline = "online";
inline constexpr const char* kOffline = "offline";

// The module's report: 0 nobody, 1 moving target, 2 motionless target; anything else is "unknown".
const char* StateWord(int state);
// The words an enum sensor may show, in state order, "unknown" last.
const std::vector<std::string>& StateWords();
// Somebody there: a moving or a motionless target.
bool IsPresence(int state);

// Letters, digits, '-' and '_' only: a module id is one topic level and part of the entity ids.
bool IsValidModuleId(const std::string& id);
// Every other character made '_', runs kept; "module" when nothing is left.
std::string SanitizeModuleId(const std::string& text);
// The id of a module without an explicit one: the USB adapter's serial number when it has one,
// else "<host>-<port device name>" (the last part of the device path).
std::string DefaultModuleId(const std::string& adapterSerial, const std::string& hostName,
                            const std::string& devicePath);
// A topic prefix: one or more levels, none empty, without the wildcards '+' and '#', in UTF-8
// without control characters (as a broker takes a topic).
bool IsValidTopicPrefix(const std::string& prefix);
// A topic as a message shows it: unchanged when it is valid UTF-8, else with control characters
// and every byte outside ASCII as \xHH.
std::string PrintableTopic(const std::string& topic);

struct ModuleTopics {
    std::string state;
    std::string availability;
    std::string firmware;
};
ModuleTopics TopicsFor(const std::string& prefix, const std::string& moduleId);

// The retained state: {"presence":true,"state":"moving","state_code":1,"distance_cm":120,
// "time":"2026-12-14T15:40:00.125Z"} (time in UTC with milliseconds).
std::string StatePayload(int state, int distanceCm, std::int64_t millisecondsSinceEpoch);
// "2026-12-14T15:40:00.125Z".
std::string FormatUtcTime(std::int64_t millisecondsSinceEpoch);

// One Home Assistant discovery message.
struct DiscoveryConfig {
    std::string topic;
    std::string payload; // JSON; publish "" (retained) to remove the entity
};
// The three entities of one module, grouped as one device carrying the firmware version.
std::vector<DiscoveryConfig> DiscoveryConfigs(const std::string& discoveryPrefix,
                                              const std::string& topicPrefix, const std::string& moduleId,
                                              const std::string& firmware);

} // namespace zelk::mqtt
