#pragma once
// One module on the broker: its own MQTT connection (so its availability can be its last will),
// a network thread that connects, reconnects with a growing pause and republishes, and the
// thinning of its reports (ReportRateLimiter).
//
// Threads. The owner calls Start, Online, Offline and Stop; Report comes from the module's reader
// thread; the network thread runs libmosquitto's loop and its callbacks. One mutex orders every
// publish, so a republish after a reconnection never overtakes a newer report.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "mqtt/BrokerNotices.h"
#include "mqtt/BrokerUrl.h"
#include "mqtt/PresenceMessages.h"
#include "mqtt/ReportRateLimiter.h"

struct mosquitto;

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
    // Empty retained discovery configs: Home Assistant removes the module's entities.
    void RemoveDiscovery();

    // "offline" published and a clean disconnect (no last will), after everything queued went
    // out; waits at most a few seconds for an unresponsive broker. Harmless twice.
    void Stop();

    // Messages handed to the connection so far (any thread).
    std::uint64_t MessagesSent() const { return m_sent.load(); }
    const ModuleTopics& Topics() const { return m_topics; }

private:
    static void OnConnect(mosquitto*, void* self, int code);
    static void OnDisconnect(mosquitto*, void* self, int code);
    static void OnLog(mosquitto*, void* self, int level, const char* text);

    void NetworkThread();
    // Runs the library's loop until the connection (or the attempt) ends; its return code.
    int RunConnection();
    void AttemptFailed(int code, bool wasConnected);
    void SetFirstOutcome(StartOutcome outcome, const std::string& reason);
    // Publishes under m_mutex while connected.
    void Publish(const std::string& topic, const std::string& payload);
    void PublishModuleLocked();
    void PublishNewestStateLocked();
    std::string FailureReason(int code, StartOutcome& outcome);

    BrokerSettings m_broker;
    ModuleSettings m_module;
    ModuleTopics m_topics;
    CBrokerNotices& m_notices;
    mosquitto* m_client = nullptr;
    std::thread m_thread;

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
    CReportRateLimiter m_limiter;
    std::optional<StartResult> m_firstOutcome;
    int m_refusedCode = 0;          // CONNACK code of the last refused login
    std::string m_lastLibraryError; // the library's last error log line (TLS details)
    std::atomic<std::uint64_t> m_sent{0};
};

} // namespace zelk::mqtt
