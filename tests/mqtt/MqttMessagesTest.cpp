// What zelk-radar publishes, without a broker: broker URLs, module ids and prefixes, the state
// payload, Home Assistant's discovery configs, and which reports the rate limiter lets through.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "mqtt/BrokerNotices.h"
#include "mqtt/BrokerUrl.h"
#include "mqtt/PresenceMessages.h"
#include "mqtt/ReportRateLimiter.h"

namespace {

using namespace zelk::mqtt;

TEST(MqttBrokerUrl, AcceptsWhatBrokersAreCalledAndRefusesPasswords) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
        bool tls;
        const char* user;
        const char* error; // part of the reason when refused
    };
    const Case cases[] = {
        {"mqtt://broker.local", true, "broker.local", 1883, false, "", ""},
        {"mqtt://10.0.0.5:1884/", true, "10.0.0.5", 1884, false, "", ""},
        {"mqtts://broker", true, "broker", 8883, true, "", ""},
        {"mqtts://radar@broker:9000", true, "broker", 9000, true, "radar", ""},
        {"mqtt://[::1]:1999", true, "::1", 1999, false, "", ""},
        {"mqtt://[fe80::1]", true, "fe80::1", 1883, false, "", ""},
        {"mqtt://radar:secret@broker", false, "", 0, false, "", "no password in the URL"},
        {"mqtt://radar:se/cr@t@broker", false, "", 0, false, "", "no password in the URL"},
        {"http://broker", false, "", 0, false, "", "mqtt:// or mqtts://"},
        {"mqtt://", false, "", 0, false, "", "no host"},
        {"mqtt://broker:0", false, "", 0, false, "", "1 to 65535"},
        {"mqtt://broker:65536", false, "", 0, false, "", "1 to 65535"},
        {"mqtt://broker:", false, "", 0, false, "", "1 to 65535"},
        {"mqtt://broker:12x", false, "", 0, false, "", "1 to 65535"},
        {"mqtt://broker/rooms", false, "", 0, false, "", "--mqtt-prefix"},
        {"mqtt://[::1", false, "", 0, false, "", "']'"},
        {"mqtt://@broker", false, "", 0, false, "", "empty"},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto url = ParseBrokerUrl(c.text, error);
        ASSERT_EQ(url.has_value(), c.ok) << c.text << ": " << error;
        if (c.ok) {
            EXPECT_EQ(url->host, c.host) << c.text;
            EXPECT_EQ(url->port, c.port) << c.text;
            EXPECT_EQ(url->tls, c.tls) << c.text;
            EXPECT_EQ(url->user, c.user) << c.text;
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
        }
    }
    std::string error;
    EXPECT_EQ(ParseBrokerUrl("mqtt://[::1]:1999", error)->Label(), "[::1]:1999");
}

// A password over plain TCP is only taken to this machine; messages never show a password.
TEST(MqttBrokerUrl, KnowsLoopbackHostsAndHidesPasswordsInMessages) {
    const std::pair<const char*, bool> hosts[] = {
        {"mqtt://localhost", true},
        {"mqtt://127.0.0.1:1884", true},
        {"mqtt://127.8.9.10", true},
        {"mqtt://[::1]", true},
        {"mqtt://broker.lan", false},
        {"mqtt://10.0.0.5", false},
        {"mqtt://128.0.0.1", false},
        {"mqtt://[::2]", false},
        {"mqtt://localhost.evil.example", false},
    };
    for (const auto& [text, loopback] : hosts) {
        std::string error;
        const auto url = ParseBrokerUrl(text, error);
        ASSERT_TRUE(url) << text << ": " << error;
        EXPECT_EQ(url->IsLoopback(), loopback) << text;
    }
    const std::pair<const char*, const char*> shown[] = {
        {"mqtt://radar:secret@broker:1883", "mqtt://radar:***@broker:1883"},
        {"mqtts://radar:se/cr@t@broker", "mqtts://radar:***@broker"},
        {"mqtt://radar@broker", "mqtt://radar@broker"},
        {"mqtt://broker:1883", "mqtt://broker:1883"},
        {"radar:secret@broker", "radar:***@broker"},
        {"", ""},
    };
    for (const auto& [text, expected] : shown) {
        EXPECT_EQ(UrlForMessages(text), expected) << text;
    }
}

