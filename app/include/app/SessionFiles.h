#pragma once
// The files of a session in the folder "Log" beside the program: the session log, which the
// logging callback writes line by line, and the recording of each run.
#include <cstddef>
#include <cstdio>
#include <string>

// Writes the whole block, retrying short writes until every byte is written or the stream reports
// an error. Returns the bytes written; 0 (and writes nothing) for a null stream or data or length 0.
std::size_t WriteAllToFile(std::FILE* stream, const void* data, std::size_t length);

// The logging callback of the session log: context is the log stream (may be null, then nothing is
// written). Each line is flushed at once, so a crash loses no line already logged.
void LogFileCallback(void* context, int level, const char* text, int length);

// "<program folder>/Log/Drelo7Pem4TOOL_<date stamp><extension>", creating "Log" with its parents.
// "" when the program folder or the name cannot be made.
std::string MakeSessionFilePath(const char* extension);

// Creates or truncates path for binary writing while no other writer holds it: the file is locked
// for writing (flock) before it is truncated, so a file another session writes is left untouched.
// Null when it cannot be opened or is locked by someone else.
std::FILE* OpenExclusiveWriteFile(const std::string& path);

// The path of this program's executable file (for its version text).
std::string ProgramFilePath();
