#pragma once
// Texts of the string table as the main window's files use them. A message (a box's text) is in
// the UI language; a caption (what a control shows or is named by) is LoadCaption's, English when
// Captions="ENG" whatever the UI language.
#include <QString>
#include <initializer_list>

#include "resources/Captions.h"
#include "resources/StringTable.h"

namespace window_text {

// The text of id in the current table; empty when the table has none.
inline QString LoadText(int id) {
    const wchar_t* text = LoadStringW(id);
    return text ? QString::fromWCharArray(text) : QString();
}

// The string table's formatting (resources/StringTable.h).
using ::FormatText;

// The text of id as a caption; empty when the table has none.
inline QString LoadCaption(int id) {
    const wchar_t* text = LoadCaptionW(id);
    return text ? QString::fromWCharArray(text) : QString();
}

// The captions' formatting (resources/Captions.h).
using ::FormatCaption;

// format with its "%s" replaced by args in turn.
inline QString FillIn(const wchar_t* format, std::initializer_list<QString> args) {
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

// The text of id with its "%s" replaced by args in turn.
inline QString Format(int id, std::initializer_list<QString> args) {
    return FillIn(LoadStringW(id), args);
}

// The caption of id with its "%s" replaced by args in turn.
inline QString Caption(int id, std::initializer_list<QString> args) {
    return FillIn(LoadCaptionW(id), args);
}

// The presence of a report state as a caption (nobody, moving, motionless; a state without a name
// by its number), as the review windows and the fleet's tiles name it.
inline QString PresenceCaption(int state) {
    switch (state) {
    case 0:
        return LoadCaption(IDS_PRESENCE_NOBODY);
    case 1:
        return LoadCaption(IDS_PRESENCE_MOVING);
    case 2:
        return LoadCaption(IDS_PRESENCE_MOTIONLESS);
    default:
        return Caption(IDS_FLEET_STATE, {QString::number(state)});
    }
}

} // namespace window_text
