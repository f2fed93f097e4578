#include "params/ParamText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <locale.h>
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

// One C locale for the whole process, so the desktop's decimal comma never applies.
locale_t CNumericLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

} // namespace

double ParseDlgItemDouble(const std::wstring& text) {
    const locale_t locale = CNumericLocale();
    return locale != locale_t(0) ? wcstod_l(text.c_str(), nullptr, locale) : wcstod(text.c_str(), nullptr);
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
