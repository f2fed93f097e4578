#pragma once
// Paths and files. Narrow paths are UTF-8; wide paths are wchar_t. Output buffers hold
// outSize characters including the NUL; a result that does not fit gives 0 and an empty buffer.
#include <cstdint>

#include "common/BaseTypes.h"

// The folder of process pid's program (pid 0 or the own pid: this program), without a trailing
// slash. Returns 0 when it cannot be found.
BOOL GetProgramPathA(int pid, char* out, int outSize = MAX_PATH);
// Test hook: makes GetProgramPathA answer folder for the own process (null restores).
void SetProgramPathOverrideA(const char* folder);
// Joins folder and name with one separator: '/' on Linux; on Windows the folder's own ('\' or
// '/'), '\' when it has none. out may be the same buffer as name or folder.
BOOL CombinePathNameA(char* out, const char* folder, const char* name, int outSize = MAX_PATH);
// Creates path and every missing parent. Returns 1 when the folder exists afterwards.
BOOL RecursiveCreateDirectoryA(const char* path);
// Reads the whole file (a regular file of at most 256 MiB, see ReadSmallFileUtf8) into a new
// buffer, adds a NUL after it, stores the buffer in *out and returns the size in bytes. Returns -1
// (and *out null) when the file cannot be read.
std::int64_t ReadFileDataA(const char* path, std::uint8_t** out);
// Frees a buffer of ReadFileDataA; null is ignored.
void ReleaseFileData(std::uint8_t* data);
// Builds prefix + date stamp + suffix + extension into out. The stamp is the local time down to
// the millisecond, "YYYYMMDD_HHMMSS_mmm"; a call within the same millisecond as the previous one
// of this process gets the next millisecond, so two names made by one process never repeat.
// A dot is put before the extension unless it starts with one; an empty extension adds nothing.
// The three trailing integers are reserved (pass 0).
BOOL GetFileNameByDateA(char* out, const char* extension, const char* prefix, const char* suffix,
                        int reserved1 = 0, int reserved2 = 0, int reserved3 = 0,
                        int outSize = MAX_PATH);
BOOL GetFileNameByDateW(wchar_t* out, const wchar_t* extension, const wchar_t* prefix,
                        const wchar_t* suffix, int reserved1 = 0, int reserved2 = 0,
                        int reserved3 = 0, int outSize = MAX_PATH);
// The version text of the given program file: this build's version ("1.0.0") for any existing
// file, as the program carries its version compiled in. Returns 0 for a missing file.
BOOL GetFileVersionW(const wchar_t* path, wchar_t* out, int outSize);
// The extension of the last path component without its dot ("" when there is none).
BOOL GetFileExtNameA(const char* path, char* out, int outSize);
BOOL GetFileExtNameW(const wchar_t* path, wchar_t* out, int outSize);
// Non-zero when path names an existing regular file.
BOOL IsFileExistW(const wchar_t* path);
BOOL IsFileExistA(const char* path);
