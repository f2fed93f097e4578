#pragma once
// One module on the broker: its own MQTT connection (so its availability can be its last will),
// a network thread that connects, reconnects with a growing pause and republishes, and the
// thinning of its reports (ReportRateLimiter).
//
// Threads. The owner calls SetCommandHandler, Start, Online, Offline, RemoveDiscovery and Stop;
// Report, Health and Parameter may come from any thread (the module's link owner, the owner's
// own); the network thread runs libmosquitto's loop, which calls the callbacks, and hands the
// messages that arrived on the command topics to the command handler.
//
// Locks, in the only order they are ever taken: m_sendMutex, then m_mutex, then m_eventMutex.
// - m_sendMutex orders every publish, so a republish after a reconnection never overtakes a newer
//   report; it is the only lock held around a libmosquitto call (publish, disconnect).
// - m_mutex guards the publisher's state; nothing calls into libmosquitto while holding it.
// - libmosquitto calls its callbacks while it holds locks of its own (the log callback from any
//   thread that calls it). The callbacks therefore take neither lock above: they only append to
//   m_events (under m_eventMutex, a leaf lock under which nothing else is called), and the network
//   thread acts on the events after each turn of the loop.
// - m_handlerMutex is held while the network thread calls the command handler (which may publish,
//   so it comes before m_sendMutex), and by SetCommandHandler: once that returned, the old
//   handler is not running and is never called again.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mqtt/BrokerNotices.h"
#include "mqtt/BrokerUrl.h"
#include "mqtt/PresenceMessages.h"
#include "mqtt/ReportRateLimiter.h"

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

namespace zelk::mqtt {

struct BrokerSettings {
    BrokerUrl url;
    std::string password; // "" with a user: none sent
    std::string caFile;   // TLS: "" trusts the system's CA store
    int keepAliveSeconds = 30;
};

struct ModuleSettings {
    std::string topicPrefix = kDefaultTopicPrefix;
    std::string moduleId;
    std::string discoveryPrefix; // "" publishes no Home Assistant discovery
    RateLimits limits;
    // MQTT 5 and QoS 1: the broker acknowledges each message with its verdict (RemoveDiscovery
    // needs it). Off, the connection speaks MQTT 3.1.1, which every broker takes.
    bool confirmed = false;
    // expire_after and the parameters; with discovery.writes the command topics are subscribed to
    // and the numbers and buttons announced, without it their configs are cleared.
    DiscoveryOptions discovery;
};

// A message on one of the module's command topics, as the broker delivered it: outside input.
struct CommandMessage {
    std::string topic;
    std::string payload;
    bool retained = false; // kept by the broker from before: not a press of now
};

// What became of one empty discovery config.
struct RemovalResult {
    std::string topic;
    bool removed = false;
    std::string reason; // why not, when not removed
};

// How the first connection attempt ended.
enum class StartOutcome {
    Connected,
    NotReachable,        // no broker there (yet): the client keeps trying
    LoginRefused,        // the broker refused the user or password
    CertificateRejected, // TLS: the broker's certificate did not verify
};

struct StartResult {
    StartOutcome outcome = StartOutcome::NotReachable;
    std::string reason; // plain words for every outcome but Connected
};

class CModulePublisher {
public:
    CModulePublisher(const BrokerSettings& broker, const ModuleSettings& module, CBrokerNotices& notices);
    // Stops (see Stop).
    ~CModulePublisher();
    CModulePublisher(const CModulePublisher&) = delete;
    CModulePublisher& operator=(const CModulePublisher&) = delete;

    // Starts the network thread's first attempt (with "offline" as the last will on the
    // availability topic). Returns at once; WaitForStart tells how it went.
    void Start();
    // The first attempt's outcome, waiting at most `limit` for it (NotReachable when it passed).
    StartResult WaitForStart(std::chrono::milliseconds limit);

