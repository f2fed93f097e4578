/*
 * Checks the string helpers with fixed inputs: splitting wide text at separators, converting
 * between UTF-8 and wide text, and filling the narrow and wide string classes. Split cases are
 * table rows that one helper runs and turns into a vector, so each row is a single comparison
 * labelled with its name. The wide expectations count one element per character, even beyond
 * U+FFFF, which relies on a 32-bit wchar_t.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Containers.h"
#include "common/Strings.h"

namespace {

struct SplitCase {
    // A length of -1 reads up to the NUL, and a maxPieces of -1 sets no limit.
    const char* name;
    const wchar_t* text;
    int length;
    const wchar_t* separators;
    int skipEmpty;
    int maxPieces;
    std::vector<std::wstring> expected;
};

std::vector<std::wstring> Split(const SplitCase& c) {
    CPtrArrayCtrl pieces;
    wchar_t* block = DevideStringByCharListW(c.text, c.length, c.separators, int(std::wcslen(c.separators)),
                                             c.skipEmpty, pieces, c.maxPieces);
    // EXPECT rather than ASSERT, because gtest's fatal checks need a function returning void.
    EXPECT_NE(block, nullptr) << c.name;
    std::vector<std::wstring> out;
    for (int i = 0; i < pieces.GetCount(); ++i) {
        out.emplace_back(static_cast<const wchar_t*>(pieces.GetAt(i)));
    }
    // Released only after the loop has copied the pieces, so the result does not depend on the
    // block.
    Internal_DelArrayW(block);
    return out;
}

} // namespace

TEST(DevideString, SplitsAtEverySeparator) {
    // With length 5, "abc\ndef" is read as "abc\nd", giving "abc" and "d".
    const SplitCase cases[] = {
        {"label lines", L"Nobody\nMotion", -1, L"\n", 0, -1, {L"Nobody", L"Motion"}},
        {"empty lines kept", L"a\n\nb", -1, L"\n", 0, -1, {L"a", L"", L"b"}},
        {"empty lines dropped", L"a\n\nb\n", -1, L"\n", 1, -1, {L"a", L"b"}},
        {"trailing separator", L"a\n", -1, L"\n", 0, -1, {L"a", L""}},
        {"empty text", L"", -1, L"\n", 0, -1, {L""}},
        {"several separators", L"a,b;c", -1, L",;", 0, -1, {L"a", L"b", L"c"}},
        {"limit keeps the rest", L"a\nb\nc", -1, L"\n", 0, 2, {L"a", L"b\nc"}},
        {"length cuts the text", L"abc\ndef", 5, L"\n", 0, -1, {L"abc", L"d"}},
        {"no separator", L"\x4E2D\x6587", -1, L"\n", 0, -1, {L"\x4E2D\x6587"}},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(Split(c), c.expected) << c.name;
    }
}

TEST(DevideString, NullInputAppendsNothing) {
    CPtrArrayCtrl pieces;
    EXPECT_EQ(DevideStringByCharListW(nullptr, -1, L"\n", 1, 0, pieces, -1), nullptr);
    EXPECT_EQ(DevideStringByCharListW(L"a", -1, nullptr, 1, 0, pieces, -1), nullptr);
    EXPECT_EQ(pieces.GetCount(), 0);
    // Releasing null must be harmless, since a failed split returns it.
    Internal_DelArrayW(nullptr);
}

TEST(Utf8, ConvertsBothWaysAndReplacesBrokenBytes) {
    const std::string chinese = "\xE4\xBF\xA1\xE6\x81\xAF Prompt \xF0\x9F\x93\xA1";
    EXPECT_EQ(Utf8ToWide(chinese), L"\x4FE1\x606F Prompt \U0001F4E1");
    EXPECT_EQ(WideToUtf8(Utf8ToWide(chinese)), chinese);
    // Each broken byte yields its own U+FFFD, so the three-byte surrogate gives three.
    const struct {
        const char* bytes;
        const wchar_t* expected;
    } broken[] = {
        {"a\xFF"
         "b",
         L"a\xFFFD"
         L"b"},
        {"\xE4\xBF", L"\xFFFD\xFFFD"},           // cut sequence
        {"\xC0\xAF", L"\xFFFD\xFFFD"},           // overlong '/'
        {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"}, // surrogate
    };
    for (const auto& c : broken) {
        EXPECT_EQ(Utf8ToWide(c.bytes), c.expected) << c.bytes;
    }
    // A lone surrogate has no UTF-8 form; the expected bytes encode U+FFFD.
    EXPECT_EQ(WideToUtf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(BaseString, SetFormatAndEmpty) {
    CBaseStringA text;
    EXPECT_STREQ(text.GetString(), "");
    text.Set("Unknown", -1);
    EXPECT_STREQ(text.GetString(), "Unknown");
    text.Set("V1.02.03xyz", 8);
    EXPECT_STREQ(text.GetString(), "V1.02.03");
    text.Set("ab", 10); // never reads past the NUL
    EXPECT_EQ(text.GetLength(), 2);
    EXPECT_EQ(text.Format("%s(v%s)", "Tool", "1.0.0"), 12);
    EXPECT_STREQ(text.GetString(), "Tool(v1.0.0)");
    text.Set(nullptr);
    EXPECT_EQ(text.GetLength(), 0);

    CBaseStringW wide;
    // The result counts wide characters: "COM3 " is five and the three UTF-8 bytes become one,
    // giving 6.
    EXPECT_EQ(wide.Format("COM%d \xE4\xBF\xA1", 3), 6);
    EXPECT_STREQ(wide.GetString(), L"COM3 \x4FE1");
    EXPECT_EQ(wide.FormatW(L"%ls=%d", L"State", 2), 7);
    EXPECT_STREQ(wide.GetString(), L"State=2");
    const std::string big(5000, 'z');
    // %s takes narrow text even in a wide format.
    EXPECT_EQ(wide.FormatW(L"%s", big.c_str()), 5000);
}
