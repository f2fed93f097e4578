// Decimal text to numbers, independent of the desktop locale: std::from_chars never looks at it.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "common/Strings.h"

namespace {

// The same six characters isspace accepts in the "C" locale, compared directly so that no locale
// is consulted.
bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Narrows the view from both ends without copying. Text made only of spaces comes back empty,
// which DigtalStringToValue refuses.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsCSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsCSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads an integer with an optional sign and an optional fraction, which is dropped (truncation
// toward zero). Wide enough for every integer type: magnitude up to 2^64 - 1.
bool ParseInteger(std::string_view text, bool& negative, std::uint64_t& magnitude) {
    negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const char* first = text.data();
    const char* last = first + text.size();
    const char* digitsEnd = first;
    while (digitsEnd != last && IsDigit(*digitsEnd)) {
        ++digitsEnd;
    }
    const char* p = digitsEnd;
    bool fractionDigits = false;
    if (p != last && *p == '.') {
        ++p;
        while (p != last && IsDigit(*p)) {
            ++p;
            fractionDigits = true;
        }
    }
    // Leftover characters refuse the text, and so does a lack of digits on both sides of the
    // point: "12.", ".5" and "-3.7" pass, while ".", "-" and "1e3" do not.
    if (p != last || (digitsEnd == first && !fractionDigits)) {
        return false;
    }
    magnitude = 0;
    if (digitsEnd == first) {
        return true; // ".5" truncates to 0
    }
    // from_chars reports a number above 2^64 - 1 as out of range, so 18446744073709551616 is
    // refused instead of wrapping to 0.
    const auto result = std::from_chars(first, digitsEnd, magnitude);
    return result.ec == std::errc() && result.ptr == digitsEnd;
}

// Checks sign and magnitude against T's range before writing, so out keeps its old content on
// failure. The memcpy at the end puts no alignment demand on out.
template <typename T> bool StoreInteger(bool negative, std::uint64_t magnitude, void* out) {
    T value;
    if constexpr (std::is_signed_v<T>) {
        const auto limit = std::uint64_t(std::numeric_limits<T>::max());
        if (negative) {
            // Negative values reach one further than positive ones. For int8_t the limit is 127:
            // magnitude 128 with a minus sign passes and becomes -127 - 1 = -128, while 129 is
            // refused.
            if (magnitude > limit + 1) {
                return false;
            }
            // Negating in the unsigned domain keeps T's minimum representable.
            value = magnitude == 0 ? T(0) : T(-std::int64_t(magnitude - 1) - 1);
        } else {
            if (magnitude > limit) {
                return false;
            }
            value = T(magnitude);
        }
    } else {
        // "-0" and "-0.9" both have magnitude 0 and are stored as 0; other negative numbers do not
        // fit an unsigned type.
        if ((negative && magnitude != 0) || magnitude > std::uint64_t(std::numeric_limits<T>::max())) {
            return false;
        }
        value = T(magnitude);
    }
    std::memcpy(out, &value, sizeof(T));
    return true;
}

// Helps tell underflow from overflow, which from_chars reports with the same error code: "1e-5000"
// is tiny, "1e5000" is huge.
bool HasNegativeExponent(std::string_view text) {
    const auto e = text.find_first_of("eE");
    return e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
}

// Accepts what "%f", "%e" and "%g" write for finite values, with an optional '+'. "inf", "nan" and
// values beyond T's range are refused: a setting read back must be a number the program can use.
template <typename T> bool ParseFloating(std::string_view text, void* out) {
    // from_chars takes a leading minus but no plus, so the plus is removed here. Without the inner
    // check "+-5" would be read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return false;
        }
    }
    const char* first = text.data();
    const char* last = first + text.size();
    T value{};
    auto result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ptr != last || text.empty()) {
        return false;
    }
    if (result.ec == std::errc::result_out_of_range) {
        // Too small to represent becomes zero or a subnormal, as strtod does; too large is refused.
        long double wide = 0.0L;
        // A second parse in the wider type shows which end of the range was missed. For float,
        // "1e-50" comes back with a magnitude below 1 and is stored as 0, while "1e50" comes back
        // large and is refused.
        const auto again = std::from_chars(first, last, wide, std::chars_format::general);
        if (again.ec == std::errc() && std::fabs(wide) < 1.0L) {
            value = T(wide);
        } else if (again.ec == std::errc::result_out_of_range && HasNegativeExponent(text)) {
            // The number is too small even for long double, so only its sign survives, as a signed
            // zero.
            value = text.front() == '-' ? -T(0) : T(0);
        } else {
            return false;
        }
    } else if (result.ec != std::errc() || !std::isfinite(value)) {
        return false;
    }
    std::memcpy(out, &value, sizeof(T));
    return true;
}

} // namespace

// Returns 1 after storing the number, or 0 with out untouched. A negative length means that text
// ends at its NUL; otherwise exactly length characters are read. The caller must give out enough
// room for the type that the type argument selects, since nothing here can check it.
BOOL DigtalStringToValue(const char* text, int length, void* out, int type) {
    if (text == nullptr || out == nullptr) {
        return 0;
    }
    const std::size_t n = length < 0 ? std::strlen(text) : std::size_t(length);
    const std::string_view trimmed = Trim(std::string_view(text, n));
    if (trimmed.empty()) {
        return 0;
    }
    if (type == DigitalFloat) {
        return ParseFloating<float>(trimmed, out) ? 1 : 0;
    }
    if (type == DigitalDouble) {
        return ParseFloating<double>(trimmed, out) ? 1 : 0;
    }
    bool negative = false;
    std::uint64_t magnitude = 0;
    // Types outside DigitalInt8 to DigitalUInt64 are refused here, which lets the default case
    // below stand for DigitalUInt64.
    if (type < DigitalInt8 || type > DigitalUInt64 || !ParseInteger(trimmed, negative, magnitude)) {
        return 0;
    }
    switch (type) {
    case DigitalInt8:
        return StoreInteger<std::int8_t>(negative, magnitude, out) ? 1 : 0;
    case DigitalUInt8:
        return StoreInteger<std::uint8_t>(negative, magnitude, out) ? 1 : 0;
    case DigitalInt16:
        return StoreInteger<std::int16_t>(negative, magnitude, out) ? 1 : 0;
    case DigitalUInt16:
        return StoreInteger<std::uint16_t>(negative, magnitude, out) ? 1 : 0;
    case DigitalInt32:
        return StoreInteger<std::int32_t>(negative, magnitude, out) ? 1 : 0;
    case DigitalUInt32:
        return StoreInteger<std::uint32_t>(negative, magnitude, out) ? 1 : 0;
    case DigitalInt64:
        return StoreInteger<std::int64_t>(negative, magnitude, out) ? 1 : 0;
    default:
        return StoreInteger<std::uint64_t>(negative, magnitude, out) ? 1 : 0;
    }
}
