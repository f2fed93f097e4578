/*
 * Turns the MQTT options of the command line into one publisher per port, starts those publishers
 * or uses them to clear discovery configs, and judges the commands that arrive from the broker.
 * The constructor settles the prefixes, the limits and the broker before it works out module ids,
 * and builds publishers only once all of these have passed. m_ids and m_modules run in parallel,
 * in the order of the ports. The publishers share one notices object, which must outlive them.
 * After construction a caller uses Connect for a normal run or RemoveDiscovery for a clean-up;
 * both start every publisher before waiting for the first.
 */
#include "cli/MonitorMqtt.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <fstream>
#include <limits>

#include "cli/CliError.h"
#include "common/SerialPortIdentity.h"
#include "params/ParamKeys.h"

namespace zelk::cli {

namespace {

// How long the start waits for the broker's first answer before the runs begin regardless.
constexpr auto kFirstAnswerLimit = std::chrono::seconds(5);
// How long --ha-remove waits for the broker to acknowledge a module's empty configs.
constexpr auto kAcknowledgementLimit = std::chrono::seconds(10);

std::string HostName() {
    // The array is zeroed and gethostname is told one byte less than its size, so the text ends in
    // a NUL even if a long name is cut without one.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0') {
        return "host";
    }
    return name;
}

// A password file that other users may read is no secret: it is refused, as ssh refuses such a
// key, before anything is sent. The mode is read from the opened file, so a file swapped after
// the check is not read.
std::string ReadPasswordFile(const std::string& path) {
    // The "e" asks for close-on-exec, so a child process does not inherit the open password file.
    std::FILE* opened = std::fopen(path.c_str(), "rbe");
    if (opened == nullptr) {
        throw CliError(kExitDevice,
                       path + ": the password file cannot be read (" + std::strerror(errno) + ")");
    }
    struct stat info {};
    const bool stated = ::fstat(::fileno(opened), &info) == 0;
    // Kept at once, because the fclose below may change errno before the message is built.
    const int statError = errno;
    // Any permission bit for group or others is enough to refuse, not just the read bits: 0600 and
    // 0400 pass, 0640 and 0610 do not.
    if (!stated || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        std::fclose(opened);
        if (!stated) {
            throw CliError(kExitDevice,
                           path + ": the password file cannot be read (" + std::strerror(statError) + ")");
        }
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
        throw CliError(kExitDevice, path + ": the password file may be read by other users (mode " + mode +
                                        "); make it yours alone: chmod 600 " + path);
    }
    std::string password;
    char block[512];
    // Reading stops at the first block that brings a newline, so a long file is not read whole;
    // without a newline it goes on until fread returns nothing.
    while (password.find('\n') == std::string::npos) {
        const std::size_t n = std::fread(block, 1, sizeof block, opened);
        if (n == 0) {
            break;
        }
        password.append(block, n);
    }
    std::fclose(opened);
    // Only the first line counts. With no newline find returns npos, which erase would reject with
    // an exception; min turns it into the size, where erase removes nothing. "secret\r\n" becomes
    // "secret\r" here and "secret" below.
    password.erase(std::min(password.find('\n'), password.size()));
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    return password;
}

// The more explicit source wins: options.user replaces a user in the URL, and a password file
// keeps the environment variable from being looked at. The clear-text test has to come after both
// choices, since it depends on the final user and password.
mqtt::BrokerSettings BrokerFromOptions(const MqttOptions& options) {
    std::string error;
    const std::optional<mqtt::BrokerUrl> url = mqtt::ParseBrokerUrl(options.url, error);
    if (!url) {
        throw CliError(kExitUsage, "--mqtt " + mqtt::UrlForMessages(options.url) + ": " + error);
    }
    mqtt::BrokerSettings broker;
    broker.url = *url;
    if (!options.user.empty()) {
        broker.url.user = options.user;
    }
    if (!options.passwordFile.empty()) {
        // Tested after options.user has been merged in, so a user from either place will do, and
        // before the file is opened.
        if (broker.url.user.empty()) {
            throw CliError(kExitUsage, "--mqtt-password-file needs a user (--mqtt-user or user@ in the URL)");
        }
        broker.password = ReadPasswordFile(options.passwordFile);
    } else if (const char* password = std::getenv(kMqttPasswordVariable); password != nullptr) {
        broker.password = password;
    }
    // A password over plain TCP can be read by anyone on the way; on this machine it crosses no
    // network. Elsewhere only when the user says so.
    if (!broker.url.user.empty() && !broker.password.empty() && !broker.url.tls && !broker.url.IsLoopback() &&
        !options.allowPlainPassword) {
        throw CliError(kExitUsage, "--mqtt " + mqtt::UrlForMessages(options.url) +
                                       ": the password would cross the network in clear text; use mqtts:// "
                                       "(or, knowing that, --mqtt-allow-plain-password)");
    }
    // Without TLS no certificate is checked, so the option is refused rather than silently
    // ignored.
    if (!options.caFile.empty() && !broker.url.tls) {
        throw CliError(kExitUsage, "--mqtt-cafile needs an mqtts:// URL");
    }
    broker.caFile = options.caFile;
    return broker;
}

void CheckPrefix(const std::string& option, const std::string& prefix) {
    if (!mqtt::IsValidTopicPrefix(prefix)) {
        throw CliError(kExitUsage, option + " " + mqtt::PrintableTopic(prefix) +
                                       ": a topic prefix is one or more levels separated by '/', none "
                                       "empty, without '+' or '#', in UTF-8 without control characters");
    }
}

// Where a module's id came from, for the message about two modules with one id.
struct IdOrigin {
    std::string argument; // the PORT argument as given
    std::string label;    // how messages name the port
    bool given = false;   // --module-id
    bool serial = false;  // the adapter's serial number
};

// Two modules with one id would share one client id and one set of topics: the broker drops each
// connection when the other one connects, and both states land on one topic.
void CheckIdsDiffer(const std::vector<std::string>& ids, const std::vector<IdOrigin>& origins) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
        for (std::size_t j = i + 1; j < ids.size(); ++j) {
            if (ids[i] != ids[j]) {
                continue;
            }
            const IdOrigin& a = origins[i];
            const IdOrigin& b = origins[j];
            const std::string both =
                a.label + " and " + b.label + " have the same module id \"" + ids[i] + "\"";
            // Only when both ids were typed is the clash a usage error. If at least one was
            // derived, the message proposes options instead, built from the PORT arguments and not
            // the labels, because MqttModuleIds matches an option against the arguments.
            if (a.given && b.given) {
                throw CliError(kExitUsage, "--module-id: " + both + "; give each port an id of its own");
            }
            throw CliError(kExitDevice,
                           both +
                               (a.serial && b.serial ? " (two adapters with the same serial number)" : "") +
                               "; give each an id of its own: --module-id " + a.argument +
                               "=ID --module-id " + b.argument + "=ID");
        }
    }
}

