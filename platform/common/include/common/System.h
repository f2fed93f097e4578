#pragma once
// The few system calls the Qt-free libraries need that Linux and Windows spell differently, one
// implementation each (System.cpp, System_win32.cpp).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/PathNames.h" // PathFromUtf8: a UTF-8 path as the standard library's

// The local time of seconds; false when the system cannot convert it.
bool LocalTimeOf(std::time_t seconds, std::tm& local);
// The UTC time of seconds; false when the system cannot convert it.
bool UtcTimeOf(std::time_t seconds, std::tm& utc);
// Seconds east of UTC of local (a local time from LocalTimeOf), daylight saving included.
long UtcOffsetSecondsOf(const std::tm& local);
// The system's number of the calling thread.
long CurrentThreadNumber();
// The program file of process pid (0: this process), absolute (UTF-8); "" when unknown.
std::string ProgramFileOfProcess(int pid);
// The memory page size and the smallest stack size a thread may be given.
std::size_t MemoryPageSize();
std::size_t SmallestThreadStack();
// The program's arguments (argv[0] first) in UTF-8. Linux: argv as given. Windows: split from the
// command line's UTF-16 form, as main's argv holds them in the ANSI code page, with '?' for every
// character it lacks (a path in Chinese could not be opened).
std::vector<std::string> ProgramArgumentsUtf8(int argc, char** argv);
// Makes standard input read as bytes: Windows opens it in text mode, where a 0x1A byte reads as
// the end and CR LF as LF (a recording piped in would end or change). Nothing to do on Linux.
void ReadStandardInputAsBytes();
// Opens path (UTF-8) with a C stdio mode, wide-character path on Windows.
std::FILE* OpenFileUtf8(const std::string& path, const char* mode);
// Whether anything (file, folder, link target) is at path (UTF-8).
bool PathExistsUtf8(const std::string& path);
// Whether something is at path (UTF-8) that this user may not write: on Linux by its permission
// bits for the real user (access), on Windows by its read-only attribute.
bool IsWriteProtectedUtf8(const std::string& path);
// Opens path (UTF-8) for writing, made when missing, so that no other program writes it at the
// same time (an exclusive lock; on Windows no write sharing), then empties it: another writer's
// file keeps its content. A file made here gets the permission bits mode (Linux; Windows has none).
// Null when the file cannot be opened or is taken.
std::FILE* OpenLockedForWriting(const std::string& path, unsigned mode = 0644);
// Creates path (UTF-8) as a new file for writing with the permission bits mode (Linux); never
// opens an existing one. Null with error EEXIST when the name is taken, else with the errno of
// the failure.
std::FILE* CreateNewFileUtf8(const std::string& path, int& error, unsigned mode = 0644);
// Appends text to path (UTF-8), made when missing (mode: its permission bits on Linux), under an
// exclusive lock of the whole file, so that lines of two writers stay whole; headerWhenEmpty goes
// first when the file is empty. False with the failure's text in error.
bool AppendLockedUtf8(const std::string& path, const std::string& headerWhenEmpty, const std::string& text,
                      std::string& error, unsigned mode = 0644);
// Writes text as the whole content of the file at path (UTF-8), made when missing with the
// permission bits mode (Linux; the umask on top), replacing what it held. Only a regular file is
// written: the open does not wait for a FIFO's reader, and a FIFO, a device, a folder or a socket
// there (or at the end of a link) is left alone. False with the reason in error.
bool WriteRegularFileUtf8(const std::string& path, const std::string& text, std::string& error,
                          unsigned mode = 0666);
// What reading a small file whole gave (ReadSmallFileUtf8).
struct SmallFileRead {
    enum class Status {
        Read,       // content holds the whole file
        Missing,    // nothing at path (ENOENT, or a path through a missing folder)
        NotRegular, // a folder, a FIFO, a device or a socket: refused without reading or waiting
        TooLarge,   // larger than the limit when opened, or grew past it while read
        Unreadable, // the system refused the open or a read (errno in error)
    };
    Status status = Status::Missing;
    std::string content;
    // Plain words for every status but Read: "a FIFO (named pipe), not a regular file",
    // "too large: 1073741824 bytes, over the limit of 1 MiB", "Permission denied".
    std::string problem;
    std::uint64_t size = 0; // the size when opened
    int error = 0;          // errno of Missing and Unreadable
};
// The one way the tool reads a small file (settings, marks, a recording's facts, a parameter
// file): only a regular file, opened without waiting (a FIFO nobody writes, a device, a folder or
// a socket is refused at once and its kind named), and at most limit bytes: a larger file is
// refused before a byte is read, one that grows past the limit while read (a file under /proc says
// 0 bytes) when it does. path is UTF-8.
SmallFileRead ReadSmallFileUtf8(const std::string& path, std::uint64_t limit);
// A byte count for a message: "512 bytes", "4 KiB", "1.5 MiB", "300.0 MiB" (binary units).
std::string DescribeByteCount(std::uint64_t bytes);
// What is at path instead of a regular file, following links ("a FIFO (named pipe)", "a folder",
// "a character device (a terminal or serial port)", "a symbolic link to a missing file"); "" for a
// regular file or for nothing at all.
std::string NonRegularKindAt(const std::string& path);
// The permission bits (0777) of the folder at path (UTF-8); false when no folder is there.
// Windows keeps no such bits: a folder there reads 0700, the user's own.
bool FolderModeUtf8(const std::string& path, unsigned& mode);
// Creates a new folder with a unique name under the system's temporary folder (or under parent
// when given); "" when it cannot.
std::string MakeUniqueTempFolder(const std::string& prefix, const std::string& parent = {});
// Sets (value non-null) or removes an environment variable of this process.
void SetEnvironmentVariableUtf8(const char* name, const char* value);

// A file opened to be read through from start to end, and only when it is a regular file: a FIFO
// would wait for a writer and a device or a terminal may never end. Opening never waits.
class CRegularFileReader {
public:
    CRegularFileReader() = default;
    ~CRegularFileReader();
    CRegularFileReader(const CRegularFileReader&) = delete;
    CRegularFileReader& operator=(const CRegularFileReader&) = delete;

    // Opens path (UTF-8). False when it cannot: notRegular then says what the file is instead
    // ("a folder", "a FIFO (named pipe)", ...), or is empty and errno holds the failure.
    bool Open(const std::string& path, std::string& notRegular);
    // The size when opened.
    std::uint64_t Size() const { return m_size; }
    // Up to size bytes; 0 at the end, -1 with errno on a failure.
    long long Read(void* into, std::size_t size);

private:
    void Close();
    std::intptr_t m_handle = -1; // the file descriptor, or the Windows HANDLE
    std::uint64_t m_size = 0;
};
