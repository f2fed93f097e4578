/*
 * Turns the connection events of several clients of one broker into a few spoken lines instead of
 * one per client. Callers report into counters and flags shared under m_mutex. The first failure
 * opens an outage and is told, later ones mostly stay silent, and the outage closes once as many
 * clients are connected as were added.
 */
#include "mqtt/BrokerNotices.h"

namespace zelk::mqtt {

CBrokerNotices::CBrokerNotices(std::string brokerLabel, std::function<void(const std::string&)> say)
    : m_broker(std::move(brokerLabel)), m_say(std::move(say)) {}

void CBrokerNotices::AddClient() {
    std::lock_guard lock(m_mutex);
    ++m_clients;
}

void CBrokerNotices::NotReachable(const std::string& reason) {
    std::lock_guard lock(m_mutex);
    if (!m_outage) {
        m_outage = true;
        m_say("MQTT broker " + m_broker + ": not reachable (" + reason +
              "); the reports go on and are published once it answers");
    }
}

void CBrokerNotices::Lost(const std::string& reason, bool wasConnected) {
    std::lock_guard lock(m_mutex);
    // A failed retry was never counted by Connected, so only a client that had been connected is
    // taken off.
    if (wasConnected) {
        --m_connected;
    }
    if (!m_outage) {
        m_outage = true;
        m_say("MQTT broker " + m_broker + ": connection lost (" + reason +
              "); the reports go on, reconnecting with a growing pause");
    }
}

void CBrokerNotices::Refused(const std::string& reason, bool wasConnected) {
    std::lock_guard lock(m_mutex);
    if (wasConnected) {
        --m_connected;
    }
    if (!m_outage) {
        m_outage = true;
        m_refusalTold = true;
        m_say("MQTT broker " + m_broker + ": connection lost (" + reason +
              "); the reports go on, reconnecting with a growing pause");
    } else if (!m_refusalTold) {
        // An outage first told as something else gets one more line when a login is refused, then
        // no further one until it ends.
        m_refusalTold = true;
        m_say("MQTT broker " + m_broker + ": " + reason +
              "; the reports go on, logging in again with a growing pause");
    }
}

void CBrokerNotices::Connected() {
    std::lock_guard lock(m_mutex);
    ++m_connected;
    // With three clients, the first two reconnections stay silent and the third (3 >= 3) tells.
    // Outside an outage nothing is said.
    if (m_outage && m_connected >= m_clients) {
        m_outage = false;
        m_refusalTold = false;
        m_say("MQTT broker " + m_broker + ": connected again; availability and newest state published");
    }
}

void CBrokerNotices::Left() {
    std::lock_guard lock(m_mutex);
    --m_connected;
}

} // namespace zelk::mqtt
