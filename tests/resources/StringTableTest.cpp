// The string table: what can go wrong in it (ids out of order, a text or a placeholder missing in
// one language, a number answering that should not) and a few texts read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "resources/StringTable.h"

namespace {

// The conversions a text holds, in order ("%s", "%d", ...; "%%" is no conversion).
std::vector<std::wstring> Placeholders(const std::wstring& text) {
    std::vector<std::wstring> found;
    for (std::size_t at = text.find(L'%'); at != std::wstring::npos; at = text.find(L'%', at + 2)) {
        if (at + 1 < text.size() && text[at + 1] != L'%') {
            found.push_back(text.substr(at, 2));
        }
    }
    return found;
}

std::wstring Text(const wchar_t* s) {
    return s ? s : L"<null>";
}

// Restores the process-wide language after each test.
class StringTable : public ::testing::Test {
protected:
    void TearDown() override { SetUiLanguageId(kLangIdChineseSimplified); }
};

TEST_F(StringTable, IdsAreAscendingAndUnique) {
    const std::span<const int> ids = AllStringIds();
    ASSERT_FALSE(ids.empty());
    EXPECT_TRUE(std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<int>()) == ids.end())
        << "an id is out of order or twice in the table";
}

// A text missing in one language shows an empty box; a placeholder missing in one language drops
// (or misplaces) the port, the reason or the field name in that language's message.
TEST_F(StringTable, EveryTextIsInBothLanguagesWithTheSamePlaceholders) {
    for (const int id : AllStringIds()) {
        SCOPED_TRACE(id);
        const wchar_t* english = LoadStringForLanguage(id, kLangIdEnglishUS);
        const wchar_t* chinese = LoadStringForLanguage(id, kLangIdChineseSimplified);
        ASSERT_TRUE(english && *english) << "no English text";
        ASSERT_TRUE(chinese && *chinese) << "no Chinese text";
        EXPECT_EQ(Placeholders(english), Placeholders(chinese));
    }
}

TEST_F(StringTable, SpotChecks) {
    const struct {
        int id;
        const wchar_t* english;
        const wchar_t* chinese;
    } cases[] = {
        {IDS_SOCKETS_INIT_FAILED, L"Windows 套接字初始化失败。", L"Windows 套接字初始化失败。"},
        {IDS_CAPTION_ERROR, L"Error", L"错误"},
        {IDS_WRITE_CONFIG_OK, L"Write Configuration Succefully", L"设置参数成功"},
        {IDS_DEVICE_LOST, L"The device on %s was lost: %s", L"设备 %s 已断开：%s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(LoadStringForLanguage(c.id, kLangIdEnglishUS)), c.english) << c.id;
        EXPECT_EQ(Text(LoadStringForLanguage(c.id, kLangIdChineseSimplified)), c.chinese) << c.id;
    }
}

TEST_F(StringTable, UnknownNumbersHaveNoText) {
    for (int id : {0, 101, 103, 50000, 50003, 50016, 50029, -1}) {
        EXPECT_EQ(LoadStringForLanguage(id, kLangIdEnglishUS), nullptr) << id;
        EXPECT_EQ(LoadStringForLanguage(id, kLangIdChineseSimplified), nullptr) << id;
    }
}

TEST_F(StringTable, LanguageIdentifierChoosesTheTable) {
    EXPECT_EQ(GetUiLanguageId(), kLangIdChineseSimplified) << "Chinese until start-up chooses";
    EXPECT_EQ(Text(LoadStringW(50002)), L"错误");

    const struct {
        std::uint16_t langId;
        const wchar_t* caption;
    } cases[] = {{0x0409, L"Error"}, {0x1004, L"错误"}, {0x0404, L"错误"}, {0x0809, L"错误"}, {0, L"错误"}};
    for (const auto& c : cases) {
        SetUiLanguageId(c.langId);
        EXPECT_EQ(GetUiLanguageId(), c.langId);
        EXPECT_EQ(Text(LoadStringW(50002)), c.caption) << std::hex << c.langId;
    }
}

} // namespace
