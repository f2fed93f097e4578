// Kept apart from the configuration's language choice: the string tables and the configuration
// name their language identifiers each in their own header.
#include "app/PreferredLanguages.h"

#include <cstdint>
#include <cwchar>

#include "resources/StringTable.h"

int SetProcessPreferredUiLanguages(const wchar_t* languages) {
    if (!languages || languages[0] == L'\0') {
        return 0;
    }
    wchar_t* end = nullptr;
    const unsigned long id = std::wcstoul(languages, &end, 16);
    if (end == languages || *end != L'\0' || id > 0xFFFF) {
        return 0;
    }
    SetUiLanguageId(std::uint16_t(id));
    return 1;
}