// The longest command payload taken: a number or "PRESS" is far shorter.
constexpr std::size_t kLongestCommand = 64;

} // namespace

// The table is matched to the parameter keys by position alone: row i describes key i in record
// order. A row moved or inserted out of step would give parameters each other's names and limits.
// CheckModuleCommand takes its limits from here too, so what is announced and what is accepted
// stay the same.
std::vector<mqtt::NumberEntity> ParameterNumbers() {
    constexpr double k16 = 65535;
    constexpr double k8 = 255;
    // Used with a minus sign for the lower limits, because numeric_limits<float>::min() is the
    // smallest positive normal value, not the most negative one.
    constexpr double kFloat = std::numeric_limits<float>::max();
    struct Range {
        const char* name;
        double min, max, step;
        const char* unit;
    };
    // In the record's order (ParamKeysInRecordOrder).
    const Range ranges[kParamKeyCount] = {
        {"Still range, near end", 0, k16, 1, "cm"},
        {"Still range, far end", 0, k16, 1, "cm"},
        {"Motion range, near end", 0, k16, 1, "cm"},
        {"Motion range, far end", 0, k16, 1, "cm"},
        {"Hold time (units of 50 ms)", 0, k16, 1, ""},
        {"Motion IIR", 0, k8, 1, ""},
        {"Still IIR", 0, k8, 1, ""},
        {"Motion noise floor, near end", -kFloat, kFloat, 0.001, ""},
        {"Motion noise floor, far end", -kFloat, kFloat, 0.001, ""},
        {"Still noise floor, near end", -kFloat, kFloat, 0.001, ""},
        {"Still noise floor, far end", -kFloat, kFloat, 0.001, ""},
        {"Motion window", 0, k8, 1, "frames"},
        {"Still window", 0, k8, 1, "frames"},
        {"Filter coefficient 1", -kFloat, kFloat, 0.001, ""},
        {"Filter coefficient 2", -kFloat, kFloat, 0.001, ""},
        {"Filter coefficient 3", -kFloat, kFloat, 0.001, ""},
        {"Filter coefficient 4", -kFloat, kFloat, 0.001, ""},
        {"Distance calibration", double(std::numeric_limits<std::int32_t>::min()),
         double(std::numeric_limits<std::int32_t>::max()), 1, ""},
    };
    std::vector<mqtt::NumberEntity> numbers;
    for (int i = 0; i < kParamKeyCount; ++i) {
        const Range& r = ranges[i];
        numbers.push_back({ParamKeysInRecordOrder()[std::size_t(i)].name, r.name, r.min, r.max, r.step, r.unit});
    }
    return numbers;
}

