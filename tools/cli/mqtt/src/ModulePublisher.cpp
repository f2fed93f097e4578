#include "mqtt/ModulePublisher.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zelk::mqtt {

namespace {

using Clock = std::chrono::steady_clock;

// Messages and state are published at QoS 0: a message lost with a connection is made good by
// the republish after the reconnection, and nothing old is queued to overtake it. The last will
// goes at QoS 1 so the broker keeps it however the connection ends.
constexpr int kDataQos = 0;
constexpr int kWillQos = 1;
// The library's loop wakes at least this often to see a stop while it waits for a connection.
constexpr int kLoopWaitMs = 250;
// An attempt that got no CONNACK in this time counts as failed (a host that drops the packets).
constexpr auto kConnectLimit = std::chrono::seconds(10);
constexpr auto kFirstPause = std::chrono::seconds(1);
constexpr auto kLongestPause = std::chrono::seconds(30);
// How long Stop lets queued messages and the disconnect go out to a slow broker.
constexpr auto kStopLimit = std::chrono::seconds(3);
// RunConnection's code for an attempt that got no CONNACK in time (the library's codes are small).
constexpr int kConnectTimedOut = -1000;

std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

std::int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void InitLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// The interesting end of an OpenSSL error line: "...:SSL routines::certificate verify failed".
std::string ShortTlsReason(const std::string& logLine) {
    const std::size_t at = logLine.rfind("::");
    return at == std::string::npos ? logLine : logLine.substr(at + 2);
}

} // namespace

