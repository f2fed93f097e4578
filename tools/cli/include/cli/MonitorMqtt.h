#pragma once
// monitor --mqtt: the command line's options turned into one publisher per port (module ids,
// broker, password, discovery), and the start-up checks that end the command with a one-line
// error: a refused login or a certificate that does not verify.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/ParamValues.h"
#include "cli/PortList.h"
#include "mqtt/ModulePublisher.h"

namespace zelk::cli {

// The password comes from a file or this variable, never from the command line.
inline constexpr const char* kMqttPasswordVariable = "ZELK_MQTT_PASSWORD";

struct MqttOptions {
    std::string url; // "" without --mqtt
    std::string topicPrefix = mqtt::kDefaultTopicPrefix;
    std::vector<std::string> moduleIds;         // "PORT=ID", or "ID" alone with one port
    std::optional<std::string> discoveryPrefix; // --ha-discovery [PREFIX]
    bool removeDiscovery = false;               // --ha-remove
    double ratePerSecond = 2;
    int deadbandCm = 5;
    std::string user;
    std::string passwordFile;
    std::string caFile;
    bool allowPlainPassword = false; // --mqtt-allow-plain-password: a password over mqtt:// to another host
    bool allowWrites = false;        // --mqtt-allow-writes: the command topics change the module
};

// How often an unchanged state goes out again, and after how long without one Home Assistant
// shows presence, distance and state as unavailable: three refreshes missed, and a margin.
inline constexpr int kStateRefreshSeconds = 10;
inline constexpr int kStateExpireSeconds = 3 * kStateRefreshSeconds + 5;

// The eighteen parameters as Home Assistant numbers, in the record's order: the range each field
// takes on the module (16 bits for the ranges and the hold time, 8 bits for the IIR values and the
// window sizes, 32 bits for the calibration, the finite floats).
std::vector<mqtt::NumberEntity> ParameterNumbers();

// What a message on a module's command topic asks for, once checked.
struct ModuleCommand {
    enum class Kind { Write, Read, Restore } kind = Kind::Write;
    int parameter = -1;   // Write: index in ParamKeysInRecordOrder()
    ParamChanges changes; // Write: the one value
};
// Checks a message on one of the module's command topics (outside input): a parameter's
// ".../param/<key>/set" with one number by the parameter window's rules within the number's
// range, or a button's ".../command/<button>" with "PRESS"; not retained, at most 64 bytes.
// nullopt for anything else, with why in plain words. parameter: the index of the parameter the
// topic names (-1 when none), refused or not.
std::optional<ModuleCommand> CheckModuleCommand(const mqtt::ModuleTopics& topics,
                                                const mqtt::CommandMessage& message, std::string& why,
                                                int& parameter);
// A payload as a log line shows it, quoted: at most 64 bytes, every byte outside printable ASCII
// (and the quote and backslash) as \xHH.
std::string ShownPayload(const std::string& payload);

class CMonitorMqtt {
public:
    // Checks the options (usage errors: bad URL, prefix or module id, ids given twice, a password
    // over plain TCP to another host) and reads the password file (device-or-file error when
    // unreadable; also for two adapters that give the same id). ports: the PORT arguments as given; resolve
    // gives the port of an argument when its module id is not given (for the adapter's serial number). say
    // writes one line on standard error.
    CMonitorMqtt(const MqttOptions& options, const std::vector<std::string>& ports,
                 const std::function<PortChoice(std::size_t)>& resolve,
                 std::function<void(const std::string&)> say);
    ~CMonitorMqtt();

    // Starts every module's connection and waits a few seconds for the broker's first answer:
    // throws CliError (exit 2) when it refused the login or its certificate did not verify; a
    // broker that is not there is told once and the clients keep trying.
    void Connect();
    // --ha-remove: empty retained discovery configs for every module, each acknowledged by the
    // broker, then a clean disconnect. Says which entities were removed; throws CliError (exit 2)
    // when the broker cannot be reached or any config was not removed, naming those.
    void RemoveDiscovery();

    mqtt::CModulePublisher& Module(std::size_t index) { return *m_modules.at(index); }
    const std::string& ModuleId(std::size_t index) const { return m_ids.at(index); }

private:
    std::string m_broker; // "host:port"
    std::function<void(const std::string&)> m_say;
    std::vector<std::string> m_ids;
    std::unique_ptr<mqtt::CBrokerNotices> m_notices;
    std::vector<std::unique_ptr<mqtt::CModulePublisher>> m_modules;
};

// The module id of each port argument: --module-id PORT=ID (or ID alone with one port) first,
// else the adapter's serial number, else "<host>-<device name>". Throws CliError (usage) for an id
// that is not letters, digits, '-' and '_' or a PORT=ID naming no argument.
std::vector<std::string> MqttModuleIds(const MqttOptions& options, const std::vector<std::string>& ports,
                                       const std::function<PortChoice(std::size_t)>& resolve);

} // namespace zelk::cli
