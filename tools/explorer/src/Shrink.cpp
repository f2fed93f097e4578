#include "explorer/Shrink.h"

#include <filesystem>
#include <fstream>

namespace zelk::explore {

std::string SaveCaseFile(const std::string& dir, const std::string& name, const std::string& text) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    const std::string path = (std::filesystem::path(dir) / name).string();
    std::ofstream out(path);
    out << text;
    out.close();
    return out ? path : std::string();
}

} // namespace zelk::explore
