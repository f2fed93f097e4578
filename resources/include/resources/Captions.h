#pragma once
// The windows' captions: every text a control of the tool's windows shows or names itself by (a
// button's text, a label, a group box, an edit box's accessible name, a window title, a menu entry,
// the hint over the chart). By default they are the dialog templates' texts, which are Chinese, and
// the string table's texts in the UI language. With Captions="ENG" in appConfig.xml every caption is
// English whatever the UI language; the message boxes keep following the UI language.
//
// The switch is set once at start-up, before any window exists, and only read afterwards (any
// thread may read it).
#include <initializer_list>
#include <string>
#include <string_view>

// Turns the English captions on or off (off until called).
void SetEnglishCaptions(bool english);
bool EnglishCaptions();

// The English text of a dialog template's text (a caption or an accessible name); null when the
// glossary has none. Texts without a Chinese character need none.
const wchar_t* EnglishCaptionOf(const wchar_t* templateText);

// templateText as it is shown: its English text when the captions are English, else itself.
const wchar_t* CaptionText(const wchar_t* templateText);

// Whether text holds a character of the CJK blocks (ideographs, their punctuation, full-width
// forms), the characters an English caption must not show.
bool HasChineseCharacter(std::wstring_view text);

// A string-table text shown as a caption: the English table's text when the captions are English,
// else the current table's (see StringTable.h); null when that table has no such text.
const wchar_t* LoadCaptionW(int id);

// LoadCaptionW with each "%s" replaced in turn by the next argument, as FormatText does.
std::wstring FormatCaption(int id, std::initializer_list<std::wstring> args);