// Makes a payload from the broker printable on one line: quotes, backslashes, control bytes and
// bytes from 0x7F up become \xNN. The three bytes 5, quote and newline are shown as "5\x22\x0A".
// At most kLongestCommand bytes are shown.
std::string ShownPayload(const std::string& payload) {
    std::string shown = "\"";
    for (std::size_t i = 0; i < payload.size() && i < kLongestCommand; ++i) {
        // Unsigned, so that a byte such as 0x80 stays two hex digits; a negative char would be
        // widened to FFFFFF80 and cut by the five-byte buffer.
        const auto byte = static_cast<unsigned char>(payload[i]);
        if (byte < 0x20 || byte >= 0x7F || byte == '"' || byte == '\\') {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            shown += hex;
        } else {
            shown += char(byte);
        }
    }
    // The dots stand outside the closing quote, so they cannot be taken for part of the payload.
    shown += payload.size() > kLongestCommand ? "\"..." : "\"";
    return shown;
}

// Returns the command, or nullopt with the reason in why. parameter is filled in as soon as the
// topic names a known parameter and stays set when a later test refuses the message, so the caller
// can still tell which parameter was meant; otherwise it is -1.
std::optional<ModuleCommand> CheckModuleCommand(const mqtt::ModuleTopics& topics,
                                                const mqtt::CommandMessage& message, std::string& why,
                                                int& parameter) {
    parameter = -1;
    const std::string& topic = message.topic;
    // rfind with position 0 is a starts-with test. What follows base is compared with "param/" and
    // "command/" directly, so base has to end with its own separator.
    if (topic.rfind(topics.base, 0) != 0) {
        why = "not one of the module's command topics";
        return std::nullopt;
    }
    const std::string rest = topic.substr(topics.base.size());
    ModuleCommand command;
    const std::string paramLevel = "param/";
    const std::string setLevel = "/set";
    // The length test demands a key of at least one character. "param/set" begins with "param/"
    // and ends with "/set" by sharing one slash; its 9 characters are not more than 6 + 4, so it
    // is turned away before the subtraction below could wrap around.
    if (rest.rfind(paramLevel, 0) == 0 && rest.size() > paramLevel.size() + setLevel.size() &&
        rest.compare(rest.size() - setLevel.size(), setLevel.size(), setLevel) == 0) {
        const std::string key = rest.substr(paramLevel.size(), rest.size() - paramLevel.size() - setLevel.size());
        for (int i = 0; i < kParamKeyCount; ++i) {
            // An exact comparison, unlike FindParamKey, which goes by ConfigNameEquals.
            if (key == ParamKeysInRecordOrder()[std::size_t(i)].name) {
                parameter = i;
            }
        }
        if (parameter < 0) {
            why = "no parameter is called that (the names are case-sensitive)";
            return std::nullopt;
        }
        command.kind = ModuleCommand::Kind::Write;
        command.parameter = parameter;
    } else if (rest == "command/" + std::string(mqtt::kReadParametersButton)) {
        command.kind = ModuleCommand::Kind::Read;
    } else if (rest == "command/" + std::string(mqtt::kRestoreDefaultsButton)) {
        command.kind = ModuleCommand::Kind::Restore;
    } else {
        why = "not one of the module's command topics";
        return std::nullopt;
    }
    // A retained command would be carried out again at every start of every monitor.
    if (message.retained) {
        why = "a retained message (kept by the broker from before) is not carried out; publish without retain";
        return std::nullopt;
    }
    if (message.payload.size() > kLongestCommand) {
        why = "longer than " + std::to_string(kLongestCommand) + " bytes";
        return std::nullopt;
    }
    // Both buttons end here: they carry no value, so the payload must match exactly and
    // command.changes stays empty.
    if (command.kind != ModuleCommand::Kind::Write) {
        if (message.payload != mqtt::kPressPayload) {
            why = std::string("a button takes \"") + mqtt::kPressPayload + "\" only";
            return std::nullopt;
        }
        return command;
    }
    const ParamKey& key = ParamKeysInRecordOrder()[std::size_t(parameter)];
    const mqtt::NumberEntity range = ParameterNumbers()[std::size_t(parameter)];
    const std::optional<double> number = ParseParamNumber(message.payload);
    // The finite test must come before the range test: comparisons with NaN are false, so NaN
    // would pass as within the limits.
    if (!number || !std::isfinite(*number)) {
        why = std::string("not one finite number for ") + key.name;
        return std::nullopt;
    }
    // Whole-number fields keep what the parameter window keeps: the value truncated toward zero.
    const double held = key.IsFloat() ? *number : std::trunc(*number);
    // For a whole-number field with limits 0 to 255, 255.9 is held as 255 and passes, 256 is
    // refused, and -0.5 truncates to zero and passes.
    if (held < range.min || held > range.max) {
        char limits[96];
        std::snprintf(limits, sizeof limits, "%.9g to %.9g", range.min, range.max);
        why = std::string("out of range for ") + key.name + " (" + limits + ")";
        return std::nullopt;
    }
    // ParseAssignment puts the value into command.changes by the same path as a KEY=VALUE
    // argument. It reports failure by throwing, which is caught here so that a bad message is
    // refused like the others instead of ending the monitor.
    try {
        ParseAssignment(std::string(key.name) + "=" + message.payload, command.changes);
    } catch (const CliError&) {
        why = std::string("not one finite number for ") + key.name;
        return std::nullopt;
    }
    return command;
}

