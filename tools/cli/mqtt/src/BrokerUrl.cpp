#include "mqtt/BrokerUrl.h"

#include <charconv>

namespace zelk::mqtt {

std::string BrokerUrl::Label() const {
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<BrokerUrl> ParseBrokerUrl(const std::string& text, std::string& error) {
    BrokerUrl url;
    std::string rest;
    if (text.rfind("mqtt://", 0) == 0) {
        rest = text.substr(7);
    } else if (text.rfind("mqtts://", 0) == 0) {
        rest = text.substr(8);
        url.tls = true;
        url.port = 8883;
    } else {
        error = "the URL must start with mqtt:// or mqtts://";
        return std::nullopt;
    }
    if (const std::size_t slash = rest.find('/'); slash != std::string::npos) {
        if (slash + 1 != rest.size()) {
            error = "the URL has a path; topics are set with --mqtt-prefix";
            return std::nullopt;
        }
        rest.resize(slash);
    }
    if (const std::size_t at = rest.rfind('@'); at != std::string::npos) {
        url.user = rest.substr(0, at);
        rest = rest.substr(at + 1);
        if (url.user.find(':') != std::string::npos) {
            error = "no password in the URL: give it in a file (--mqtt-password-file) or ZELK_MQTT_PASSWORD";
            return std::nullopt;
        }
        if (url.user.empty()) {
            error = "the user name before '@' is empty";
            return std::nullopt;
        }
    }
    std::string portText;
    if (!rest.empty() && rest[0] == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos) {
            error = "the IPv6 address has no closing ']'";
            return std::nullopt;
        }
        url.host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty() && after[0] != ':') {
            error = "unexpected text after the IPv6 address";
            return std::nullopt;
        }
        portText = after.empty() ? "" : after.substr(1);
        if (after == ":") {
            portText = ":"; // an empty port, refused below
        }
    } else {
        const std::size_t colon = rest.find(':');
        url.host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            portText = rest.substr(colon + 1);
            if (portText.empty()) {
                portText = ":";
            }
        }
    }
    if (url.host.empty()) {
        error = "the URL names no host";
        return std::nullopt;
    }
    if (!portText.empty()) {
        int port = 0;
        const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (ec != std::errc() || end != portText.data() + portText.size() || port < 1 || port > 65535) {
            error = "the port is not a number from 1 to 65535";
            return std::nullopt;
        }
        url.port = port;
    }
    return url;
}

} // namespace zelk::mqtt
