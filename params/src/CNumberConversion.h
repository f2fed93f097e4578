#pragma once
// strtod in the C locale whatever the process's locale is, so the desktop's decimal comma never
// applies (CNumberConversion.cpp: POSIX locale_t; CNumberConversion_win32.cpp: the C runtime's).
double StrtodInCLocale(const char* number);
