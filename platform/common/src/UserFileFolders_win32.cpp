// Where the files go on Windows: beside the program while its folder takes them, else the
// settings in %APPDATA%\zelk-drelo7-pem4-tool and the logs in %LOCALAPPDATA%\zelk-drelo7-pem4-tool\Log
// (the known folders, asked for by their ids, not by the variables). Paths stay UTF-8 inside the
// program and go to Windows in their wide form, so a user name in any script works.
#include "common/UserFileFolders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cerrno>
#include <cwctype>

#include "UserFileLocations.h"
#include "WinText_win32.h"

bool IsAbsolute(const char* path) {
    if (path == nullptr) {
        return false;
    }
    const bool drive = std::iswalpha(wint_t(static_cast<unsigned char>(path[0]))) && path[1] == ':' &&
                       (path[2] == '\\' || path[2] == '/');
    const bool share = (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
    return drive || share;
}

namespace {

DWORD Attributes(const std::string& path) {
    return GetFileAttributesW(Utf8ToWin(path).c_str());
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Whether a new file can be made in folder: the access rights of a folder are only known by trying.
bool FolderTakesFiles(const std::string& folder) {
    const std::wstring probe = Utf8ToWin(Join(folder, ".zelk-write-probe-" + std::to_string(GetCurrentProcessId())));
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
}

bool FileTakesWrites(const std::string& path) {
    const DWORD attributes = Attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
        return false;
    }
    HANDLE file = CreateFileW(Utf8ToWin(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
}

std::string KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path)) && path != nullptr) {
        folder = WinToUtf8(path);
    }
    CoTaskMemFree(path);
    return folder;
}

} // namespace

ProgramFolderAccess ProbeProgramFolder(const std::string& programFolder) {
    ProgramFolderAccess access;
    if (programFolder.empty()) {
        return access;
    }
    access.systemWide = Attributes(Join(programFolder, kSystemWideMarkerName)) != INVALID_FILE_ATTRIBUTES;
    access.folderWritable = FolderTakesFiles(programFolder);
    access.configWritable = FileTakesWrites(Join(programFolder, kConfigFileName));
    const std::string log = Join(programFolder, kLogFolderName);
    access.logWritable = IsFolder(log) && FolderTakesFiles(log);
    return access;
}

UserFileLocations CurrentUserFileLocations() {
    const std::string program = ProgramFolderOfThisProcess();
    XdgBaseFolders base;
    base.configHome = KnownFolder(FOLDERID_RoamingAppData);
    base.dataHome = KnownFolder(FOLDERID_LocalAppData);
    return ChooseUserFileLocations(program, ProbeProgramFolder(program), base);
}

std::string UserConfigFolder() {
    const UserFileLocations locations = CurrentUserFileLocations();
    if (!locations.configBesideProgram && !locations.configFolder.empty()) {
        CreateFolderWithParents(locations.configFolder, 0700);
    }
    return locations.configFolder;
}

std::string UserLogFolder() {
    return CurrentUserFileLocations().logFolder;
}

// mode is ignored: a folder under the user's profile is the user's alone already.
int CreateFolderWithParents(const std::string& path, unsigned) {
    if (path.empty()) {
        return ENOENT;
    }
    if (IsFolder(path)) {
        return 0;
    }
    const std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos && slash > 0 && path[slash - 1] != ':') {
        if (const int error = CreateFolderWithParents(path.substr(0, slash), 0)) {
            return error;
        }
    }
    if (!CreateDirectoryW(Utf8ToWin(path).c_str(), nullptr)) {
        const DWORD error = GetLastError();
        if (IsFolder(path)) {
            return 0;
        }
        return error == ERROR_ACCESS_DENIED ? EACCES : error == ERROR_ALREADY_EXISTS ? ENOTDIR : ENOENT;
    }
    return 0;
}

std::string UserOwnConfigFolder() {
    return Join(KnownFolder(FOLDERID_RoamingAppData), kUserFilesFolderName);
}

std::string UserOwnLogFolder() {
    return Join(Join(KnownFolder(FOLDERID_LocalAppData), kUserFilesFolderName), kLogFolderName);
}