TEST(MqttModuleIds, SerialNumberFirstElseHostAndDevice) {
    EXPECT_EQ(DefaultModuleId("A50285BI", "kitchen-pi", "/dev/ttyUSB0"), "A50285BI");
    EXPECT_EQ(DefaultModuleId("", "kitchen-pi", "/dev/ttyUSB0"), "kitchen-pi-ttyUSB0");
    // Topic wildcards, separators and spaces never reach a topic level.
    EXPECT_EQ(DefaultModuleId("", "pi.lan", "/tmp/ports/zelk radar+#"), "pi_lan-zelk_radar__");
    EXPECT_EQ(DefaultModuleId("0001/2", "h", "/dev/ttyUSB0"), "0001_2");
    EXPECT_EQ(SanitizeModuleId(""), "module");
    for (const char* id : {"kitchen", "A50285BI", "hall_2", "room-3"}) {
        EXPECT_TRUE(IsValidModuleId(id)) << id;
    }
    for (const char* id : {"", "a/b", "a+b", "a#", "a b", "ä"}) {
        EXPECT_FALSE(IsValidModuleId(id)) << id;
    }
    for (const char* prefix : {"zelk-radar", "home/radar", "a", "räume/küche", "家/雷达"}) {
        EXPECT_TRUE(IsValidTopicPrefix(prefix)) << prefix;
    }
    // Wildcards and empty levels; and what a broker refuses as a topic: bytes that are no UTF-8
    // (a lone 0xFF, a cut-off sequence, an overlong form, a surrogate) and control characters.
    const std::string refused[] = {"",
                                   "/radar",
                                   "radar/",
                                   "a//b",
                                   "radar/+",
                                   "radar/#",
                                   "radar\xFF",
                                   "r\xC3",
                                   "\xC0\xAF",
                                   "\xED\xA0\x80",
                                   "a\x01"
                                   "b",
                                   "a\tb",
                                   std::string("a\0b", 3)};
    for (const std::string& prefix : refused) {
        EXPECT_FALSE(IsValidTopicPrefix(prefix)) << prefix;
    }
}

