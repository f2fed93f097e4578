#pragma once
// printf-family formatting with numbers in the C locale ("." as decimal point, no grouping),
// whatever numeric locale the desktop set. Text and character handling keep the current locale.
#include <cstdarg>
#include <string>

namespace zelk_detail {

// Formats into out (replacing its content) like vsnprintf. Returns the length, or -1 on a
// formatting error (out is then empty).
int FormatNarrowC(std::string& out, const char* format, va_list args);
// Formats into out like vswprintf. Returns the length, or -1 on a formatting error (out is then
// empty). Output longer than maxChars characters counts as an error.
int FormatWideC(std::wstring& out, const wchar_t* format, va_list args, std::size_t maxChars = 1u << 24);

} // namespace zelk_detail
