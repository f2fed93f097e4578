/*
 * Keeps one module's topics on an MQTT broker current from a network thread of its own. Callers
 * hand in the newest firmware, report, health and parameter values; these are remembered under
 * m_mutex and sent at once when the link is up, and a new connection sends the remembered ones
 * again. The library's callbacks only note what happened, and the network thread acts on it
 * between turns of the loop. m_sendMutex keeps messages in order and guards m_linkUp; where both
 * locks are needed it is taken before m_mutex. Start launches the thread, and Stop, which the
 * destructor also calls, ends it.
 */
#include "mqtt/ModulePublisher.h"

#include <mosquitto.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zelk::mqtt {

namespace {

using Clock = std::chrono::steady_clock;

// Messages and state are published at QoS 0: a message lost with a connection is made good by
// the republish after the reconnection, and nothing old is queued to overtake it. The last will
// goes at QoS 1 so the broker keeps it however the connection ends; so does everything on a
// confirmed connection, whose acknowledgements carry the broker's verdict.
constexpr int kDataQos = 0;
// Also the QoS of the command subscriptions, whichever protocol version is spoken.
constexpr int kConfirmedQos = 1;
constexpr int kWillQos = 1;
// An MQTT 5 reason code of 0x80 and above is a refusal.
constexpr int kFirstRefusal = 0x80;
// The library's loop wakes at least this often to see a stop while it waits for a connection.
constexpr int kLoopWaitMs = 250;
// An attempt that got no CONNACK in this time counts as failed (a host that drops the packets).
constexpr auto kConnectLimit = std::chrono::seconds(10);
// The pause doubles after each failed attempt: 1, 2, 4, 8, 16, then 30 s from there on. A
// connection that was up sets it back to 1 s.
constexpr auto kFirstPause = std::chrono::seconds(1);
constexpr auto kLongestPause = std::chrono::seconds(30);
// How long Stop lets queued messages and the disconnect go out to a slow broker.
constexpr auto kStopLimit = std::chrono::seconds(3);
// RunConnection's code for an attempt that got no CONNACK in time (the library's codes are small).
constexpr int kConnectTimedOut = -1000;

// For the rate limiter: a clock that is never set back, so its intervals survive a change of the
// system time.
std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// For the time shown in payloads, which subscribers compare with their own clocks.
std::int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void InitLibraryOnce() {
    // Publishers may be made on several threads, and the library's init is not thread-safe.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// The interesting end of an OpenSSL error line: "...:SSL routines::certificate verify failed".
std::string ShortTlsReason(const std::string& logLine) {
    // The last "::" counts; the +2 steps over both colons. A line without one is returned whole.
    const std::size_t at = logLine.rfind("::");
    return at == std::string::npos ? logLine : logLine.substr(at + 2);
}

} // namespace

// Prepares the client without connecting; throws std::runtime_error when the client cannot be made
// or the CA file cannot be used.
CModulePublisher::CModulePublisher(const BrokerSettings& broker, const ModuleSettings& module,
                                   CBrokerNotices& notices)
    : m_broker(broker), m_module(module), m_topics(TopicsFor(module.topicPrefix, module.moduleId)),
      m_notices(notices), m_limiter(module.limits) {
    InitLibraryOnce();
    m_notices.AddClient();
    const std::string clientId = "zelk-radar-" + m_module.moduleId;
    // A broker drops an older connection when a second one logs in with the same client id, so
    // module ids must differ. The true asks for a clean session, and "this" comes back to the
    // callbacks as self.
    m_client = mosquitto_new(clientId.c_str(), true, this);
    if (m_client == nullptr) {
        throw std::runtime_error("the MQTT client could not be made: " + std::string(std::strerror(errno)));
    }
    // Only MQTT 5 acknowledgements carry a reason code; a 3.1.1 broker has no way to say in one
    // that it refused a publish.
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION,
                         m_module.confirmed ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    // Publishes from other threads only queue and wake the network thread, which writes.
    mosquitto_threaded_set(m_client, true);
    mosquitto_connect_callback_set(m_client, &CModulePublisher::OnConnect);
    mosquitto_disconnect_callback_set(m_client, &CModulePublisher::OnDisconnect);
    mosquitto_publish_v5_callback_set(m_client, &CModulePublisher::OnPublish);
    mosquitto_log_callback_set(m_client, &CModulePublisher::OnLog);
    mosquitto_message_callback_set(m_client, &CModulePublisher::OnMessage);
    // No user means an anonymous login; a user with an empty password logs in without a password.
    if (!m_broker.url.user.empty()) {
        mosquitto_username_pw_set(m_client, m_broker.url.user.c_str(),
                                  m_broker.password.empty() ? nullptr : m_broker.password.c_str());
    }
    if (m_broker.url.tls) {
        if (m_broker.caFile.empty()) {
            mosquitto_int_option(m_client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else if (mosquitto_tls_set(m_client, m_broker.caFile.c_str(), nullptr, nullptr, nullptr, nullptr) !=
                   MOSQ_ERR_SUCCESS) {
            // The destructor does not run for an object whose constructor throws, so the client is
            // freed here.
            mosquitto_destroy(m_client);
            throw std::runtime_error(m_broker.caFile + ": not a readable CA file");
        }
        // The broker's name must match its certificate.
        mosquitto_tls_insecure_set(m_client, false);
    }
}

// The network thread uses m_client until Stop has joined it, so the client goes last.
CModulePublisher::~CModulePublisher() {
    Stop();
    mosquitto_destroy(m_client);
}

void CModulePublisher::Start() {
    // The will travels in the CONNECT packet, so it has to be set before the thread makes its
    // first attempt.
    mosquitto_will_set(m_client, m_topics.availability.c_str(), int(std::strlen(kOffline)), kOffline,
                       kWillQos, true);
    m_thread = std::thread(&CModulePublisher::NetworkThread, this);
}

// Waits for m_firstOutcome, which the network thread sets once, at the first CONNACK or the first
// failed attempt, and never changes. Running out of time does not end the attempts. The seconds in
// the text are rounded down: 2500 ms reads "2 s".
StartResult CModulePublisher::WaitForStart(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    if (!m_wake.wait_for(lock, limit, [this] { return m_firstOutcome.has_value(); })) {
        return {StartOutcome::NotReachable,
                "no answer within " + std::to_string(limit.count() / 1000) + " s"};
    }
    return *m_firstOutcome;
}

// Collects the messages under m_mutex but sends them under m_sendMutex alone, so a report from
// another thread cannot slip in between. With the link down nothing goes out, and HandleConnected
// sends the same set later.
void CModulePublisher::Online(const std::string& firmware) {
    std::lock_guard send(m_sendMutex);
    std::vector<Outgoing> messages;
    {
        std::lock_guard lock(m_mutex);
        m_firmware = firmware;
        m_online = true;
        m_everOnline = true;
        messages = ModuleMessagesLocked();
    }
    for (const Outgoing& m : messages) {
        Send(m.topic, m.payload);
    }
}

void CModulePublisher::Report(int state, int distanceCm) {
    const std::int64_t now = SteadyMs();
    std::lock_guard send(m_sendMutex);
    std::string payload;
    {
        std::lock_guard lock(m_mutex);
        // Stored before the limiter decides, so a report that is held back is still the one a
        // reconnection publishes.
        m_newest = Newest{state, distanceCm, WallMs()};
        if (m_limiter.Offer(state, distanceCm, now) == PublishReason::None) {
            return;
        }
        payload = StatePayload(state, distanceCm, m_newest->wallMs);
    }
    Send(m_topics.state, payload);
}

// Not thinned by the limiter: every call sends, and the figures are kept for the next connection.
void CModulePublisher::Health(const HealthFigures& figures) {
    std::lock_guard send(m_sendMutex);
    {
        std::lock_guard lock(m_mutex);
        m_health = figures;
    }
    Send(m_topics.health, HealthPayload(figures));
}

void CModulePublisher::Parameter(const std::string& key, const std::string& value) {
    std::lock_guard send(m_sendMutex);
    {
        std::lock_guard lock(m_mutex);
        m_parameters[key] = value;
    }
    Send(m_topics.Parameter(key), value);
}

// Shares its mutex with the running handler, so once this returns the previous handler is neither
// running nor called again. A handler must not replace itself from inside its own call.
void CModulePublisher::SetCommandHandler(std::function<void(const CommandMessage&)> handler) {
    std::lock_guard lock(m_handlerMutex);
    m_commandHandler = std::move(handler);
}

// Runs on the network thread with neither m_sendMutex nor m_mutex held, so the handler may publish
// through Parameter. The loop stands still meanwhile, so it should be brief, and it must not call
// Stop, which joins this very thread.
void CModulePublisher::HandleCommand(const CommandMessage& command) {
    std::lock_guard lock(m_handlerMutex);
    if (m_commandHandler) {
        m_commandHandler(command);
    }
}

// Remembered as well as sent: after a reconnection ModuleMessagesLocked then publishes "offline"
// alone.
void CModulePublisher::Offline() {
    std::lock_guard send(m_sendMutex);
    {
        std::lock_guard lock(m_mutex);
        m_online = false;
    }
    Send(m_topics.availability, kOffline);
}

// Sends an empty retained message to each config topic, which makes the broker forget the retained
// one, then waits for the acknowledgements. The broker's verdict needs a confirmed connection. The
// limit covers sending and waiting together.
std::vector<RemovalResult> CModulePublisher::RemoveDiscovery(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::vector<RemovalResult> results;
    std::vector<int> mids;
    {
        std::lock_guard send(m_sendMutex);
        // Every entity a run may have announced, the numbers and buttons of writes included.
        DiscoveryOptions every = m_module.discovery;
        every.writes = true;
        for (const DiscoveryConfig& config : DiscoveryConfigs(m_module.discoveryPrefix, m_module.topicPrefix,
                                                              m_module.moduleId, m_firmware, every)) {
            int mid = 0;
            const bool taken = Send(config.topic, "", &mid);
            results.push_back(
                {config.topic, false, taken ? "" : "the connection was lost before it went out"});
            // 0 marks a message that never went out; the library numbers its messages from 1.
            mids.push_back(taken ? mid : 0);
        }
    }
    std::unique_lock lock(m_mutex);
    // Unsent messages count as answered, else one of them would hold the wait until the deadline.
    // An acknowledgement that came before the wait began is already in m_acknowledged.
    const auto answered = [&](int mid) { return mid == 0 || m_acknowledged.count(mid) != 0; };
    m_wake.wait_until(lock, deadline, [&] { return std::all_of(mids.begin(), mids.end(), answered); });
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (mids[i] == 0) {
            continue;
        }
        const auto ack = m_acknowledged.find(mids[i]);
        if (ack == m_acknowledged.end()) {
            // After a timeout the topics are still judged one by one. A code of 0x87 (not
            // authorized) is a refusal, while 0x10 (no matching subscribers) lies below 0x80 and
            // counts as removed.
            results[i].reason =
                "no acknowledgement from the broker within " + std::to_string(limit.count() / 1000) + " s";
        } else if (ack->second >= kFirstRefusal) {
            results[i].reason = std::string("refused by the broker: ") + mosquitto_reason_string(ack->second);
        } else {
            results[i].removed = true;
        }
    }
    return results;
}

// Only the first call does the work; a later one returns at once. With the link up, "offline" and
// the disconnect are queued and the thread gets up to kStopLimit to write them; without a link it
// ends at its next look at m_stop.
void CModulePublisher::Stop() {
    {
        std::lock_guard send(m_sendMutex);
        bool online = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) {
                return;
            }
            m_stop = true;
            m_stopTime = Clock::now();
            online = m_online;
        }
        if (m_linkUp) {
            if (online) {
                Send(m_topics.availability, kOffline);
            }
            // Queued behind everything published: the broker drops the last will.
            mosquitto_disconnect(m_client);
        }
    }
    // Wakes the thread from its pause between attempts. Both locks are released by now: the thread
    // takes them on its way out, so joining while holding either would deadlock.
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

// The caller holds m_sendMutex. Every message is retained. True means the library took the
// message, not that the broker has it; mid, when given, receives the number its acknowledgement
// will carry.
bool CModulePublisher::Send(const std::string& topic, const std::string& payload, int* mid) {
    if (!m_linkUp) {
        return false; // the next connection republishes what is newest
    }
    const int qos = m_module.confirmed ? kConfirmedQos : kDataQos;
    if (mosquitto_publish(m_client, mid, topic.c_str(), int(payload.size()), payload.data(), qos, true) !=
        MOSQ_ERR_SUCCESS) {
        return false;
    }
    m_sent.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// The caller holds m_mutex. The order matters: discovery first, then the values, "online" last, so
// whoever sees the module come online finds its values in place. A module that was never online
// yields nothing and leaves the broker's retained messages alone.
std::vector<CModulePublisher::Outgoing> CModulePublisher::ModuleMessagesLocked() {
    std::vector<Outgoing> messages;
    if (!m_online) {
        if (m_everOnline) {
            messages.push_back({m_topics.availability, kOffline});
        }
        return messages;
    }
    // An empty discovery prefix turns discovery off, the clearing of old settings included.
    if (!m_module.discoveryPrefix.empty()) {
        for (const DiscoveryConfig& config : DiscoveryConfigs(m_module.discoveryPrefix, m_module.topicPrefix,
                                                              m_module.moduleId, m_firmware, m_module.discovery)) {
            messages.push_back({config.topic, config.payload});
        }
        if (!m_module.discovery.writes) {
            // Settings an earlier run with writes announced: nothing would act on them now.
            for (const std::string& topic :
                 WriteDiscoveryTopics(m_module.discoveryPrefix, m_module.moduleId, m_module.discovery)) {
                messages.push_back({topic, ""});
            }
        }
    }
    messages.push_back({m_topics.firmware, m_firmware});
    if (m_health) {
        messages.push_back({m_topics.health, HealthPayload(*m_health)});
    }
    for (const auto& [key, value] : m_parameters) {
        messages.push_back({m_topics.Parameter(key), value});
    }
    if (m_newest) {
        messages.push_back(
            {m_topics.state, StatePayload(m_newest->state, m_newest->distanceCm, m_newest->wallMs)});
        // The limiter must measure from this message. If 120 cm was sent last and 180 cm is
        // republished here, a following 182 cm is compared with 180. The payload keeps the
        // report's own wall time.
        m_limiter.Sent(m_newest->state, m_newest->distanceCm, SteadyMs());
    }
    messages.push_back({m_topics.availability, kOnline});
    return messages;
}

// The callbacks run inside libmosquitto, which holds locks of its own meanwhile: they only post.

void CModulePublisher::OnConnect(mosquitto*, void* self, int code) {
    static_cast<CModulePublisher*>(self)->Post({code == 0 ? Event::Connected : Event::Refused, code, 0, {}});
}

void CModulePublisher::OnDisconnect(mosquitto*, void* self, int) {
    static_cast<CModulePublisher*>(self)->Post({Event::Disconnected, 0, 0, {}});
}

void CModulePublisher::OnPublish(mosquitto*, void* self, int mid, int reason, const mqtt5__property*) {
    // At QoS 1 this comes with the broker's acknowledgement, at QoS 0 once the message is written.
    static_cast<CModulePublisher*>(self)->Post({Event::Acknowledged, reason, mid, {}});
}

void CModulePublisher::OnLog(mosquitto*, void* self, int level, const char* text) {
    // Only the newest error is kept; FailureReason takes it to explain a failed TLS handshake.
    if (level == MOSQ_LOG_ERR && text != nullptr) {
        auto* publisher = static_cast<CModulePublisher*>(self);
        std::lock_guard lock(publisher->m_eventMutex);
        publisher->m_lastLibraryError = text;
    }
}

void CModulePublisher::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    if (message == nullptr || message->topic == nullptr) {
        return;
    }
    // Copied because the library frees the message after the callback. The payload has no
    // terminating zero, hence the explicit length; the retained flag lets the handler tell an old
    // stored command from a fresh one.
    Event event{Event::Command, 0, 0, {}};
    event.command.topic = message->topic;
    if (message->payload != nullptr && message->payloadlen > 0) {
        event.command.payload.assign(static_cast<const char*>(message->payload), std::size_t(message->payloadlen));
    }
    event.command.retained = message->retain;
    static_cast<CModulePublisher*>(self)->Post(event);
}

void CModulePublisher::Post(const Event& event) {
    std::lock_guard lock(m_eventMutex);
    m_events.push_back(event);
}

// Takes the whole queue in one swap, so handlers run without m_eventMutex and a callback they
// cause can still post; that event waits for the next turn. Events are handled in the order they
// came.
void CModulePublisher::HandleEvents() {
    std::deque<Event> events;
    {
        std::lock_guard lock(m_eventMutex);
        events.swap(m_events);
    }
    bool acknowledged = false;
    for (const Event& event : events) {
        switch (event.kind) {
        case Event::Command:
            HandleCommand(event.command);
            break;
        case Event::Connected:
            HandleConnected();
            break;
        case Event::Refused: {
            // The loop returns an error next; AttemptFailed tells.
            std::lock_guard lock(m_mutex);
            m_refusedCode = event.code;
            break;
        }
        case Event::Disconnected: {
            std::lock_guard send(m_sendMutex);
            // From here on Send refuses. m_connectedThisAttempt stays set, so the failure is still
            // told as a lost connection.
            m_linkUp = false;
            std::lock_guard lock(m_mutex);
            m_connected = false;
            break;
        }
        case Event::Acknowledged: {
            std::lock_guard lock(m_mutex);
            m_acknowledged[event.mid] = event.code;
            acknowledged = true;
            break;
        }
        }
    }
    if (acknowledged) {
        m_wake.notify_all();
    }
}

// Holds m_sendMutex from the snapshot to the last send. Otherwise a newer report could go out in
// between and then be overwritten, in the retained topic, by the older one from the snapshot.
void CModulePublisher::HandleConnected() {
    bool stopping = false;
    {
        std::lock_guard send(m_sendMutex);
        std::vector<Outgoing> messages;
        {
            std::lock_guard lock(m_mutex);
            m_connected = true;
            m_connectedThisAttempt = true;
            if (!m_firstOutcome) {
                m_firstOutcome = StartResult{StartOutcome::Connected, ""};
            }
            stopping = m_stop;
            if (!stopping) {
                messages = ModuleMessagesLocked();
            }
        }
        if (stopping) {
            mosquitto_disconnect(m_client); // Stop came before the CONNACK: leave cleanly
        } else {
            // Set before the sends below, since Send drops everything while it is false.
            m_linkUp = true;
            if (m_module.discovery.writes) {
                // A clean session: the subscriptions go with every connection, ahead of
                // "online", so a command sent by whoever saw it is not missed.
                for (const std::string& filter : m_topics.CommandFilters()) {
                    mosquitto_subscribe(m_client, nullptr, filter.c_str(), kConfirmedQos);
                }
            }
            for (const Outgoing& m : messages) {
                Send(m.topic, m.payload);
            }
        }
    }
    m_notices.Connected();
    m_wake.notify_all();
}

// Turns the loop's code into words. A refusal noted from the CONNACK comes first, as the loop's
// own error would hide the broker's reason. Both the refusal and the library's error text are used
// up here, so neither colours a later failure.
std::string CModulePublisher::FailureReason(int code, StartOutcome& outcome) {
    std::string libraryError;
    {
        std::lock_guard lock(m_eventMutex);
        libraryError.swap(m_lastLibraryError);
    }
    std::lock_guard lock(m_mutex);
    outcome = StartOutcome::NotReachable;
    if (m_refusedCode != 0) {
        outcome = StartOutcome::LoginRefused;
        const std::string reason = m_module.confirmed ? mosquitto_reason_string(m_refusedCode)
                                                      : mosquitto_connack_string(m_refusedCode);
        m_refusedCode = 0;
        return "login refused: " + reason;
    }
    if (code == MOSQ_ERR_TLS) {
        outcome = StartOutcome::CertificateRejected;
        return "TLS: " +
               (libraryError.empty() ? std::string("TLS handshake failed") : ShortTlsReason(libraryError));
    }
    if (code == MOSQ_ERR_ERRNO) {
        return std::strerror(errno);
    }
    if (code == kConnectTimedOut) {
        return "no answer within " + std::to_string(kConnectLimit.count()) + " s";
    }
    return mosquitto_strerror(code);
}

// The first failure, if nothing connected before it, goes only to WaitForStart through
// m_firstOutcome; later ones go to the notices.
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
    if (told && outcome == StartOutcome::LoginRefused) {
        m_notices.Refused(reason, wasConnected);
    } else if (told) {
        m_notices.Lost(reason, wasConnected);
    }
}

