#pragma once
// Why a port would not open, as the second line of the open-failure message.
#include <string>

#include "device/RadarDevice.h"

// A refused permission in the window's language, naming the port's group and the one command that
// adds the user to it; anything else in the device library's words.
std::wstring OpenFailureReasonText(ZELK_HANDLE device, const std::string& portPath);
