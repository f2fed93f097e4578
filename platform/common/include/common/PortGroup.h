#pragma once
// The group through which users reach a serial port (on Debian usually "dialout"), for telling a
// user who may not open it which group to join.
#include <string>

// The name of the group that owns path when membership in it would let a user read and write the
// device (the group has read and write permission and is not root's); "" otherwise.
std::string SerialPortAccessGroup(const std::string& path);
