#pragma once
// The few system calls the Qt-free libraries need that Linux and Windows spell differently, one
// implementation each (System.cpp, System_win32.cpp).
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>

// The local time of seconds; false when the system cannot convert it.
bool LocalTimeOf(std::time_t seconds, std::tm& local);
// Seconds east of UTC of local (a local time from LocalTimeOf), daylight saving included.
long UtcOffsetSecondsOf(const std::tm& local);
// The system's number of the calling thread.
long CurrentThreadNumber();
// The program file of process pid (0: this process), absolute (UTF-8); "" when unknown.
std::string ProgramFileOfProcess(int pid);
// The memory page size and the smallest stack size a thread may be given.
std::size_t MemoryPageSize();
std::size_t SmallestThreadStack();
// Opens path (UTF-8) with a C stdio mode, wide-character path on Windows.
std::FILE* OpenFileUtf8(const std::string& path, const char* mode);
// Whether anything (file, folder, link target) is at path (UTF-8).
bool PathExistsUtf8(const std::string& path);
// Opens path (UTF-8) for writing, made when missing, so that no other program writes it at the
// same time (an exclusive lock; on Windows no write sharing), then empties it: another writer's
// file keeps its content. Null when the file cannot be opened or is taken.
std::FILE* OpenLockedForWriting(const std::string& path);
// Creates path (UTF-8) as a new file for writing; never opens an existing one. Null with error
// EEXIST when the name is taken, else with the errno of the failure.
std::FILE* CreateNewFileUtf8(const std::string& path, int& error);
// Creates a new folder with a unique name under the system's temporary folder (or under parent
// when given); "" when it cannot.
std::string MakeUniqueTempFolder(const std::string& prefix, const std::string& parent = {});
// Sets (value non-null) or removes an environment variable of this process.
void SetEnvironmentVariableUtf8(const char* name, const char* value);
