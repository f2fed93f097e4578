#pragma once
// What a module publishes, as topics and payloads: built here without any connection, so the
// layout Home Assistant and other subscribers read is fixed in one place.
//
//   <prefix>/<module>/state         retained JSON: presence, state word and number, distance, time
//   <prefix>/<module>/availability  retained "online" / "offline" (also the connection's last will)
//   <prefix>/<module>/firmware      retained firmware version text
//   <prefix>/<module>/health        retained JSON: reports a second, link state, last report, counters
//   <prefix>/<module>/param/<key>   retained: the parameter's value as "params get" shows it
//   <prefix>/<module>/param/<key>/set            (writes only) a new value for the parameter
//   <prefix>/<module>/command/<button>           (writes only) "PRESS": read_parameters, restore_defaults
//   <discovery>/binary_sensor/<node>/presence/config   occupancy
//   <discovery>/sensor/<node>/distance/config          distance in cm
//   <discovery>/sensor/<node>/state/config             the state as an enum
//   <discovery>/sensor/<node>/<figure>/config          the health figures (diagnostic)
//   <discovery>/number/<node>/<key>/config             (writes only) one per parameter (config)
//   <discovery>/button/<node>/<button>/config          (writes only) the two buttons (config)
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
    std::string health;
    std::string base; // "<prefix>/<module>/"

    // "<base>param/<key>" and its command topic "<base>param/<key>/set".
    std::string Parameter(const std::string& key) const { return base + "param/" + key; }
    std::string ParameterCommand(const std::string& key) const { return Parameter(key) + "/set"; }
    // "<base>command/<button>".
    std::string Button(const std::string& button) const { return base + "command/" + button; }
    // The filters a module that takes writes subscribes to.
    std::vector<std::string> CommandFilters() const { return {base + "param/+/set", base + "command/+"}; }
};
ModuleTopics TopicsFor(const std::string& prefix, const std::string& moduleId);

// The buttons' object ids and the payload Home Assistant sends when one is pressed.
inline constexpr const char* kReadParametersButton = "read_parameters";
inline constexpr const char* kRestoreDefaultsButton = "restore_defaults";
inline constexpr const char* kPressPayload = "PRESS";

// The retained state: {"presence":true,"state":"moving","state_code":1,"distance_cm":120,
// "time":"2026-12-14T15:40:00.125Z"} (time in UTC with milliseconds).
std::string StatePayload(int state, int distanceCm, std::int64_t millisecondsSinceEpoch);
// "2026-12-14T15:40:00.125Z".
std::string FormatUtcTime(std::int64_t millisecondsSinceEpoch);

// How a module's line is doing, for the health topic.
struct HealthFigures {
    double reportsPerSecond = 0;
    std::string link;            // the link's state in words ("running", "waiting for the device", ...)
    std::int64_t lastReportMs = 0; // wall clock of the newest report; 0: none yet
    std::uint64_t reconnections = 0;
    std::uint64_t wrongTails = 0;
    std::uint64_t skippedBytes = 0;
};
// {"reports_per_second":19.9,"link":"running","last_report":"2026-12-14T15:40:00.125Z",
//  "reconnections":0,"wrong_tails":0,"skipped_bytes":0}; last_report null before the first.
std::string HealthPayload(const HealthFigures& figures);
// The words the health's link state may show.
const std::vector<std::string>& LinkStateWords();

// One parameter as a Home Assistant number: the range the module can hold.
struct NumberEntity {
    std::string key;  // the parameter's name, the end of its unique id and topics
    std::string name; // what Home Assistant shows
    double min = 0;
    double max = 0;
    double step = 1;
    std::string unit; // "" without one
};

struct DiscoveryOptions {
    // Seconds without a state message after which Home Assistant shows presence, distance and
    // state as unavailable; 0: never.
    int expireAfterSeconds = 0;
    // The parameters; announced (with the two buttons) only when writes are allowed.
    std::vector<NumberEntity> numbers;
    bool writes = false;
};

// One Home Assistant discovery message.
struct DiscoveryConfig {
    std::string topic;
    std::string payload; // JSON; publish "" (retained) to remove the entity
};
// The entities of one module, grouped as one device carrying the firmware version: presence,
// distance, state, the health figures, and with options.writes a number per parameter and the
// two buttons.
std::vector<DiscoveryConfig> DiscoveryConfigs(const std::string& discoveryPrefix,
                                              const std::string& topicPrefix, const std::string& moduleId,
                                              const std::string& firmware, const DiscoveryOptions& options = {});
// The topics of the number and button configs of options.numbers: what a module without writes
// clears (retained "") so Home Assistant drops settings that nothing would act on.
std::vector<std::string> WriteDiscoveryTopics(const std::string& discoveryPrefix, const std::string& moduleId,
                                              const DiscoveryOptions& options);

} // namespace zelk::mqtt