    // The module is there: discovery (when asked), firmware, availability "online" and, once
    // reports came, the newest state.
    void Online(const std::string& firmware);
    // A report of the module (reader thread): published when the rate limiter lets it through.
    void Report(int state, int distanceCm);
    // The module went away: availability "offline".
    void Offline();
    // The module's health (retained); republished after a reconnection.
    void Health(const HealthFigures& figures);
    // A parameter's value on its state topic (retained), as "params get" shows it; republished
    // after a reconnection. Sent again even when unchanged (a refused write's answer).
    void Parameter(const std::string& key, const std::string& value);
    // Before Start (or to end it: {}): what handles the messages on the command topics (only with
    // discovery.writes). Called on the network thread, one at a time, with none of the locks
    // above held; it must only check and post, never wait for the module.
    void SetCommandHandler(std::function<void(const CommandMessage&)> handler);
    // Empty retained discovery configs (Home Assistant removes the module's entities), each
    // waited for, at most `limit` in all, until the broker acknowledges it. Needs a connected
    // publisher made with ModuleSettings::confirmed; one result per entity.
    std::vector<RemovalResult> RemoveDiscovery(std::chrono::milliseconds limit);

    // "offline" published and a clean disconnect (no last will), after everything queued went
    // out; waits at most a few seconds for an unresponsive broker. Harmless twice.
    void Stop();

    // Messages handed to the connection so far (any thread).
    std::uint64_t MessagesSent() const { return m_sent.load(); }
    const ModuleTopics& Topics() const { return m_topics; }

private:
    struct Outgoing {
        std::string topic;
        std::string payload;
    };
    // What a callback saw, for the network thread to act on.
    struct Event {
        enum Kind { Connected, Refused, Disconnected, Acknowledged, Command } kind;
        int code = 0; // CONNACK or PUBACK reason code
        int mid = 0;  // Acknowledged: the message id
        CommandMessage command; // Command
    };

    static void OnConnect(mosquitto*, void* self, int code);
    static void OnDisconnect(mosquitto*, void* self, int code);
    static void OnPublish(mosquitto*, void* self, int mid, int reason, const mqtt5__property*);
    static void OnLog(mosquitto*, void* self, int level, const char* text);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
    void HandleCommand(const CommandMessage& command);
    void Post(const Event& event);

    void NetworkThread();
    // Runs the library's loop until the connection (or the attempt) ends; its return code.
    int RunConnection();
    // Acts on what the callbacks posted (network thread, no lock held).
    void HandleEvents();
    void HandleConnected();
    void AttemptFailed(int code, bool wasConnected);
    // Hands one message to the connection while it is up; the caller holds m_sendMutex only.
    // The message id (QoS 1) in mid; false when the connection did not take it.
    bool Send(const std::string& topic, const std::string& payload, int* mid = nullptr);
    // Under m_mutex: what goes out for the module now (discovery, firmware, newest state, availability).
    std::vector<Outgoing> ModuleMessagesLocked();
    std::string FailureReason(int code, StartOutcome& outcome);

    BrokerSettings m_broker;
    ModuleSettings m_module;
    ModuleTopics m_topics;
    CBrokerNotices& m_notices;
    mosquitto* m_client = nullptr;
    std::thread m_thread;

    std::mutex m_sendMutex;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_connected = false;
    bool m_connectedThisAttempt = false; // CONNACK seen since the current attempt began
    std::chrono::steady_clock::time_point m_stopTime;
    bool m_online = false;
    bool m_everOnline = false; // a connection for --ha-remove alone publishes no availability
    std::string m_firmware;
    struct Newest {
        int state;
        int distanceCm;
        std::int64_t wallMs;
    };
    std::optional<Newest> m_newest;
    std::optional<HealthFigures> m_health;
    std::map<std::string, std::string> m_parameters; // key -> the value last published
    CReportRateLimiter m_limiter;
    std::optional<StartResult> m_firstOutcome;
    int m_refusedCode = 0;             // CONNACK code of the last refused login
    std::map<int, int> m_acknowledged; // message id -> the broker's reason code (confirmed)
    // The connection takes messages (set by the network thread under m_sendMutex).
    std::atomic<bool> m_linkUp{false};

    std::mutex m_handlerMutex;
    std::function<void(const CommandMessage&)> m_commandHandler;

    std::mutex m_eventMutex;
    std::deque<Event> m_events;
    std::string m_lastLibraryError; // the library's last error log line (TLS details)

    std::atomic<std::uint64_t> m_sent{0};
};

} // namespace zelk::mqtt
