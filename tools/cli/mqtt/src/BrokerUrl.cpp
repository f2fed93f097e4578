/*
 * Takes a broker URL apart and answers small questions about the result. Parsing works from the
 * outside in: scheme, then the user up to the last '@', then a trailing slash, then host and port.
 * Each step cuts its part off the remaining text, so the order matters, and the first step that
 * fails returns nullopt with its reason in error.
 */
#include "mqtt/BrokerUrl.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

namespace zelk::mqtt {

std::string BrokerUrl::Label() const {
    // Only an IPv6 literal holds a colon; the brackets keep its own colons apart from the port's,
    // as in "[::1]:1883".
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool BrokerUrl::IsLoopback() const {
    // No name is looked up: any host name other than this exact spelling fails both address parses
    // below and counts as not loopback.
    if (host == "localhost") {
        return true;
    }
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        // inet_pton stores network byte order; after ntohl the first octet is in the top eight
        // bits.
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string UrlForMessages(const std::string& text) {
    const std::size_t scheme = text.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    // The last '@' ends the user part even where the password holds a '/' or an '@'.
    const std::size_t at = text.rfind('@');
    if (at == std::string::npos || at < start) {
        return text;
    }
    const std::size_t colon = text.find(':', start);
    // A colon behind the '@' belongs to the port, so there is no password to hide.
    if (colon == std::string::npos || colon > at) {
        return text;
    }
    return text.substr(0, colon + 1) + "***" + text.substr(at);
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
    // The user part first: a password may hold any character, '/' and '@' included.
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
    if (const std::size_t slash = rest.find('/'); slash != std::string::npos) {
        // A single slash at the very end is accepted and cut off; anything after the first slash
        // is a path.
        if (slash + 1 != rest.size()) {
            error = "the URL has a path; topics are set with --mqtt-prefix";
            return std::nullopt;
        }
        rest.resize(slash);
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
        // Without brackets the first colon ends the host, so a bare "::1" leaves an empty host and
        // is refused below.
        url.host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            portText = rest.substr(colon + 1);
            if (portText.empty()) {
                // Keeps "host:" from passing as a URL without a port: the lone colon fails the
                // number parse below.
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
        // The end check refuses trailing text such as "1883x", which from_chars alone would accept
        // as 1883; ec covers text without a number and overflow.
        if (ec != std::errc() || end != portText.data() + portText.size() || port < 1 || port > 65535) {
            error = "the port is not a number from 1 to 65535";
            return std::nullopt;
        }
        url.port = port;
    }
    return url;
}

} // namespace zelk::mqtt
