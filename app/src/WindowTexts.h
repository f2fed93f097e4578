#pragma once
// Texts of the string table as the main window's files use them.
#include <QString>
#include <initializer_list>
#include <string>

#include "resources/StringTable.h"

namespace window_text {

// The text of id in the current table; empty when the table has none.
inline QString LoadText(int id) {
    const wchar_t* text = LoadStringW(id);
    return text ? QString::fromWCharArray(text) : QString();
}

// String id's text with each "%s" replaced in turn by the next argument.
inline std::wstring FormatText(int id, std::initializer_list<std::wstring> args) {
    const wchar_t* format = LoadStringW(id);
    std::wstring text = format ? format : L"";
    std::size_t from = 0;
    for (const std::wstring& arg : args) {
        const std::size_t at = text.find(L"%s", from);
        if (at == std::wstring::npos) {
            break;
        }
        text.replace(at, 2, arg);
        from = at + arg.size();
    }
    return text;
}

} // namespace window_text
