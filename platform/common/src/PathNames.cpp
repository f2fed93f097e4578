#include "common/PathNames.h"

bool IsPathSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

std::size_t LastPathSeparator(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i) {
        if (IsPathSeparator(path[i - 1])) {
            return i - 1;
        }
    }
    return std::string_view::npos;
}

std::string PathFileName(const std::string& path) {
    const std::size_t separator = LastPathSeparator(path);
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
#ifdef _WIN32
    const std::size_t last = LastPathSeparator(folder);
    const char separator = last == std::string_view::npos ? '\\' : folder[last];
#else
    const char separator = '/';
#endif
    std::size_t end = folder.size();
    while (end > 1 && IsPathSeparator(folder[end - 1])) {
        --end;
    }
    std::size_t start = 0;
    while (start < name.size() && IsPathSeparator(name[start])) {
        ++start;
    }
    std::string joined = folder.substr(0, end);
    if (start == name.size()) {
        return joined;
    }
    if (!IsPathSeparator(joined.back())) {
        joined += separator;
    }
    return joined + name.substr(start);
}

std::filesystem::path PathFromUtf8(const std::string& path) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}
