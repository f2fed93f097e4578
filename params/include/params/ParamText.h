#pragma once
// The text forms of parameter values in the parameter dialog. Every conversion uses the C locale
// (decimal point '.'), whatever the desktop's locale says.
#include <cstdint>
#include <optional>
#include <string>

// Most decimals a float field shows.
inline constexpr int kDlgFloatMaxDecimals = 2;

// How many decimals (0 .. limit) value needs once digits below 1/10^limit are ignored.
int GetDecimalCount(double value, int limit);

// The text of a float edit box: fixed-point with GetDecimalCount(value, 2) decimals, rounded
// ("40", "0.5", "0.85", "1.00" for 0.999).
std::string FormatDlgItemFloat(double value);

// Reads the decimal number at the start of text, in the C locale: leading white space, a sign,
// digits with an optional '.' and exponent, stopping at the first character that cannot continue
// the number. A text without a number gives 0; so do "inf", "nan" and "0x1A" (its "0"), which
// wcstod would read as numbers. Beyond the double range the result is +-infinity.
double ParseDlgItemDouble(const std::wstring& text);

// The one rule for a value typed by a person (an edit box, a KEY=VALUE argument): the whole text,
// blanks around it aside, must be one number of ParseDlgItemDouble's grammar, which then converts
// it. nullopt for anything else: "", "abc", "2O", "12 3", "inf", "0x1A".
std::optional<double> ParseWholeDlgNumber(const std::wstring& text);

// An integer field's value: truncated toward zero and clamped to the 32-bit signed range
// (NaN gives 0).
std::int32_t DlgDoubleToInt32(double value);

// A float field's value: the nearest float; magnitudes beyond the float range give +-infinity.
float DlgDoubleToFloat(double value);

// An integer edit box's text as the value sent to the module (ParseDlgItemDouble, then
// DlgDoubleToInt32): "12.7" gives 12, "-3.7" gives -3, "abc" gives 0.
std::int32_t DlgTextToInt32(const std::wstring& text);

// A float edit box's text as the value sent to the module (ParseDlgItemDouble, then
// DlgDoubleToFloat): "1e2" gives 100.0f, "0.85" the float with bits 0x3F59999A.
float DlgTextToFloat(const std::wstring& text);
