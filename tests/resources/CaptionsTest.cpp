// The English captions: every Chinese text of the dialog templates has an English one that holds
// no Chinese character, the switch decides what CaptionText and LoadCaptionW give, and without it
// every caption and message reads as before.
#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "resources/Captions.h"
#include "resources/DialogTemplate.h"
#include "resources/StringTable.h"

namespace {

std::string Utf8(const wchar_t* text) {
    return QString::fromWCharArray(text ? text : L"").toStdString();
}

class Captions : public ::testing::Test {
protected:
    void TearDown() override {
        SetEnglishCaptions(false);
        SetUiLanguageId(kLangIdChineseSimplified);
    }
};

TEST_F(Captions, EveryChineseTemplateTextHasAnEnglishCaption) {
    SetEnglishCaptions(true);
    for (const int dialogId : {IDD_MAIN_DIALOG, IDD_PARAM_DIALOG, IDD_REVIEW_DIALOG}) {
        const DialogTemplate& dialog = *FindDialogTemplate(dialogId);
        SCOPED_TRACE(dialogId);
        EXPECT_FALSE(HasChineseCharacter(CaptionText(dialog.caption))) << Utf8(dialog.caption);
        for (const DialogControlTemplate& control : dialog.controls) {
            for (const wchar_t* text : {control.text, control.accessibleName}) {
                if (text == nullptr || !HasChineseCharacter(text)) {
                    continue;
                }
                const wchar_t* english = EnglishCaptionOf(text);
                ASSERT_NE(english, nullptr) << "no English caption for " << Utf8(text);
                EXPECT_FALSE(HasChineseCharacter(english)) << Utf8(english);
                EXPECT_STREQ(CaptionText(text), english);
            }
        }
    }
}

TEST_F(Captions, TheSwitchChoosesBetweenTheTemplatesTextsAndTheEnglishOnes) {
    const struct {
        bool english;
        std::uint16_t language;
        const wchar_t* refresh;      // a template text
        const wchar_t* disconnect;   // a caption from the string table
        const wchar_t* readOk;       // a message: the UI language's, as the tool spells it
    } cases[] = {
        {false, kLangIdChineseSimplified, L"刷新", L"断开设备", L"读取参数成功"},
        {false, kLangIdEnglishUS, L"刷新", L"Disconnect", L"Read Configuration Succefully"},
        {true, kLangIdChineseSimplified, L"Refresh", L"Disconnect", L"读取参数成功"},
        {true, kLangIdEnglishUS, L"Refresh", L"Disconnect", L"Read Configuration Successfully"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "english captions " << c.english << ", language " << c.language);
        SetEnglishCaptions(c.english);
        SetUiLanguageId(c.language);
        EXPECT_STREQ(CaptionText(L"刷新"), c.refresh);
        EXPECT_STREQ(LoadCaptionW(IDS_DISCONNECT), c.disconnect);
        EXPECT_STREQ(LoadStringW(IDS_READ_CONFIG_OK), c.readOk);
        EXPECT_EQ(FormatCaption(IDS_DEVICE_BACK, {L"COM3 (/dev/ttyUSB0)"}),
                  FillPlaceholders(LoadCaptionW(IDS_DEVICE_BACK), {L"COM3 (/dev/ttyUSB0)"}));
    }
    // A text the glossary does not know stays as it is.
    SetEnglishCaptions(true);
    EXPECT_STREQ(CaptionText(L"460"), L"460");
    EXPECT_EQ(CaptionText(nullptr), nullptr);
}

TEST_F(Captions, NoEnglishTextOfTheTableHoldsAChineseCharacter) {
    for (const int id : AllStringIds()) {
        if (id == IDS_SOCKETS_INIT_FAILED) {
            continue; // a message both tables give alike, never a caption
        }
        EXPECT_FALSE(HasChineseCharacter(LoadStringForLanguage(id, kLangIdEnglishUS))) << id;
    }
    EXPECT_TRUE(HasChineseCharacter(L"固件版本:V1"));
    EXPECT_TRUE(HasChineseCharacter(L"“开始”"));
    EXPECT_TRUE(HasChineseCharacter(L"a，b")); // a full-width comma
    EXPECT_FALSE(HasChineseCharacter(L"α-β filter: coefficient 1 (× 50 ms) …"));
}

} // namespace
