#pragma once
// Texts of the string table as the main window's files use them.
#include <QString>

#include "resources/StringTable.h"

namespace window_text {

// The text of id in the current table; empty when the table has none.
inline QString LoadText(int id) {
    const wchar_t* text = LoadStringW(id);
    return text ? QString::fromWCharArray(text) : QString();
}

// The string table's formatting (resources/StringTable.h).
using ::FormatText;

} // namespace window_text
