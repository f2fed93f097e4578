#pragma once
// The files of a session: the session log, which the logging callback writes line by line, and
// the recording of each run, both named by date in a folder ("Log", see SessionLogFolder).
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>

// Prefix of the session log and the run recordings.
inline constexpr const char* kLogFilePrefix = "Drelo7Pem4TOOL_";

// Writes the whole block, retrying short writes until every byte is written or the stream reports
// an error. Returns the bytes written; 0 (and writes nothing) for a null stream or data or length 0.
std::size_t WriteAllToFile(std::FILE* stream, const void* data, std::size_t length);

// "<program folder>/Log", or the user's own Log folder when the program's folder does not take it
// (UserLogFolder); "" when no folder is known. Created by MakeSessionFilePathIn.
std::string SessionLogFolder();
// A recording is a time-stamped history of whether someone was in a room: in the user's own Log
// folder (UserOwnLogFolder) the folder is made 0700 with its missing parents and the files 0600.
// Any other folder (beside the program, one given to zelk-radar) is its owner's to choose: a
// missing one takes the permissions of the folder it is made in, and the files take the folder's
// read and write permissions, so a file is never open to more users than its folder. The umask
// applies on top, and an existing folder is never changed.
int CreateSessionFolder(const std::string& folder);
// The permissions for a new session file in folder (see CreateSessionFolder).
unsigned SessionFileMode(const std::string& folder);

// "<folder>/Drelo7Pem4TOOL_<date stamp><extension>", creating folder with its parents
// (CreateSessionFolder). "" when folder is empty or the name cannot be made.
std::string MakeSessionFilePathIn(const std::string& folder, const char* extension);
// The same in SessionLogFolder().
std::string MakeSessionFilePath(const char* extension);

// Creates or truncates path for binary writing while no other writer holds it: the file is locked
// for writing (flock) before it is truncated, so a file another session writes is left untouched.
// A new file gets SessionFileMode of its folder. Null when it cannot be opened or is locked by
// someone else.
std::FILE* OpenExclusiveWriteFile(const std::string& path);

// Creates a new session file in folder for binary writing; a file that already exists is never
// opened, the next stamp is taken instead. Returns the stream and sets path, or returns null with
// path empty and error set to errno.
std::FILE* CreateNewSessionFile(const std::string& folder, const char* extension, std::string& path,
                                int& error);

// The path of this program's executable file (for its version text).
std::string ProgramFilePath();

// The session log file as the target of the logging callback (DbgOutput). Each line is flushed at
// once, so a crash loses no line already logged. The first line that cannot be written (full
// disk, I/O error) ends the writing: the lines before it stay whole, the errno is kept for the
// owner to report, and no torn line follows. Any thread may log; Open and Close run on the owner's
// thread while no callback is registered.
class CSessionLogFile {
public:
    CSessionLogFile() = default;
    ~CSessionLogFile();
    CSessionLogFile(const CSessionLogFile&) = delete;
    CSessionLogFile& operator=(const CSessionLogFile&) = delete;

    // Opens path (OpenExclusiveWriteFile) and registers the callback. False when it cannot be
    // opened; nothing is registered then.
    bool Open(const std::string& path);
    // Adopts an open stream (the log takes ownership) and registers the callback.
    void Adopt(std::FILE* stream, const std::string& path);
    // Unregisters the callback, then closes the file.
    void Close();
    bool IsOpen() const { return m_stream != nullptr; }
    const std::string& Path() const { return m_path; }
    // errno of the first failed line; 0 while every line was written.
    int FailureErrno() const { return m_failure.load(); }

    // The logging callback; context is the CSessionLogFile.
    static void Callback(void* context, int level, const char* text, int length);

private:
    std::FILE* m_stream = nullptr;
    std::string m_path;
    std::atomic<int> m_failure{0};
};