// Returns one id per port, in the order of ports. Ids from the options are placed first; resolve
// is called only for the ports left over, so a usage error in an option appears before any port is
// resolved.
std::vector<std::string> MqttModuleIds(const MqttOptions& options, const std::vector<std::string>& ports,
                                       const std::function<PortChoice(std::size_t)>& resolve) {
    std::vector<std::string> ids(ports.size());
    std::vector<IdOrigin> origins(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        origins[i].argument = origins[i].label = ports[i];
    }
    for (const std::string& given : options.moduleIds) {
        // The last '=' separates the two, since a port name may contain one and an id may not:
        // "a=b=hall" gives port "a=b" and id "hall".
        const std::size_t equals = given.rfind('=');
        std::string id = given;
        std::size_t index = 0;
        if (equals == std::string::npos) {
            // An id without a port keeps index 0, which is unambiguous only when there is exactly
            // one port.
            if (ports.size() != 1) {
                throw CliError(kExitUsage, "--module-id " + given + ": with several ports write PORT=ID");
            }
        } else {
            const std::string port = given.substr(0, equals);
            id = given.substr(equals + 1);
            while (index < ports.size() && ports[index] != port) {
                ++index;
            }
            if (index == ports.size()) {
                throw CliError(kExitUsage, "--module-id " + given + ": " + port + " is not one of the ports");
            }
        }
        if (!mqtt::IsValidModuleId(id)) {
            throw CliError(kExitUsage, "--module-id " + given + ": an id is letters, digits, '-' and '_'");
        }
        // A later option for the same port replaces the earlier one. If a port is listed twice,
        // the search above stops at its first place.
        ids[index] = id;
        origins[index].given = true;
    }
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (ids[i].empty()) {
            const PortChoice port = resolve(i);
            const auto identity = ReadSerialPortIdentity(port.path);
            ids[i] = mqtt::DefaultModuleId(identity ? identity->serial : "", HostName(), port.path);
            // From here messages use the resolved label, while argument keeps the text as typed,
            // for the options suggested by CheckIdsDiffer.
            origins[i].label = port.label;
            origins[i].serial = identity && !identity->serial.empty();
        }
    }
    CheckIdsDiffer(ids, origins);
    return ids;
}

