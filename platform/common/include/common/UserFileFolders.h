#pragma once
// Where the tool keeps the files a user writes: appConfig.xml and the Log/ folder (session logs and
// recordings). Beside the program while the program's folder takes them (the portable folder, a
// build); otherwise, as for an installed program, in the user's own folders of the XDG base
// directory rules: $XDG_CONFIG_HOME/zelk-drelo7-pem4-tool/appConfig.xml and
// $XDG_DATA_HOME/zelk-drelo7-pem4-tool/Log/, with the usual defaults under $HOME.
#include <string>
#include <vector>

// The folder name under the user's configuration and data folders.
inline constexpr const char* kUserFilesFolderName = "zelk-drelo7-pem4-tool";
// A file of this name in the program's folder marks a system-wide installation (the Debian
// package ships it): the folder is never written to, not even by root, so removing the package
// leaves nothing behind.
inline constexpr const char* kSystemWideMarkerName = "installed-system-wide";
// The configuration file and the session files' folder beside the program.
inline constexpr const char* kConfigFileName = "appConfig.xml";
inline constexpr const char* kLogFolderName = "Log";

// What the program's folder allows the running user (see ProbeProgramFolder).
struct ProgramFolderAccess {
    bool systemWide = false;     // the marker is there
    bool folderWritable = false; // new files and folders can be made in it
    bool configWritable = false; // appConfig.xml is in it and may be rewritten
    bool logWritable = false;    // Log/ is in it and takes new files
};

// The user's base folders after the XDG rules: an unset, empty or relative variable is ignored
// and the default under home taken. Empty when neither the variable nor home gives one.
struct XdgBaseFolders {
    std::string configHome; // $XDG_CONFIG_HOME, else <home>/.config
    std::string dataHome;   // $XDG_DATA_HOME, else <home>/.local/share
};

struct UserFileLocations {
    std::string configFolder; // holds appConfig.xml
    std::string logFolder;    // holds the session logs and recordings
    bool configBesideProgram = false;
    bool logBesideProgram = false;
};

// The base folders from the variables' values (null: unset) and the home folder.
XdgBaseFolders XdgBaseFoldersFrom(const char* xdgConfigHome, const char* xdgDataHome,
                                  const std::string& home);

// The choice itself. Each kind of file stays beside the program when the folder is not a
// system-wide installation and either the folder is writable or that file (appConfig.xml, Log/)
// is already there and writable; otherwise it goes to the user's folder. An empty programFolder
// (unknown) always means the user's folders.
UserFileLocations ChooseUserFileLocations(const std::string& programFolder, const ProgramFolderAccess& access,
                                          const XdgBaseFolders& base);

// What the running user may do in programFolder (access checks with the effective ids).
ProgramFolderAccess ProbeProgramFolder(const std::string& programFolder);

// The choice for this process as it stands now: the program's folder (GetProgramPathA), the
// environment ($XDG_CONFIG_HOME, $XDG_DATA_HOME, $HOME, else the account's home folder).
UserFileLocations CurrentUserFileLocations();

// The folder of appConfig.xml. The user's folder is created (mode 0700, as the XDG rules ask)
// when it is missing; "" when no folder is known.
std::string UserConfigFolder();
// The folder of the session logs and recordings; the caller creates it when it makes a file.
std::string UserLogFolder();

// The tool's folders in the user's own XDG folders, wherever appConfig.xml and Log/ are used:
// $XDG_CONFIG_HOME/zelk-drelo7-pem4-tool and $XDG_DATA_HOME/zelk-drelo7-pem4-tool/Log (with the
// defaults under home). Not created here; "" when no home folder is known.
std::string UserOwnConfigFolder();
std::string UserOwnLogFolder();

// Creates path and its missing parents with the given mode. 0 when the folder exists afterwards,
// else the errno of the step that failed.
int CreateFolderWithParents(const std::string& path, unsigned mode);

// Lines for the session log saying which folders this run uses and why.
std::vector<std::string> DescribeUserFileLocations(const UserFileLocations& locations);
