/*
 * Splits a written log into bare messages and, separately, works out from the raw bytes the
 * messages that log should hold, so a test can compare the two lists. Both keep the "\r", as
 * getline drops only the "\n".
 */
#include "SessionLogText.h"

#include <cstdio>
#include <regex>
#include <sstream>

namespace log_text {

std::optional<std::string> StripTimeStamp(const std::string& line) {
    static const std::regex stamp(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )");
    std::smatch match;
    if (!std::regex_search(line, match, stamp)) {
        return std::nullopt;
    }
    return line.substr(std::size_t(match.length(0)));
}

std::vector<std::string> LogMessages(const std::string& logText) {
    std::vector<std::string> messages;
    std::istringstream in(logText);
    std::string line;
    while (std::getline(in, line)) {
        const auto message = StripTimeStamp(line);
        messages.push_back(message ? *message : "<no time stamp> " + line);
    }
    return messages;
}

std::vector<std::string> ExpectedLogMessages(const std::vector<std::uint8_t>& b) {
    std::vector<std::string> messages;
    std::size_t p = 0;
    // Frames are 7 bytes, so a shorter tail yields no message. Bytes AA AA 01 2C 01 55 55 give
    // "State=1, M_D=300", low byte first.
    while (p + 7 <= b.size()) {
        if (b[p] != 0xAA || b[p + 1] != 0xAA) {
            ++p;
        } else if (b[p + 5] != 0x55 || b[p + 6] != 0x55) {
            messages.push_back("Tailer TAG Invalid!\r");
            // Only one byte is skipped, as a real header may start inside the rejected seven.
            ++p;
        } else {
            char line[64];
            std::snprintf(line, sizeof(line), "State=%d, M_D=%03d\r", b[p + 2], b[p + 3] | (b[p + 4] << 8));
            messages.push_back(line);
            p += 7;
        }
    }
    return messages;
}

} // namespace log_text
