// The parameter dialog's number texts: how floats are shown and how typed texts become values.
#include <bit>
#include <clocale>
#include <cmath>
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "CommaLocale.h"
#include "params/ParamText.h"

namespace {

// One row: a value, the number of decimals expected under a limit of 2, and the text the dialog
// shows for it.
struct FloatTextCase {
    float value;
    int decimals;
    const char* text;
};

class FloatText : public ::testing::TestWithParam<FloatTextCase> {};

// The count and the text are checked on the same value because they have to agree. The count does
// not come from the rounded text: 0.999 counts 2 decimals and shows "1.00", while 2.004 counts 0
// and shows "2", since its first two decimals are zeros.
TEST_P(FloatText, ShowsOnlyTheDecimalsTheValueNeeds) {
    const FloatTextCase& c = GetParam();
    EXPECT_EQ(GetDecimalCount(c.value, 2), c.decimals);
    EXPECT_EQ(FormatDlgItemFloat(c.value), c.text);
}

// The last row shows float precision, not a formatting slip: between 2^26 and 2^27 floats lie 8
// apart, so 123456789 is already stored as 123456792 before any text is made.
INSTANTIATE_TEST_SUITE_P(Values, FloatText,
                         ::testing::Values(FloatTextCase{40.0f, 0, "40"}, FloatTextCase{6.0f, 0, "6"},
                                           FloatTextCase{9.0f, 0, "9"}, FloatTextCase{0.5f, 1, "0.5"},
                                           FloatTextCase{0.85f, 2, "0.85"}, FloatTextCase{0.15f, 2, "0.15"},
                                           FloatTextCase{1.0f / 3.0f, 2, "0.33"},
                                           FloatTextCase{2.5f, 1, "2.5"}, FloatTextCase{2.004f, 0, "2"},
                                           FloatTextCase{0.999f, 2, "1.00"}, FloatTextCase{1.25f, 2, "1.25"},
                                           FloatTextCase{-3.7f, 1, "-3.7"}, FloatTextCase{0.0f, 0, "0"},
                                           FloatTextCase{123456789.0f, 0, "123456792"}));

// The limit is a ceiling and not a fixed width. 0.125 needs three decimals and gets them at limit
// 3, but is cut to 1 at limit 1, while 0.5 stays at 1 although 3 are allowed.
TEST(DecimalCount, HonoursTheLimit) {
    EXPECT_EQ(GetDecimalCount(0.125, 3), 3);
    EXPECT_EQ(GetDecimalCount(0.5, 3), 1);
    EXPECT_EQ(GetDecimalCount(0.125, 1), 1);
    EXPECT_EQ(GetDecimalCount(7.0, 0), 0);
}

// One typed text with the results of both conversions, so a row also shows where they part: "12.7"
// is 12 as an integer and 12.7 as a float.
struct TypedCase {
    const wchar_t* text;
    std::int32_t asInteger;
    float asFloat;
};

class TypedText : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedText, ConvertsLikeWcstodThenTruncatesOrRounds) {
    const TypedCase& c = GetParam();
    EXPECT_EQ(DlgTextToInt32(c.text), c.asInteger);
    // Comparing bits is stricter than comparing floats: -0.0 equals 0.0 as a float but has another
    // bit pattern. Texts such as "-" and "-infinity" must therefore give a positive zero.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(DlgTextToFloat(c.text)), std::bit_cast<std::uint32_t>(c.asFloat));
}

constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Integers are cut towards zero, so "-3.7" gives -3 and not -4. The float column is the nearest
// float, which is why "2147483647" pairs with 2147483648.0f. "1e39" still fits a double but no
// float, so the integer clamps and the float becomes infinite.
INSTANTIATE_TEST_SUITE_P(
    Texts, TypedText,
    ::testing::Values(
        TypedCase{L"40", 40, 40.0f}, TypedCase{L"12.7", 12, 12.7f}, TypedCase{L"-3.7", -3, -3.7f},
        TypedCase{L"abc", 0, 0.0f}, TypedCase{L"", 0, 0.0f}, TypedCase{L"1e2", 100, 100.0f},
        TypedCase{L"0.85", 0, 0.85f}, TypedCase{L"  \t42", 42, 42.0f}, TypedCase{L"+5", 5, 5.0f},
        TypedCase{L"7cm", 7, 7.0f}, TypedCase{L".5", 0, 0.5f},
        // The desktop's decimal comma is not a decimal point here: the number ends at it.
        TypedCase{L"0,85", 0, 0.0f}, TypedCase{L"2,5", 2, 2.0f},
        // Outside the 32-bit range: clamped to it.
        TypedCase{L"2147483647", kIntMax, 2147483648.0f}, TypedCase{L"2147483647.9", kIntMax, 2147483648.0f},
        TypedCase{L"2147483648", kIntMax, 2147483648.0f}, TypedCase{L"-2147483648", kIntMin, -2147483648.0f},
        TypedCase{L"-2147483649", kIntMin, -2147483648.0f},
        TypedCase{L"99999999999", kIntMax, 99999997952.0f},
        TypedCase{L"-99999999999", kIntMin, -99999997952.0f}, TypedCase{L"1e400", kIntMax, kInf},
        TypedCase{L"-1e40", kIntMin, -kInf},
        // Only blanks, sign, digits, point and exponent make a number: wcstod's words and
        // hexadecimal numbers are none (the hexadecimal text ends after its "0").
        TypedCase{L"nan", 0, 0.0f}, TypedCase{L"inf", 0, 0.0f}, TypedCase{L"-infinity", 0, 0.0f},
        TypedCase{L"INF", 0, 0.0f}, TypedCase{L"0x1A", 0, 0.0f}, TypedCase{L"0x1p3", 0, 0.0f},
        TypedCase{L"1e", 1, 1.0f}, TypedCase{L"2e+", 2, 2.0f}, TypedCase{L"-.5e1x", -5, -5.0f},
        TypedCase{L"5.", 5, 5.0f}, TypedCase{L".", 0, 0.0f}, TypedCase{L"-", 0, 0.0f},
        TypedCase{L"\u00A012", 0, 0.0f}, TypedCase{L"1e-400", 0, 0.0f},
        // Beyond the float range a float box holds infinity, which a write refuses to send.
        TypedCase{L"1e39", kIntMax, kInf}, TypedCase{L"-1e39", kIntMin, -kInf}));

// The one rule for typed values: the whole text, blanks around it aside, is one number.
TEST(WholeNumber, OnlyATextThatIsOneNumberIsANumber) {
    // Blanks on either side are allowed here. "1e39" is accepted because the result is a double;
    // the float range plays no part in this parse.
    const struct {
        const wchar_t* text;
        double value;
    } numbers[] = {{L"40", 40.0},   {L" 12.7\t", 12.7}, {L"+5", 5.0}, {L"-3.7", -3.7},
                   {L"1e2", 100.0}, {L".5", 0.5},       {L"5.", 5.0}, {L"1e39", 1e39}};
    for (const auto& c : numbers) {
        EXPECT_EQ(ParseWholeDlgNumber(c.text), std::optional<double>(c.value)) << std::wstring(c.text).size();
    }
    // Some of these texts do give a value in the lenient conversions above: "7cm" is 7 there and
    // "1e" is 1. Here a leftover character rejects the whole text, and so does a text with no
    // digits.
    for (const wchar_t* text : {L"", L"  ", L"abc", L"2O", L"7cm", L"12 3", L"0,85", L"nan", L"inf", L"0x1A",
                                L"1e", L"-", L".", L"\u00A012"}) {
        EXPECT_EQ(ParseWholeDlgNumber(text), std::nullopt)
            << "taken as a number, text of length " << std::wstring(text).size();
    }
}

// The largest float is 2^128 - 2^104, and the next step up would be 2^128. Adding 2^102 is a
// quarter of that step and rounds back to the maximum; adding 2^103 is exactly half of it, and
// that tie goes to infinity.
TEST(FloatRounding, TheLargestFloatAndJustBeyond) {
    const double max = std::numeric_limits<float>::max();
    EXPECT_EQ(DlgDoubleToFloat(max), std::numeric_limits<float>::max());
    EXPECT_EQ(DlgDoubleToFloat(max + 0x1p102), std::numeric_limits<float>::max());
    EXPECT_EQ(DlgDoubleToFloat(max + 0x1p103), kInf);
    EXPECT_EQ(DlgDoubleToFloat(-max - 0x1p102), -std::numeric_limits<float>::max());
}

TEST(CommaDesktopLocale, TextsStayWithTheDecimalPoint) {
    CommaLocaleScope comma;
    // Without this stop the checks below would also pass under a locale with a decimal point, and
    // so prove nothing about the comma.
    ASSERT_TRUE(comma.Active()) << comma.Error();
    EXPECT_EQ(FormatDlgItemFloat(0.85f), "0.85");
    EXPECT_EQ(FormatDlgItemFloat(2.5f), "2.5");
    EXPECT_EQ(ParseDlgItemDouble(L"0.85"), 0.85);
    EXPECT_EQ(ParseDlgItemDouble(L"0,85"), 0.0);
}

} // namespace
