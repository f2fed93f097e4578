/*
 * Probes on POSIX systems what the program's folder allows and finds the user's base folders from
 * the environment or the account entry. CurrentUserFileLocations gathers both and leaves the
 * choice to ChooseUserFileLocations. Nothing is cached, so each call probes again and can answer
 * differently once permissions or variables change.
 */
#include "common/UserFileFolders.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "UserFileLocations.h"
#include "common/Files.h"

bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

namespace {

bool MayWrite(const std::string& path, int mode) {
    // AT_EACCESS checks the effective user, the one file opens are judged by; the default would
    // check the real user.
    return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// $HOME when it is an absolute path, else the account's home folder.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (IsAbsolute(home)) {
        return home;
    }
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // A missing account entry also returns 0, with found left null, so both are tested. pw_dir
    // points into buffer and is copied into the result before buffer goes away.
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        IsAbsolute(found->pw_dir)) {
        return found->pw_dir;
    }
    return {};
}

std::string ProgramFolder() {
    char folder[MAX_PATH] = {};
    return GetProgramPathA(0, folder, MAX_PATH) ? std::string(folder) : std::string();
}

} // namespace

ProgramFolderAccess ProbeProgramFolder(const std::string& programFolder) {
    ProgramFolderAccess access;
    if (programFolder.empty()) {
        return access;
    }
    struct stat info {};
    // lstat does not follow links, so even a dangling symbolic link counts as the marker.
    access.systemWide = lstat(Join(programFolder, kSystemWideMarkerName).c_str(), &info) == 0;
    // Making a file in a folder takes both write and search permission.
    access.folderWritable = MayWrite(programFolder, W_OK | X_OK);
    const std::string config = Join(programFolder, kConfigFileName);
    access.configWritable =
        stat(config.c_str(), &info) == 0 && S_ISREG(info.st_mode) && MayWrite(config, W_OK);
    const std::string log = Join(programFolder, kLogFolderName);
    access.logWritable = IsFolder(log) && MayWrite(log, W_OK | X_OK);
    return access;
}

UserFileLocations CurrentUserFileLocations() {
    const std::string program = ProgramFolder();
    return ChooseUserFileLocations(
        program, ProbeProgramFolder(program),
        XdgBaseFoldersFrom(std::getenv("XDG_CONFIG_HOME"), std::getenv("XDG_DATA_HOME"), HomeFolder()));
}

std::string UserConfigFolder() {
    const UserFileLocations locations = CurrentUserFileLocations();
    if (!locations.configBesideProgram && !locations.configFolder.empty()) {
        // A failure shows later, when the file cannot be written.
        CreateFolderWithParents(locations.configFolder, 0700);
    }
    return locations.configFolder;
}

// Unlike UserConfigFolder, this does not create the folder.
std::string UserLogFolder() {
    return CurrentUserFileLocations().logFolder;
}

namespace {

XdgBaseFolders CurrentXdgBaseFolders() {
    return XdgBaseFoldersFrom(std::getenv("XDG_CONFIG_HOME"), std::getenv("XDG_DATA_HOME"), HomeFolder());
}

} // namespace

// Ignores whether the program's folder is writable. With no base folder known, the empty path
// passes through Join and the result is "".
std::string UserOwnConfigFolder() {
    return Join(CurrentXdgBaseFolders().configHome, kUserFilesFolderName);
}

std::string UserOwnLogFolder() {
    return Join(Join(CurrentXdgBaseFolders().dataHome, kUserFilesFolderName), kLogFolderName);
}

int CreateFolderWithParents(const std::string& path, unsigned mode) {
    if (path.empty()) {
        return ENOENT;
    }
    if (IsFolder(path)) {
        return 0;
    }
    // Parents come first: for "/a/b/c" with only "/a" present, the calls go down to "/a", then
    // make "/a/b" and "/a/b/c". A slash at position 0 ends the descent, as the root needs no
    // making.
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (const int error = CreateFolderWithParents(path.substr(0, slash), mode)) {
            return error;
        }
    }
    if (mkdir(path.c_str(), mode_t(mode)) != 0) {
        // Saved at once, because the stat inside IsFolder can overwrite errno.
        const int error = errno;
        if (IsFolder(path)) {
            return 0; // made by someone else meanwhile
        }
        // EEXIST here means something other than a folder holds the name.
        return error == EEXIST ? ENOTDIR : error;
    }
    return 0;
}