CModulePublisher::CModulePublisher(const BrokerSettings& broker, const ModuleSettings& module,
                                   CBrokerNotices& notices)
    : m_broker(broker), m_module(module), m_topics(TopicsFor(module.topicPrefix, module.moduleId)),
      m_notices(notices), m_limiter(module.limits) {
    InitLibraryOnce();
    m_notices.AddClient();
    const std::string clientId = "zelk-radar-" + m_module.moduleId;
    m_client = mosquitto_new(clientId.c_str(), true, this);
    if (m_client == nullptr) {
        throw std::runtime_error("the MQTT client could not be made: " + std::string(std::strerror(errno)));
    }
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Publishes from other threads only queue and wake the network thread, which writes.
    mosquitto_threaded_set(m_client, true);
    mosquitto_connect_callback_set(m_client, &CModulePublisher::OnConnect);
    mosquitto_disconnect_callback_set(m_client, &CModulePublisher::OnDisconnect);
    mosquitto_log_callback_set(m_client, &CModulePublisher::OnLog);
    if (!m_broker.url.user.empty()) {
        mosquitto_username_pw_set(m_client, m_broker.url.user.c_str(),
                                  m_broker.password.empty() ? nullptr : m_broker.password.c_str());
    }
    if (m_broker.url.tls) {
        if (m_broker.caFile.empty()) {
            mosquitto_int_option(m_client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else if (mosquitto_tls_set(m_client, m_broker.caFile.c_str(), nullptr, nullptr, nullptr, nullptr) !=
                   MOSQ_ERR_SUCCESS) {
            mosquitto_destroy(m_client);
            throw std::runtime_error(m_broker.caFile + ": not a readable CA file");
        }
        // The broker's name must match its certificate.
        mosquitto_tls_insecure_set(m_client, false);
    }
}

CModulePublisher::~CModulePublisher() {
    Stop();
    mosquitto_destroy(m_client);
}

void CModulePublisher::Start() {
    mosquitto_will_set(m_client, m_topics.availability.c_str(), int(std::strlen(kOffline)), kOffline,
                       kWillQos, true);
    m_thread = std::thread(&CModulePublisher::NetworkThread, this);
}

StartResult CModulePublisher::WaitForStart(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    if (!m_wake.wait_for(lock, limit, [this] { return m_firstOutcome.has_value(); })) {
        return {StartOutcome::NotReachable,
                "no answer within " + std::to_string(limit.count() / 1000) + " s"};
    }
    return *m_firstOutcome;
}

void CModulePublisher::Online(const std::string& firmware) {
    std::lock_guard lock(m_mutex);
    m_firmware = firmware;
    m_online = true;
    m_everOnline = true;
    PublishModuleLocked();
}

void CModulePublisher::Report(int state, int distanceCm) {
    const std::int64_t now = SteadyMs();
    std::lock_guard lock(m_mutex);
    m_newest = Newest{state, distanceCm, WallMs()};
    if (m_limiter.Offer(state, distanceCm, now) != PublishReason::None) {
        Publish(m_topics.state, StatePayload(state, distanceCm, m_newest->wallMs));
    }
}

void CModulePublisher::Offline() {
    std::lock_guard lock(m_mutex);
    m_online = false;
    Publish(m_topics.availability, kOffline);
}

void CModulePublisher::RemoveDiscovery() {
    std::lock_guard lock(m_mutex);
    for (const DiscoveryConfig& config :
         DiscoveryConfigs(m_module.discoveryPrefix, m_module.topicPrefix, m_module.moduleId, m_firmware)) {
        Publish(config.topic, "");
    }
}

void CModulePublisher::Stop() {
    {
        std::lock_guard lock(m_mutex);
        if (m_stop) {
            return;
        }
        m_stop = true;
        m_stopTime = Clock::now();
        if (m_connected) {
            if (m_online) {
                Publish(m_topics.availability, kOffline);
            }
            // Queued behind everything published: the broker drops the last will.
            mosquitto_disconnect(m_client);
        }
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CModulePublisher::Publish(const std::string& topic, const std::string& payload) {
    if (!m_connected) {
        return; // the next connection republishes what is newest
    }
    if (mosquitto_publish(m_client, nullptr, topic.c_str(), int(payload.size()), payload.data(), kDataQos,
                          true) == MOSQ_ERR_SUCCESS) {
        m_sent.fetch_add(1, std::memory_order_relaxed);
    }
}

void CModulePublisher::PublishNewestStateLocked() {
    if (m_newest) {
        Publish(m_topics.state, StatePayload(m_newest->state, m_newest->distanceCm, m_newest->wallMs));
        m_limiter.Sent(m_newest->state, m_newest->distanceCm, SteadyMs());
    }
}

void CModulePublisher::PublishModuleLocked() {
    if (!m_online) {
        if (m_everOnline) {
            Publish(m_topics.availability, kOffline);
        }
        return;
    }
    if (!m_module.discoveryPrefix.empty()) {
        for (const DiscoveryConfig& config : DiscoveryConfigs(m_module.discoveryPrefix, m_module.topicPrefix,
                                                              m_module.moduleId, m_firmware)) {
            Publish(config.topic, config.payload);
        }
    }
    Publish(m_topics.firmware, m_firmware);
    PublishNewestStateLocked();
    Publish(m_topics.availability, kOnline);
}

void CModulePublisher::OnConnect(mosquitto*, void* self, int code) {
    auto* publisher = static_cast<CModulePublisher*>(self);
    bool first = false;
    {
        std::lock_guard lock(publisher->m_mutex);
        if (code != 0) {
            publisher->m_refusedCode = code; // the loop returns an error next; AttemptFailed tells
            return;
        }
        publisher->m_connected = true;
        publisher->m_connectedThisAttempt = true;
        first = !publisher->m_firstOutcome;
        if (first) {
            publisher->m_firstOutcome = StartResult{StartOutcome::Connected, ""};
        }
        if (!publisher->m_stop) {
            publisher->PublishModuleLocked();
        }
    }
    publisher->m_notices.Connected();
    publisher->m_wake.notify_all();
}

void CModulePublisher::OnDisconnect(mosquitto*, void* self, int) {
    auto* publisher = static_cast<CModulePublisher*>(self);
    std::lock_guard lock(publisher->m_mutex);
    publisher->m_connected = false;
}

void CModulePublisher::OnLog(mosquitto*, void* self, int level, const char* text) {
    if (level == MOSQ_LOG_ERR && text != nullptr) {
        auto* publisher = static_cast<CModulePublisher*>(self);
        std::lock_guard lock(publisher->m_mutex);
        publisher->m_lastLibraryError = text;
    }
}

std::string CModulePublisher::FailureReason(int code, StartOutcome& outcome) {
    std::lock_guard lock(m_mutex);
    outcome = StartOutcome::NotReachable;
    if (m_refusedCode != 0) {
        outcome = StartOutcome::LoginRefused;
        const std::string reason = mosquitto_connack_string(m_refusedCode);
        m_refusedCode = 0;
        return "login refused: " + reason;
    }
    if (code == MOSQ_ERR_TLS) {
        outcome = StartOutcome::CertificateRejected;
        const std::string detail =
            m_lastLibraryError.empty() ? "TLS handshake failed" : ShortTlsReason(m_lastLibraryError);
        m_lastLibraryError.clear();
        return "TLS: " + detail;
    }
    if (code == MOSQ_ERR_ERRNO) {
        return std::strerror(errno);
    }
    if (code == kConnectTimedOut) {
        return "no answer within " + std::to_string(kConnectLimit.count()) + " s";
    }
    return mosquitto_strerror(code);
}

void CModulePublisher::SetFirstOutcome(StartOutcome outcome, const std::string& reason) {
    std::lock_guard lock(m_mutex);
    if (!m_firstOutcome) {
        m_firstOutcome = StartResult{outcome, reason};
    }
}

void CModulePublisher::AttemptFailed(int code, bool wasConnected) {
    StartOutcome outcome;
    const std::string reason = FailureReason(code, outcome);
    bool told;
    {
        std::lock_guard lock(m_mutex);
        told = m_firstOutcome.has_value();
        if (!told) {
            m_firstOutcome = StartResult{outcome, reason};
        }
    }
    m_wake.notify_all();
    if (told) {
        m_notices.Lost(reason, wasConnected);
    }
}

int CModulePublisher::RunConnection() {
    const auto attemptStart = Clock::now();
    for (;;) {
        const int code = mosquitto_loop(m_client, kLoopWaitMs, 1);
        std::lock_guard lock(m_mutex);
        if (code != MOSQ_ERR_SUCCESS) {
            return code;
        }
        if (m_stop && (!m_connected || Clock::now() - m_stopTime > kStopLimit)) {
            return MOSQ_ERR_SUCCESS;
        }
        if (!m_connected && Clock::now() - attemptStart > kConnectLimit) {
            return kConnectTimedOut;
        }
    }
}

void CModulePublisher::NetworkThread() {
    auto pause = kFirstPause;
    bool first = true;
    for (;;) {
        const int started = first ? mosquitto_connect_async(m_client, m_broker.url.host.c_str(),
                                                            m_broker.url.port, m_broker.keepAliveSeconds)
                                  : mosquitto_reconnect_async(m_client);
        first = false;
        int code = started;
        bool wasConnected = false;
        if (started == MOSQ_ERR_SUCCESS) {
            code = RunConnection();
            std::lock_guard lock(m_mutex);
            wasConnected = m_connectedThisAttempt;
            m_connectedThisAttempt = false;
            m_connected = false;
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) {
                return;
            }
        }
        AttemptFailed(code, wasConnected);
        if (wasConnected) {
            pause = kFirstPause;
        }
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, pause, [this] { return m_stop; })) {
            return;
        }
        pause = std::min(pause * 2, std::chrono::duration_cast<std::chrono::seconds>(kLongestPause));
    }
}

} // namespace zelk::mqtt
