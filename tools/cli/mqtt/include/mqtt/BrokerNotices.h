#pragma once
// What the user hears about the broker: one line when it cannot be reached or goes away, one
// line when every module's connection is back. The modules' clients share one of these, so an
// outage seen by sixteen connections is still told once.
#include <functional>
#include <mutex>
#include <string>

namespace zelk::mqtt {

class CBrokerNotices {
public:
    // say writes one line (without "zelk-radar: " or a line feed); it is called from the clients'
    // network threads and must be thread-safe.
    CBrokerNotices(std::string brokerLabel, std::function<void(const std::string&)> say);

    void AddClient();
    // The first connection attempt of a client found no broker (before anything was published).
    void NotReachable(const std::string& reason);
    // A client's connection (wasConnected) or an attempt to make one failed after the start.
    void Lost(const std::string& reason, bool wasConnected);
    // As Lost, where the broker refused the login: told once per outage even when the outage
    // was already told for another reason (the user must change the password, not wait).
    void Refused(const std::string& reason, bool wasConnected);
    // A client is connected (again).
    void Connected();
    // A client that was connected is gone without a failure (its own clean disconnect).
    void Left();

private:
    std::mutex m_mutex;
    std::string m_broker;
    std::function<void(const std::string&)> m_say;
    int m_clients = 0;
    int m_connected = 0;
    bool m_outage = false;
    bool m_refusalTold = false; // in this outage
};

} // namespace zelk::mqtt
