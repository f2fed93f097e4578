#pragma once
// Why a port would not open, as the second line of the open-failure message.
#include <string>

// A refused permission in the window's language, naming the port's group and the one command that
// adds the user to it; anything else in the device library's words (libraryText). error is the
// errno of the failed open.
std::wstring OpenFailureReasonText(int error, const std::string& libraryText, const std::string& portPath);
