/*
 * Turns the configuration's language attributes into a language id, a caption choice and a string
 * table. A missing or unknown language falls back to the Chinese setting, and captions are English
 * only when asked for.
 */
#include "config/UiLanguage.h"

#include "config/AppConfig.h"

std::uint16_t LanguageIdForSetting(const char* value) {
    if (value == nullptr) {
        return kLangIdChineseSetting;
    }
    if (ConfigNameEquals(value, "ENG")) {
        return kLangIdEnglish;
    }
    if (ConfigNameEquals(value, "CHT")) {
        return kLangIdChineseTraditional;
    }
    return kLangIdChineseSetting;
}

std::uint16_t ChooseUiLanguageId(const XMLParser& document) {
    const std::optional<std::string> value = document.GetNode(kAppConfigElement).GetAttribute("Language");
    return LanguageIdForSetting(value ? value->c_str() : nullptr);
}

bool ChooseEnglishCaptions(const XMLParser& document) {
    const std::optional<std::string> value = document.GetNode(kAppConfigElement).GetAttribute("Captions");
    return value && ConfigNameEquals(value->c_str(), "ENG");
}

std::wstring FormatLanguageId(std::uint16_t id) {
    static constexpr wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring text;
    // Highest four bits first, leading zeros kept, so the text always has four digits: 0x40a gives
    // "040a".
    for (int shift = 12; shift >= 0; shift -= 4) {
        text += kDigits[(id >> shift) & 0xF];
    }
    return text;
}

int StringTableForLanguageId(std::uint16_t id) {
    // Every id but the English one, unknown ones included, gets the Chinese table.
    return id == kLangIdEnglish ? kStringTableEnglish : kStringTableChinese;
}
