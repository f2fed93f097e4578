/*
 * Matches one command-line argument at a time against the case-saving and shrinking options, and
 * writes a case's text to a named file.
 */
#include "explorer/Shrink.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace zelk::explore {

// Calls value() only for options that carry one, so --no-shrink consumes no further argument.
bool TakeShrinkOption(const std::string& arg, const std::function<std::string()>& value, std::string& saveDir,
                      bool& shrink, double& shrinkSeconds, int& shrinkTries) {
    if (arg == "--save-case") {
        saveDir = value();
    } else if (arg == "--no-shrink") {
        shrink = false;
    } else if (arg == "--shrink-seconds") {
        shrinkSeconds = std::stod(value());
    } else if (arg == "--shrink-tries") {
        // At least one try: 0 or -5 becomes 1.
        shrinkTries = std::max(1, std::stoi(value()));
    } else {
        return false;
    }
    return true;
}

std::string SaveCaseFile(const std::string& dir, const std::string& name, const std::string& text) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    const std::string path = (std::filesystem::path(dir) / name).string();
    std::ofstream out(path);
    out << text;
    // Closing flushes the buffer first, so a late write error also yields the empty path.
    out.close();
    return out ? path : std::string();
}

} // namespace zelk::explore
