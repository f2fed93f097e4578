#pragma once
// UTF-8 <-> UTF-16 for the Win32 calls: every path and name inside the program is UTF-8, every
// Win32 call takes the wide form, so a user or folder name in any script works.
#include <string>

std::wstring Utf8ToWin(const std::string& text);
std::string WinToUtf8(const wchar_t* text);
