#include "params/ParamText.h"

#include "CNumberConversion.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <stdlib.h>
#include <string>
#include <wchar.h>

int GetDecimalCount(double value, int limit) {
    const double eps = 1.0 / std::pow(10.0, limit);
    double x = value;
    for (int n = 0; n < limit; ++n) {
        const double fraction = std::fabs(x - std::trunc(x));
        if (fraction < 0.01 && fraction < eps) {
            return n;
        }
        x = fraction * 10.0;
    }
    return limit;
}

std::string FormatDlgItemFloat(double value) {
    const int decimals = GetDecimalCount(value, kDlgFloatMaxDecimals);
    // Room for the largest double in fixed notation (309 digits) plus sign, point and decimals.
    std::array<char, 330> text;
    const auto result =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
    return std::string(text.data(), result.ptr);
}

namespace {

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// Where the longest prefix of text (after blanks) of the form [sign] digits [. digits]
// [e [sign] digits] with at least one digit before the exponent stands: [start, end), end == start
// when there is none. wcstod would also take "inf", "nan" and hexadecimal numbers, which are no
// numbers in a parameter box.
struct DecimalSpan {
    std::size_t start = 0;
    std::size_t end = 0;
};

DecimalSpan FindDecimalPrefix(const std::wstring& text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    const std::size_t start = i;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        ++i;
    }
    std::size_t digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        ++digits;
    }
    if (i < text.size() && text[i] == L'.') {
        ++i;
        for (; i < text.size() && IsDigit(text[i]); ++i) {
            ++digits;
        }
    }
    if (digits == 0) {
        return {start, start};
    }
    std::size_t end = i;
    if (i < text.size() && (text[i] == L'e' || text[i] == L'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == L'+' || text[j] == L'-')) {
            ++j;
        }
        if (j < text.size() && IsDigit(text[j])) {
            while (j < text.size() && IsDigit(text[j])) {
                ++j;
            }
            end = j; // an exponent counts only with its digits: "1e" is 1
        }
    }
    return {start, end};
}

// The decimal number text[span] as a double. Only the decimal grammar reaches the conversion,
// which rounds correctly and gives +-HUGE_VAL beyond the double range and 0 (or a subnormal)
// below it.
double ConvertDecimal(const std::wstring& text, DecimalSpan span) {
    if (span.end == span.start) {
        return 0.0;
    }
    const std::string number(text.begin() + std::ptrdiff_t(span.start),
                             text.begin() + std::ptrdiff_t(span.end));
    return StrtodInCLocale(number.c_str());
}

} // namespace

double ParseDlgItemDouble(const std::wstring& text) {
    return ConvertDecimal(text, FindDecimalPrefix(text));
}

std::optional<double> ParseWholeDlgNumber(const std::wstring& text) {
    const DecimalSpan span = FindDecimalPrefix(text);
    if (span.end == span.start) {
        return std::nullopt;
    }
    for (std::size_t i = span.end; i < text.size(); ++i) {
        if (!IsBlank(text[i])) {
            return std::nullopt;
        }
    }
    return ConvertDecimal(text, span);
}

std::int32_t DlgDoubleToInt32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    const double truncated = std::trunc(value);
    if (truncated <= double(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (truncated >= double(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return std::int32_t(truncated);
}

float DlgDoubleToFloat(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    // Doubles up to half an ulp above the largest float still round to it; beyond, to infinity.
    constexpr double kOverflow = kMax + 0x1p103;
    const double magnitude = std::fabs(value);
    if (magnitude > kMax && !std::isinf(value)) {
        const float limit = magnitude < kOverflow ? float(kMax) : std::numeric_limits<float>::infinity();
        return std::signbit(value) ? -limit : limit;
    }
    return float(value);
}

std::int32_t DlgTextToInt32(const std::wstring& text) {
    return DlgDoubleToInt32(ParseDlgItemDouble(text));
}

float DlgTextToFloat(const std::wstring& text) {
    return DlgDoubleToFloat(ParseDlgItemDouble(text));
}
