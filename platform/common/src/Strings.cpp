/*
 * Backs the narrow and wide string classes, a splitter for wide text, and the conversions between
 * UTF-8 and wchar_t text. Formatting builds its result in a local string and replaces the member
 * only on success. Both conversions work one code point at a time, through DecodeOne or EncodeOne,
 * and put U+FFFD in place of malformed input instead of failing. The splitter hands out pointers
 * into a single heap block, so that block must outlive the pieces and goes back through
 * Internal_DelArrayW.
 */
#include "common/Strings.h"

#include <cstring>
#include <cwchar>
#include <memory>

#include "CLocaleFormat.h"
#include "common/Containers.h"

// A negative length means up to the NUL; otherwise length is only an upper bound: "abc" with 2
// gives "ab", with 10 gives "abc". Null text empties the string.
void CBaseStringA::Set(const char* text, int length) {
    if (text == nullptr) {
        m_text.clear();
        return;
    }
    // Never read past a NUL, even when the caller's length is longer than its text.
    const std::size_t n = length < 0 ? std::strlen(text) : strnlen(text, std::size_t(length));
    m_text.assign(text, n);
}

// The arguments may point into this string's own text, since m_text is replaced only after
// formatting. A failure returns -1 and keeps the old text.
int CBaseStringA::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string formatted;
    const int length = zelk_detail::FormatNarrowC(formatted, format, args);
    va_end(args);
    if (length < 0) {
        return -1;
    }
    m_text = std::move(formatted);
    return length;
}

void CBaseStringW::Set(const wchar_t* text, int length) {
    if (text == nullptr) {
        m_text.clear();
        return;
    }
    const std::size_t n = length < 0 ? std::wcslen(text) : wcsnlen(text, std::size_t(length));
    m_text.assign(text, n);
}

// The count returned is in wchar_t units, not in formatted bytes: a lone "é" takes two bytes in
// UTF-8 and returns 1.
int CBaseStringW::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string formatted;
    const int length = zelk_detail::FormatNarrowC(formatted, format, args);
    va_end(args);
    if (length < 0) {
        return -1;
    }
    m_text = Utf8ToWide(formatted);
    return int(m_text.size());
}

int CBaseStringW::FormatW(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring formatted;
    const int length = zelk_detail::FormatWideC(formatted, format, args);
    va_end(args);
    if (length < 0) {
        return -1;
    }
    m_text = std::move(formatted);
    return length;
}

namespace {

bool IsSeparator(wchar_t c, const wchar_t* separators, int count) {
    for (int i = 0; i < count; ++i) {
        if (separators[i] == c) {
            return true;
        }
    }
    return false;
}

} // namespace

// Returns the block even when no piece was added, and the caller has to free it; null input
// returns nullptr and leaves pieces alone. A negative maxPieces sets no limit. "a,,b" cut at ','
// gives "a", "", "b", or just "a", "b" when skipEmpty is not 0.
wchar_t* DevideStringByCharListW(const wchar_t* text, int length, const wchar_t* separators,
                                 int separatorCount, int skipEmpty, CPtrArrayCtrl& pieces, int maxPieces) {
    if (text == nullptr || separators == nullptr) {
        return nullptr;
    }
    const std::size_t n = length < 0 ? std::wcslen(text) : std::size_t(length);
    // One block holds a copy of the text in which every cut becomes a NUL; the pieces point into it.
    auto block = std::make_unique<wchar_t[]>(n + 1);
    // An explicit length is taken as it is, unlike in Set, so text must hold at least that many
    // characters.
    std::wmemcpy(block.get(), text, n);
    block[n] = L'\0';
    if (maxPieces == 0) {
        return block.release();
    }
    int added = 0;
    std::size_t start = 0;
    // i runs up to n itself, so that the end of the text closes the last piece.
    for (std::size_t i = 0; i <= n; ++i) {
        // The last allowed piece takes the whole rest, separators included: "a,b,c" with maxPieces
        // 2 gives "a" and "b,c".
        const bool lastAllowed = maxPieces > 0 && added == maxPieces - 1;
        const bool cut = i == n || (!lastAllowed && IsSeparator(block[i], separators, separatorCount));
        if (!cut) {
            continue;
        }
        block[i] = L'\0';
        if (i > start || skipEmpty == 0) {
            pieces.AddData(block.get() + start);
            ++added;
        }
        start = i + 1;
    }
    return block.release();
}

void Internal_DelArrayW(wchar_t* block) {
    std::unique_ptr<wchar_t[]> owned(block);
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at text[i]; advances i past it (one byte for an invalid sequence).
char32_t DecodeOne(const std::string& text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    ++i;
    if (lead < 0x80) {
        return lead;
    }
    // Lead byte ranges exclude overlong two-byte forms and code points above U+10FFFF.
    int extra = 0;
    char32_t code = 0;
    // The smallest code point that needs this many bytes; a result below it is an overlong form,
    // such as E0 80 80 for U+0000.
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        code = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        code = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        code = lead & 0x07;
        minimum = 0x10000;
    } else {
        return kReplacement;
    }
    // A separate index keeps i just behind the lead byte on failure, so the bytes after it are
    // decoded afresh: E2 82 41 gives U+FFFD twice, then 'A'.
    std::size_t j = i;
    for (int k = 0; k < extra; ++k, ++j) {
        if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) {
            return kReplacement;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        code = (code << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return kReplacement;
    }
    i = j;
    return code;
}

void EncodeOne(std::string& out, char32_t code) {
    // Unpaired surrogates from wide text end here, which keeps the output valid UTF-8.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        code = kReplacement;
    }
    if (code < 0x80) {
        out.push_back(char(code));
    } else if (code < 0x800) {
        out.push_back(char(0xC0 | (code >> 6)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(char(0xE0 | (code >> 12)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (code >> 18)));
        out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    }
}

} // namespace

// Wide text is UTF-32 on Linux and UTF-16 on Windows, where a code point above U+FFFF takes a
// surrogate pair.
std::wstring Utf8ToWide(const std::string& text) {
    std::wstring out;
    // Enough for any input: no sequence yields more wide units than it has bytes.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t code = DecodeOne(text, i);
        if constexpr (sizeof(wchar_t) == 2) {
            if (code > 0xFFFF) {
                // U+1F600 leaves 0xF600 after the subtraction, which splits into 0x3D and 0x200:
                // the pair D83D DE00.
                out.push_back(wchar_t(0xD800 + ((code - 0x10000) >> 10)));
                out.push_back(wchar_t(0xDC00 + ((code - 0x10000) & 0x3FF)));
                continue;
            }
        }
        out.push_back(wchar_t(code));
    }
    return out;
}

std::string WideToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = char32_t(std::uint32_t(text[i]) & (sizeof(wchar_t) == 2 ? 0xFFFFu : 0xFFFFFFFFu));
        if constexpr (sizeof(wchar_t) == 2) {
            const bool high = code >= 0xD800 && code <= 0xDBFF;
            // A high surrogate without a low one behind it stays as it is, and EncodeOne replaces
            // it.
            if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
                ++i;
            }
        }
        EncodeOne(out, code);
    }
    return out;
}