CMonitorMqtt::CMonitorMqtt(const MqttOptions& options, const std::vector<std::string>& ports,
                           const std::function<PortChoice(std::size_t)>& resolve,
                           std::function<void(const std::string&)> say) {
    CheckPrefix("--mqtt-prefix", options.topicPrefix);
    // Removing needs a discovery prefix too, so without an explicit one the default is used, and
    // it is checked in both cases.
    const bool discovery = options.discoveryPrefix || options.removeDiscovery;
    const std::string discoveryPrefix = options.discoveryPrefix.value_or(mqtt::kDefaultDiscoveryPrefix);
    if (discovery) {
        CheckPrefix("--ha-discovery", discoveryPrefix);
    }
    // Written as a negation so that NaN is refused as well: NaN > 0 is false.
    if (!(options.ratePerSecond > 0) || options.ratePerSecond > 1000) {
        throw CliError(kExitUsage, "--mqtt-rate: a number of messages a second above 0 (at most 1000)");
    }
    if (options.deadbandCm < 0) {
        throw CliError(kExitUsage, "--mqtt-deadband: centimetres, 0 or more");
    }
    const mqtt::BrokerSettings broker = BrokerFromOptions(options);
    m_ids = MqttModuleIds(options, ports, resolve);
    // Copied before the next line moves say away; in the other order m_say would be left with a
    // moved-from function.
    m_say = say;
    m_notices = std::make_unique<mqtt::CBrokerNotices>(broker.url.Label(), std::move(say));
    for (const std::string& id : m_ids) {
        mqtt::ModuleSettings module;
        module.topicPrefix = options.topicPrefix;
        module.moduleId = id;
        module.discoveryPrefix = discovery ? discoveryPrefix : "";
        // The refresh time is given in milliseconds, and is widened to 64 bits before the
        // multiplication.
        module.limits = {options.ratePerSecond, options.deadbandCm, std::int64_t(kStateRefreshSeconds) * 1000};
        module.discovery.expireAfterSeconds = kStateExpireSeconds;
        module.discovery.numbers = ParameterNumbers();
        // A removal run does not offer writes, even when allowWrites is set.
        module.discovery.writes = options.allowWrites && !options.removeDiscovery;
        module.confirmed = options.removeDiscovery;
        try {
            m_modules.push_back(std::make_unique<mqtt::CModulePublisher>(broker, module, *m_notices));
        } catch (const std::runtime_error& e) {
            throw CliError(kExitDevice, e.what());
        }
    }
    m_broker = broker.url.Label();
}

// The publishers were built with a reference to *m_notices. Clearing them explicitly keeps the
// order right however the members are declared.
CMonitorMqtt::~CMonitorMqtt() {
    // Publishers first: their threads tell the notices.
    m_modules.clear();
}

// An unreachable broker does not stop the run, but a refused login or certificate ends it with an
// exception. The time limit is handed to each module's wait in turn, not shared among them.
void CMonitorMqtt::Connect() {
    for (const auto& module : m_modules) {
        module->Start();
    }
    bool told = false;
    for (const auto& module : m_modules) {
        const mqtt::StartResult result =
            module->WaitForStart(std::chrono::duration_cast<std::chrono::milliseconds>(kFirstAnswerLimit));
        switch (result.outcome) {
        case mqtt::StartOutcome::Connected:
            break;
        case mqtt::StartOutcome::LoginRefused:
        case mqtt::StartOutcome::CertificateRejected:
            throw CliError(kExitDevice, "MQTT broker " + m_broker + ": " + result.reason);
        case mqtt::StartOutcome::NotReachable:
            // All modules use the same broker, so one notice is enough, however many of them fail
            // to reach it.
            if (!told) {
                m_notices->NotReachable(result.reason);
                told = true;
            }
            break;
        }
    }
}

// Stricter than Connect: any outcome but Connected ends the removal, because there is no later run
// in which it could be made up. A config that fails on its own is only counted, and the rest are
// still tried.
void CMonitorMqtt::RemoveDiscovery() {
    for (const auto& module : m_modules) {
        module->Start();
    }
    std::size_t notRemoved = 0;
    std::size_t configs = 0;
    for (std::size_t i = 0; i < m_modules.size(); ++i) {
        const mqtt::StartResult result = m_modules[i]->WaitForStart(
            std::chrono::duration_cast<std::chrono::milliseconds>(kFirstAnswerLimit));
        // Modules are handled one after the other, so a failure at i = 0 means nothing has been
        // touched, while at i = 2 the first two modules have already been worked through.
        if (result.outcome != mqtt::StartOutcome::Connected) {
            throw CliError(kExitDevice,
                           "MQTT broker " + m_broker + ": " + result.reason +
                               (i == 0 ? "; nothing was removed" : "; nothing more was removed"));
        }
        for (const mqtt::RemovalResult& removal : m_modules[i]->RemoveDiscovery(
                 std::chrono::duration_cast<std::chrono::milliseconds>(kAcknowledgementLimit))) {
            ++configs;
            if (removal.removed) {
                m_say(m_ids[i] + ": removed " + removal.topic);
            } else {
                ++notRemoved;
                m_say(m_ids[i] + ": NOT removed " + removal.topic + " (" + removal.reason + ")");
            }
        }
    }
    // The publishers are stopped before the count is judged, so this happens after a partly failed
    // removal too.
    for (const auto& module : m_modules) {
        module->Stop();
    }
    if (notRemoved > 0) {
        throw CliError(kExitDevice,
                       "MQTT broker " + m_broker + ": " + std::to_string(notRemoved) + " of " +
                           std::to_string(configs) +
                           " discovery configs not removed; Home Assistant keeps those entities");
    }
}

} // namespace zelk::cli
