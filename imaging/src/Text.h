#pragma once
// Conversions between the narrow (UTF-8) and wide (wchar_t) strings of the exports.
#include <QString>
#include <optional>
#include <string>

#include "common/BaseTypes.h"

namespace imaging {

// The wide string as a QString (null text gives a null string).
inline QString FromWide(const wchar_t* text) {
    return text ? QString::fromWCharArray(text) : QString();
}

// The UTF-8 text as a wide string when it fits a MAX_PATH buffer (NUL included); else nothing.
inline std::optional<std::wstring> WidePath(const char* utf8) {
    if (!utf8) {
        return std::nullopt;
    }
    std::wstring wide = QString::fromUtf8(utf8).toStdWString();
    if (wide.size() >= size_t(MAX_PATH)) {
        return std::nullopt;
    }
    return wide;
}

} // namespace imaging
