#pragma once
#include <string>

// folder + '/' + name ("" for an empty folder); '/' separates folders on Windows too.
std::string Join(const std::string& folder, const std::string& name);
// An absolute path of this platform ("/..." on Linux; "C:\\...", "C:/..." or "\\\\..." on Windows).
bool IsAbsolute(const char* path);
// The program's folder as GetProgramPathA gives it; "" when unknown.
std::string ProgramFolderOfThisProcess();
