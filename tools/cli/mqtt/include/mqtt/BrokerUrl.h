#pragma once
// Where the presence reports go: an MQTT broker named by a URL, mqtt://host[:port] (plain TCP, port
// 1883 by default) or mqtts://host[:port] (TLS, port 8883), with an optional user name before an
// '@'. A password in the URL is refused: it would sit in the shell history and the process list.
#include <optional>
#include <string>

namespace zelk::mqtt {

struct BrokerUrl {
    std::string host; // without the brackets of an IPv6 literal
    int port = 1883;
    bool tls = false;
    std::string user; // from "user@host"; "" when none was given
    // "host:port" as messages name the broker.
    std::string Label() const;
    // The broker is on this machine: "localhost", 127.0.0.0/8 or ::1 (what crosses no network).
    bool IsLoopback() const;
};

// The broker of text, or nullopt with the reason in error (one short phrase).
std::optional<BrokerUrl> ParseBrokerUrl(const std::string& text, std::string& error);

// text as a message may show it: a password given as "user:password@" becomes "user:***@".
std::string UrlForMessages(const std::string& text);

} // namespace zelk::mqtt
