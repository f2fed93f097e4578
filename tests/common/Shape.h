#pragma once
// Compares a text with a shape in which '#' stands for any decimal digit and every other
// character for itself: "Log_########.dat" matches "Log_20240131.dat".
#include <string_view>

inline bool MatchesShape(std::string_view text, std::string_view shape) {
    if (text.size() != shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == '#' ? !digit : text[i] != shape[i]) {
            return false;
        }
    }
    return true;
}