TEST(MqttPayloads, StateCarriesPresenceWordNumberDistanceAndUtcTime) {
    struct Case {
        int state;
        bool presence;
        const char* word;
    };
    for (const Case c : {Case{0, false, "none"}, Case{1, true, "moving"}, Case{2, true, "still"},
                         Case{7, false, "unknown"}}) {
        const auto json = nlohmann::ordered_json::parse(StatePayload(c.state, 123, 1781451600125));
        EXPECT_EQ(json["presence"], c.presence) << c.state;
        EXPECT_EQ(json["state"], c.word) << c.state;
        EXPECT_EQ(json["state_code"], c.state);
        EXPECT_EQ(json["distance_cm"], 123);
        EXPECT_EQ(json["time"], "2026-06-14T15:40:00.125Z");
    }
    EXPECT_EQ(FormatUtcTime(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(FormatUtcTime(-1), "1969-12-31T23:59:59.999Z");
    const ModuleTopics topics = TopicsFor("home/radar", "hall");
    EXPECT_EQ(topics.state, "home/radar/hall/state");
    EXPECT_EQ(topics.availability, "home/radar/hall/availability");
    EXPECT_EQ(topics.firmware, "home/radar/hall/firmware");
}

// The configuration variables Home Assistant's MQTT integrations document for discovery
// (home-assistant.io/integrations/sensor.mqtt, binary_sensor.mqtt, number.mqtt, button.mqtt):
// every key a config carries must be one of them, the required ones must be there, and the
// entity categories each takes (a sensor may not be "config").
struct DocumentedEntity {
    std::set<std::string> keys;     // beside the ones every MQTT entity takes (kEveryEntity)
    std::set<std::string> required;
    std::set<std::string> categories;
};
const std::set<std::string> kEveryEntity = {
    "availability", "availability_mode", "availability_template", "availability_topic", "payload_available",
    "payload_not_available", "device", "enabled_by_default", "encoding", "entity_category", "entity_picture",
    "icon", "json_attributes_template", "json_attributes_topic", "name", "object_id", "default_entity_id",
    "qos", "unique_id", "platform"};
const std::map<std::string, DocumentedEntity> kDocumented = {
    {"sensor",
     {{"state_topic", "device_class", "expire_after", "force_update", "last_reset_value_template", "options",
       "state_class", "suggested_display_precision", "unit_of_measurement", "value_template"},
      {"state_topic"},
      {"diagnostic"}}},
    {"binary_sensor",
     {{"state_topic", "device_class", "expire_after", "force_update", "off_delay", "payload_off", "payload_on",
       "value_template"},
      {"state_topic"},
      {"diagnostic"}}},
    {"number",
     {{"command_topic", "command_template", "device_class", "max", "min", "mode", "optimistic", "payload_reset",
       "retain", "state_topic", "step", "unit_of_measurement", "value_template"},
      {"command_topic"},
      {"config", "diagnostic"}}},
    {"button",
     {{"command_topic", "command_template", "device_class", "payload_press", "retain"},
      {"command_topic"},
      {"config", "diagnostic"}}},
};
// The device block's documented keys.
const std::set<std::string> kDeviceKeys = {"configuration_url", "connections", "hw_version", "identifiers",
                                           "manufacturer", "model", "model_id", "name", "serial_number",
                                           "suggested_area", "sw_version", "via_device"};

std::vector<NumberEntity> TwoNumbers() {
    return {{"nOffTime", "Hold time", 0, 65535, 1, ""}, {"fKalman1", "Filter 1", -3.4e38, 3.4e38, 0.001, ""}};
}

// Home Assistant takes <prefix>/<component>/[<node_id>/]<object_id>/config, ids of letters,
// digits, '_' and '-'; one device groups the entities by its identifiers.
TEST(MqttDiscovery, EveryEntityCarriesOnlyWhatHomeAssistantDocuments) {
    const std::regex topicForm(
        R"(homeassistant/(binary_sensor|sensor|number|button)/([a-zA-Z0-9_-]+)/([a-zA-Z0-9_-]+)/config)");
    struct Case {
        const char* what;
        bool writes;
        std::map<std::string, std::size_t> perComponent;
    };
    const Case cases[] = {
        {"without writes", false, {{"binary_sensor", 1}, {"sensor", 8}}},
        {"with writes", true, {{"binary_sensor", 1}, {"sensor", 8}, {"number", 2}, {"button", 2}}},
    };
    for (const Case& c : cases) {
        DiscoveryOptions options{35, TwoNumbers(), c.writes};
        const auto configs = DiscoveryConfigs("homeassistant", "zelk-radar", "hall-2", "V1.0.3", options);
        std::set<std::string> uniqueIds;
        std::map<std::string, std::size_t> perComponent;
        for (const DiscoveryConfig& config : configs) {
            SCOPED_TRACE(std::string(c.what) + ": " + config.topic);
            std::smatch match;
            ASSERT_TRUE(std::regex_match(config.topic, match, topicForm));
            EXPECT_EQ(match[2], "zelk_radar_hall_2");
            const std::string component = match[1];
            ++perComponent[component];
            const DocumentedEntity& documented = kDocumented.at(component);
            const auto json = nlohmann::json::parse(config.payload);
            for (const auto& [key, value] : json.items()) {
                EXPECT_TRUE(documented.keys.count(key) != 0 || kEveryEntity.count(key) != 0)
                    << "not documented for " << component << ": " << key;
            }
            for (const std::string& key : documented.required) {
                EXPECT_TRUE(json.contains(key)) << "required: " << key;
            }
            if (json.contains("entity_category")) {
                EXPECT_EQ(documented.categories.count(json["entity_category"].get<std::string>()), 1u);
            }
            for (const auto& [key, value] : json["device"].items()) {
                EXPECT_EQ(kDeviceKeys.count(key), 1u) << "device: " << key;
            }
            EXPECT_EQ(json["availability_topic"], "zelk-radar/hall-2/availability");
            EXPECT_EQ(json["payload_available"], "online");
            EXPECT_EQ(json["payload_not_available"], "offline");
            EXPECT_EQ(json["device"]["identifiers"], nlohmann::json::array({"zelk_radar_hall_2"}));
            EXPECT_EQ(json["device"]["sw_version"], "V1.0.3");
            const std::string object = match[3];
            EXPECT_EQ(json["unique_id"], "zelk_radar_hall_2_" + object);
            uniqueIds.insert(json["unique_id"].get<std::string>());
        }
        EXPECT_EQ(perComponent, c.perComponent) << c.what;
        EXPECT_EQ(uniqueIds.size(), configs.size()) << c.what;
    }
}

TEST(MqttDiscovery, PresenceDistanceStateExpireHealthIsDiagnosticSettingsAreConfig) {
    DiscoveryOptions options{35, TwoNumbers(), true};
    std::map<std::string, nlohmann::json> byObject;
    for (const DiscoveryConfig& config : DiscoveryConfigs("homeassistant", "zelk-radar", "hall-2", "V1.0.3", options)) {
        const std::string object = config.topic.substr(0, config.topic.size() - 7);
        byObject[object.substr(object.rfind('/') + 1)] = nlohmann::json::parse(config.payload);
    }
    for (const char* live : {"presence", "distance", "state"}) {
        EXPECT_EQ(byObject[live]["state_topic"], "zelk-radar/hall-2/state") << live;
        EXPECT_EQ(byObject[live]["expire_after"], 35) << live;
        EXPECT_FALSE(byObject[live].contains("entity_category")) << live;
    }
    EXPECT_EQ(byObject["presence"]["value_template"], "{{ 'ON' if value_json.presence else 'OFF' }}");
    EXPECT_EQ(byObject["presence"]["payload_on"], "ON");
    EXPECT_EQ(byObject["presence"]["device_class"], "occupancy");
    EXPECT_EQ(byObject["distance"]["unit_of_measurement"], "cm");
    EXPECT_EQ(byObject["distance"]["value_template"], "{{ value_json.distance_cm }}");
    EXPECT_EQ(byObject["state"]["value_template"], "{{ value_json.state }}");
    for (int state : {0, 1, 2, 3, 255}) {
        const auto options = byObject["state"]["options"];
        EXPECT_NE(std::find(options.begin(), options.end(), StateWord(state)), options.end()) << state;
    }
    // The health figures: each template reads a field the health payload carries.
    const auto health = nlohmann::json::parse(HealthPayload({19.87, "running", 1781451600125, 2, 3, 40}));
    for (const char* figure :
         {"reports_per_second", "link", "last_report", "reconnections", "wrong_tails", "skipped_bytes"}) {
        EXPECT_EQ(byObject[figure]["state_topic"], "zelk-radar/hall-2/health") << figure;
        EXPECT_EQ(byObject[figure]["entity_category"], "diagnostic") << figure;
        EXPECT_TRUE(health.contains(figure)) << figure;
        EXPECT_NE(byObject[figure]["value_template"].get<std::string>().find("value_json." + std::string(figure)),
                  std::string::npos)
            << figure;
    }
    EXPECT_EQ(health["reports_per_second"], 19.87);
    EXPECT_EQ(health["last_report"], "2026-06-14T15:40:00.125Z");
    EXPECT_EQ(health["skipped_bytes"], 40);
    EXPECT_TRUE(nlohmann::json::parse(HealthPayload({}))["last_report"].is_null());
    EXPECT_EQ(byObject["last_report"]["device_class"], "timestamp");
    // Every word the link can be in is one of the enum's options.
    EXPECT_EQ(byObject["link"]["options"], nlohmann::json(LinkStateWords()));
    // The settings: a number per parameter over its own state and command topics, two buttons.
    const auto& hold = byObject["nOffTime"];
    EXPECT_EQ(hold["entity_category"], "config");
    EXPECT_EQ(hold["state_topic"], "zelk-radar/hall-2/param/nOffTime");
    EXPECT_EQ(hold["command_topic"], "zelk-radar/hall-2/param/nOffTime/set");
    EXPECT_EQ(hold["min"], 0);
    EXPECT_EQ(hold["max"], 65535);
    EXPECT_EQ(hold["step"], 1);
    EXPECT_EQ(byObject["fKalman1"]["step"], 0.001);
    for (const char* button : {kReadParametersButton, kRestoreDefaultsButton}) {
        EXPECT_EQ(byObject[button]["command_topic"], std::string("zelk-radar/hall-2/command/") + button);
        EXPECT_EQ(byObject[button]["payload_press"], "PRESS");
        EXPECT_EQ(byObject[button]["entity_category"], "config");
    }
    // What a module without writes clears: exactly the configs writes announce.
    std::set<std::string> cleared;
    for (const std::string& topic : WriteDiscoveryTopics("homeassistant", "hall-2", options)) {
        cleared.insert(topic);
    }
    std::set<std::string> announced;
    for (const DiscoveryConfig& config : DiscoveryConfigs("homeassistant", "zelk-radar", "hall-2", "V", options)) {
        if (config.topic.find("/number/") != std::string::npos || config.topic.find("/button/") != std::string::npos) {
            announced.insert(config.topic);
        }
    }
    EXPECT_EQ(cleared, announced);
}

TEST(MqttRateLimiter, StateChangesAtOnceDistanceThinnedByDeadbandAndRate) {
    const RateLimits limits{2, 5}; // at most every 500 ms, moves of more than 5 cm
    struct Case {
        const char* what;
        std::optional<PublishedReport> last;
        int state;
        int distance;
        std::int64_t now;
        PublishReason expected;
    };
    const PublishedReport last{1, 100, 1000};
    const Case cases[] = {
        {"nothing sent yet", std::nullopt, 0, 0, 0, PublishReason::First},
        {"state change at once", last, 2, 100, 1001, PublishReason::State},
        {"presence ends at once", last, 0, 0, 1001, PublishReason::State},
        {"same report", last, 1, 100, 5000, PublishReason::None},
        {"within the deadband", last, 1, 105, 5000, PublishReason::None},
        {"within the deadband, going closer", last, 1, 95, 5000, PublishReason::None},
        {"beyond the deadband, too soon", last, 1, 106, 1499, PublishReason::None},
        {"beyond the deadband, interval passed", last, 1, 106, 1500, PublishReason::Distance},
        {"beyond the deadband, going closer", last, 1, 94, 1500, PublishReason::Distance},
        {"unchanged, no refresh asked", last, 1, 100, 900000, PublishReason::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecidePublish(c.last, c.state, c.distance, c.now, limits), c.expected) << c.what;
    }
    // A deadband of 0 still needs a move; a high rate lets every move through.
    EXPECT_EQ(DecidePublish(last, 1, 100, 9000, {1000, 0}), PublishReason::None);
    EXPECT_EQ(DecidePublish(last, 1, 101, 1001, {1000, 0}), PublishReason::Distance);
    // With a refresh, an unchanged report goes out again once it passed since the last message.
    EXPECT_EQ(DecidePublish(last, 1, 100, 10999, {2, 5, 10000}), PublishReason::None);
    EXPECT_EQ(DecidePublish(last, 1, 103, 11000, {2, 5, 10000}), PublishReason::Refresh);
}

TEST(MqttRateLimiter, ReportsAt20HzBecomeAtMostTheRateOfDistanceMessages) {
    CReportRateLimiter limiter({2, 5});
    int distanceMessages = 0;
    int stateMessages = 0;
    // 10 s of a person walking away at 20 reports a second (1 cm a report), with one state change.
    for (int i = 0; i < 200; ++i) {
        const int state = i < 100 ? 1 : 2;
        switch (limiter.Offer(state, 100 + i, i * 50)) {
        case PublishReason::Distance:
            ++distanceMessages;
            break;
        case PublishReason::State:
        case PublishReason::First:
            ++stateMessages;
            break;
        case PublishReason::None:
        case PublishReason::Refresh:
            break;
        }
    }
    EXPECT_EQ(stateMessages, 2);
    // Every 500 ms the distance moved 10 cm: one message per interval but the two starting ones.
    EXPECT_EQ(distanceMessages, 18);
}

} // namespace

// A broker that went away and came back refusing the login: the refusal is told although the
// outage already was (once per outage), and a later outage's refusal is told again.
TEST(BrokerNotices, ARefusalIsToldOncePerOutageEvenAfterTheLossWasTold) {
    std::vector<std::string> lines;
    zelk::mqtt::CBrokerNotices notices("127.0.0.1:1883", [&](const std::string& line) { lines.push_back(line); });
    notices.AddClient();
    notices.AddClient();
    notices.Connected();
    notices.Connected();
    notices.Lost("The connection was lost.", true);
    notices.Lost("The connection was lost.", true);
    notices.Refused("login refused: not authorised", false);
    notices.Refused("login refused: not authorised", false);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("connection lost"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("MQTT broker 127.0.0.1:1883: login refused: not authorised", 0), 0u) << lines[1];

    notices.Connected();
    notices.Connected();
    notices.Refused("login refused: not authorised", true);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[2].find("connected again"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("connection lost (login refused: not authorised)"), std::string::npos) << lines[3];
}
