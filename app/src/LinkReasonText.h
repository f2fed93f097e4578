#pragma once
// The device library's reasons in the window's language, from the string table.
#include <string>

#include "device/LinkReason.h"

// Why the port at portPath would not open, as the second line of the open-failure message; error
// is the errno of the failed open. A refused permission names the port's group and the one
// command that adds the user to it. asCaption: in the captions' language (a window's label, not a
// message box).
std::wstring OpenFailureReasonText(int error, const std::string& portPath, bool asCaption = false);

// Why an open port stopped working, to follow "The device on <port> was lost: ".
std::wstring LostReasonText(LinkReason reason, int error);
