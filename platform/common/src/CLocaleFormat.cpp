/*
 * Formats printf-style text into a caller's string while a NumericCScope is alive for the duration
 * of the call. Each formatting attempt works on its own va_copy, because a pass uses up its
 * argument list and a retry needs a fresh one.
 */
#include "CLocaleFormat.h"

#include "NumericCScope.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace zelk_detail {

int FormatNarrowC(std::string& out, const char* format, va_list args) {
    out.clear();
    if (format == nullptr) {
        return -1;
    }
    NumericCScope numeric;
    char small[512];
    va_list first;
    va_copy(first, args);
    const int length = std::vsnprintf(small, sizeof(small), format, first);
    va_end(first);
    if (length < 0) {
        return -1;
    }
    // The terminating NUL needs a byte too: a length of 511 fits the stack buffer, 512 takes the
    // second pass.
    if (std::size_t(length) < sizeof(small)) {
        out.assign(small, std::size_t(length));
        return length;
    }
    out.resize(std::size_t(length));
    va_list second;
    va_copy(second, args);
    // The extra byte lets the NUL land on the string's own terminator.
    std::vsnprintf(out.data(), std::size_t(length) + 1, format, second);
    va_end(second);
    return length;
}

int FormatWideC(std::wstring& out, const wchar_t* format, va_list args, std::size_t maxChars) {
    out.clear();
    if (format == nullptr) {
        return -1;
    }
    NumericCScope numeric;
    // vswprintf cannot tell "buffer too small" from an encoding error, so grow until it fits or
    // the limit is reached.
    std::wstring buffer(256, L'\0');
    while (true) {
        va_list copy;
        va_copy(copy, args);
        const int length = std::vswprintf(buffer.data(), buffer.size(), format, copy);
        va_end(copy);
        if (length >= 0) {
            out.assign(buffer.data(), std::size_t(length));
            return length;
        }
        if (buffer.size() > maxChars) {
            return -1;
        }
        // A 300-character result fails at 256 and fits at 1024.
        buffer.assign(buffer.size() * 4, L'\0');
    }
}

} // namespace zelk_detail
