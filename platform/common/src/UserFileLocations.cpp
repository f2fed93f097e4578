// The choice between the program's folder and the user's own folders, the same on every
// platform; the platform files (UserFileFolders.cpp, UserFileFolders_win32.cpp) probe the folders.
#include "UserFileLocations.h"

#include "common/Files.h"
#include "common/UserFileFolders.h"

std::string ProgramFolderOfThisProcess() {
    char folder[MAX_PATH] = {};
    return GetProgramPathA(0, folder, MAX_PATH) ? std::string(folder) : std::string();
}

// An empty folder stays empty through nested calls, so an unknown base never turns into a path at
// the root such as "/name".
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return {};
    }
    return folder.back() == '/' ? folder + name : folder + '/' + name;
}

// Each variable is judged alone: a relative or unset one falls back to its default under home, and
// without an absolute home that field stays empty.
XdgBaseFolders XdgBaseFoldersFrom(const char* xdgConfigHome, const char* xdgDataHome,
                                  const std::string& home) {
    XdgBaseFolders base;
    const bool haveHome = IsAbsolute(home.c_str());
    if (IsAbsolute(xdgConfigHome)) {
        base.configHome = xdgConfigHome;
    } else if (haveHome) {
        base.configHome = Join(home, ".config");
    }
    if (IsAbsolute(xdgDataHome)) {
        base.dataHome = xdgDataHome;
    } else if (haveHome) {
        base.dataHome = Join(home, ".local/share");
    }
    return base;
}

// Settings and logs are placed separately. In a read-only program folder with a writable config
// file but no writable log folder, settings stay beside the program while logs go to the user's
// data folder.
UserFileLocations ChooseUserFileLocations(const std::string& programFolder, const ProgramFolderAccess& access,
                                          const XdgBaseFolders& base) {
    UserFileLocations locations;
    // The system-wide marker overrides writability, so even a user who may write to the program's
    // folder gets the user folders.
    const bool beside = !programFolder.empty() && !access.systemWide;
    locations.configBesideProgram = beside && (access.folderWritable || access.configWritable);
    locations.logBesideProgram = beside && (access.folderWritable || access.logWritable);
    locations.configFolder =
        locations.configBesideProgram ? programFolder : Join(base.configHome, kUserFilesFolderName);
    // When the folder itself is writable, the log folder may not exist yet; this only names it.
    locations.logFolder = locations.logBesideProgram
                              ? Join(programFolder, kLogFolderName)
                              : Join(Join(base.dataHome, kUserFilesFolderName), kLogFolderName);
    return locations;
}

std::vector<std::string> DescribeUserFileLocations(const UserFileLocations& locations) {
    const auto where = [](bool beside) {
        return beside ? " (beside the program)"
                      : " (the user's own folder: the program's folder does not take it)";
    };
    return {"Settings: " + Join(locations.configFolder, kConfigFileName) +
                where(locations.configBesideProgram),
            "Session logs and recordings: " + locations.logFolder + where(locations.logBesideProgram)};
}
