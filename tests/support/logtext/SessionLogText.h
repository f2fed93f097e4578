#pragma once
// What the session log must say for a received byte stream, and log text without time stamps.
// No Qt: the session library's tests and the main window's tests share it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace log_text {

// A log line without its time stamp; nullopt when the line lacks the "[date time] " prefix.
std::optional<std::string> StripTimeStamp(const std::string& line);
// Log lines (CR LF ended) without their time stamps, each ending in "\r".
std::vector<std::string> LogMessages(const std::string& logText);
// What the log must hold for a byte stream: one "State=%d, M_D=%03d\r" per frame and one
// "Tailer TAG Invalid!\r" per header with a wrong tailer.
std::vector<std::string> ExpectedLogMessages(const std::vector<std::uint8_t>& stream);

} // namespace log_text
