#pragma once
// The UI language chosen at start-up from the "Language" attribute of "AppConfig".
#include <cstdint>
#include <string>

#include "config/XMLParser.h"

inline constexpr std::uint16_t kLangIdEnglish = 0x0409;            // "ENG"
inline constexpr std::uint16_t kLangIdChineseTraditional = 0x0404; // "CHT"
inline constexpr std::uint16_t kLangIdChineseSetting = 0x1004;  // "CHS" and anything else

// String tables the program carries.
inline constexpr int kStringTableEnglish = 1033;
inline constexpr int kStringTableChinese = 2052;

// The language identifier for a "Language" value (case ignored); null (no attribute) counts as "CHS".
std::uint16_t LanguageIdForSetting(const char* value);

// The identifier the document asks for: "AppConfig"'s "Language", "CHS" when either is missing.
std::uint16_t ChooseUiLanguageId(const XMLParser& document);

// Whether the document asks for English captions: "AppConfig"'s "Captions" is "ENG" (case
// ignored). Any other value, or none, leaves the windows' captions as the templates give them.
bool ChooseEnglishCaptions(const XMLParser& document);

// The identifier as the language list names it: "%04x", lower-case hexadecimal ("0409", "1004").
std::wstring FormatLanguageId(std::uint16_t id);

// The string table shown for an identifier: English for 0x0409, otherwise the Chinese table
// (the only Chinese texts there are, so "CHT" shows them too).
int StringTableForLanguageId(std::uint16_t id);