// Whether the attempt's socket was refused or hung up before the CONNACK. Over TLS the library
// does not see it: it keeps writing its handshake into the dead socket (EPIPE, thousands of
// times a second) until the attempt's time limit, and a broker back in the meantime waits for that.
static bool AttemptSocketDead(mosquitto* client) {
    const int fd = mosquitto_socket(client);
    if (fd < 0) {
        return false;
    }
    // The zero timeout makes this a glance, not a wait. POLLHUP and POLLERR are reported without
    // being asked for; a socket that is merely writable is alive.
    pollfd socket{fd, POLLOUT, 0};
    return ::poll(&socket, 1, 0) == 1 && (socket.revents & (POLLHUP | POLLERR)) != 0;
}

// Runs one attempt from connecting to its end and returns the library's code, or kConnectTimedOut.
// m_mutex is released before each turn of the loop, so publishers are not held up by its wait.
int CModulePublisher::RunConnection() {
    const auto attemptStart = Clock::now();
    for (;;) {
        const int code = mosquitto_loop(m_client, kLoopWaitMs, 1);
        // Before the code is looked at: a refusal or disconnect from this turn must be recorded
        // when the caller asks for the reason.
        HandleEvents();
        std::lock_guard lock(m_mutex);
        if (code != MOSQ_ERR_SUCCESS) {
            return code;
        }
        if (!m_connected && !m_stop && AttemptSocketDead(m_client)) {
            // FailureReason reads errno for this code, so the attempt is told as "Connection
            // refused".
            errno = ECONNREFUSED;
            return MOSQ_ERR_ERRNO;
        }
        // Without a connection there is nothing to flush, so a stop ends the attempt at once. The
        // success code is not taken for a failure, as NetworkThread checks m_stop first.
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
        // An attempt that cannot even start skips the loop and is handled like any other failure.
        int code = started;
        bool wasConnected = false;
        if (started == MOSQ_ERR_SUCCESS) {
            code = RunConnection();
            std::lock_guard send(m_sendMutex);
            // Cleared here too, because an attempt can end without a disconnect event, for example
            // by the time limit.
            m_linkUp = false;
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
        // Other wakes of m_wake do not shorten the pause; only m_stop does.
        if (m_wake.wait_for(lock, pause, [this] { return m_stop; })) {
            return;
        }
        pause = std::min(pause * 2, std::chrono::duration_cast<std::chrono::seconds>(kLongestPause));
    }
}

} // namespace zelk::mqtt
