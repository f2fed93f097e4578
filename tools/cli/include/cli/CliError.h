#pragma once
// Exit statuses of zelk-radar and the one failure type its commands raise.
#include <stdexcept>
#include <string>

namespace zelk::cli {

// What the process exit status says; scripts rely on these numbers.
enum ExitCode : int {
    kExitDone = 0,
    kExitUsage = 1,   // bad arguments, unknown key, bad value
    kExitDevice = 2,  // port busy, missing, not permitted, silent module, unreadable or malformed file
    kExitRefused = 3, // the module answered, but refused the request
    kExitLimitCrossed = 4, // tune --limit: a figure crossed its limit (everything else was done)
};

// A failure that ends the command: the whole message (subject and reason) and the exit status.
class CliError : public std::runtime_error {
public:
    CliError(ExitCode code, const std::string& message) : std::runtime_error(message), m_code(code) {}
    ExitCode Code() const { return m_code; }

private:
    ExitCode m_code;
};

} // namespace zelk::cli
