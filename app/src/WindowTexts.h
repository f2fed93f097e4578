#pragma once
// Texts of the string table as the main window's files use them.
#include <QString>
#include <initializer_list>

#include "resources/StringTable.h"

namespace window_text {

// The text of id in the current table; empty when the table has none.
inline QString LoadText(int id) {
    const wchar_t* text = LoadStringW(id);
    return text ? QString::fromWCharArray(text) : QString();
}

// The string table's formatting (resources/StringTable.h).
using ::FormatText;

// The text of id with its "%s" replaced by args in turn.
inline QString Format(int id, std::initializer_list<QString> args) {
    const wchar_t* format = LoadStringW(id);
    QString text = format ? QString::fromWCharArray(format) : QString();
    qsizetype from = 0;
    for (const QString& arg : args) {
        const qsizetype at = text.indexOf(QStringLiteral("%s"), from);
        if (at < 0) {
            break;
        }
        text.replace(at, 2, arg);
        // An argument is never read again, so a "%s" in a file name stays as it is.
        from = at + arg.size();
    }
    return text;
}

} // namespace window_text
