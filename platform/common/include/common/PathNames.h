#pragma once
// Paths as UTF-8 text. Linux separates folders with '/' only; Windows takes '\' as well, and a
// path typed there may hold either, so a name is split off at the last of them and a joined
// name takes the separator its folder already uses.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Whether c separates folders on this platform.
bool IsPathSeparator(char c);
// The position of the last separator in path; npos when it has none.
std::size_t LastPathSeparator(std::string_view path);
// What follows the last separator: "rec.dat" of "Z:\data\rec.dat" on Windows.
std::string PathFileName(const std::string& path);
// folder and name with one separator between them (the folder's trailing ones and the name's
// leading ones dropped): the folder's own last separator where it has one, else this platform's
// ('/' on Linux, '\' on Windows), so "Z:\data\W" gives "Z:\data\W\rec.dat", never a '/' after
// a Windows path. An empty folder gives name as it is.
std::string JoinPath(const std::string& folder, const std::string& name);
// std::filesystem's path of a UTF-8 path, and the UTF-8 text of one: on Windows through the
// wide form, never the ANSI code page (which lacks most scripts and throws on what it cannot hold).
std::filesystem::path PathFromUtf8(const std::string& path);
std::string Utf8FromPath(const std::filesystem::path& path);
