#pragma once
// Copies a result into a caller's fixed buffer of outSize characters (NUL included). A result that
// does not fit leaves an empty buffer and gives 0.
#include <cstring>
#include <cwchar>
#include <string>

#include "common/BaseTypes.h"

namespace zelk_detail {

inline BOOL CopyOut(char* out, int outSize, const std::string& value) {
    if (out == nullptr || outSize <= 0) {
        return 0;
    }
    if (value.size() + 1 > std::size_t(outSize)) {
        out[0] = '\0';
        return 0;
    }
    std::memcpy(out, value.c_str(), value.size() + 1);
    return 1;
}

inline BOOL CopyOut(wchar_t* out, int outSize, const std::wstring& value) {
    if (out == nullptr || outSize <= 0) {
        return 0;
    }
    if (value.size() + 1 > std::size_t(outSize)) {
        out[0] = L'\0';
        return 0;
    }
    std::wmemcpy(out, value.c_str(), value.size() + 1);
    return 1;
}

} // namespace zelk_detail
