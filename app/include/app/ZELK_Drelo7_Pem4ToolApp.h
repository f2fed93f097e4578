#pragma once
// The application: prepares the process (configuration, UI language, imaging), runs the main
// window modally and tears everything down when it closes. Started with "--review FILE" it shows
// only the review window of that recording instead, and ends when the last window closes; started
// with "--fleet [PORT...]" it shows only the fleet window.
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QApplication;

// Application and desktop-file name; on X11 it becomes the window class of the main window.
inline constexpr const char* kMainWindowClassName = "ZELK_Drelo7_Pem4Tool";

class CZELK_Drelo7_Pem4ToolApp {
public:
    // argc and argv must outlive the object (a Qt application made here keeps them).
    CZELK_Drelo7_Pem4ToolApp(int& argc, char** argv);
    virtual ~CZELK_Drelo7_Pem4ToolApp();
    CZELK_Drelo7_Pem4ToolApp(const CZELK_Drelo7_Pem4ToolApp&) = delete;
    CZELK_Drelo7_Pem4ToolApp& operator=(const CZELK_Drelo7_Pem4ToolApp&) = delete;

    // Start-up, the main window's whole run, teardown. Uses the process's Qt application when
    // there is one, else makes its own. Returns false in every case, so the process ends.
    virtual bool InitInstance();

    // The preferred-language list start-up passed on: "%04x" of the chosen identifier followed
    // by two NULs (empty before InitInstance).
    const std::wstring& GetPreferredLanguages() const { return m_preferredLanguages; }

    // The exit status of the process once InitInstance returned: 0, or 2 when the recording of
    // "--review FILE" could not be read.
    int ExitCode() const { return m_exitCode; }

    // "--help" or "--version" among the arguments: writes the usage or the version to out and
    // returns the exit status (0); nullopt when neither is asked for (the tool starts as usual).
    // Nothing else is done for them: no window, no settings read, no session log.
    static std::optional<int> AnswerInformationRequest(int argc, const char* const* argv, std::ostream& out);

    // FILE of "--review FILE" among the arguments; nullopt without one (a "--review" with nothing
    // after it, as a desktop entry's "%f" leaves it, starts the tool as usual).
    static std::optional<std::string> ReviewFileFromArguments(int argc, const char* const* argv);
    // Every FILE of "--review FILE [FILE...]": the first whatever it reads, the others up to the next
    // option ("--..."); empty without "--review FILE".
    static std::vector<std::string> ReviewFilesFromArguments(int argc, const char* const* argv);
    // The ports of "--fleet [PORT...]": the arguments after it up to the next option ("--..."),
    // empty for "--fleet" alone (every port where a module answers); nullopt without "--fleet".
    static std::optional<std::vector<std::string>> FleetPortsFromArguments(int argc, const char* const* argv);

private:
    // The UI language (string table) and the captions' (Captions="ENG"), before any window.
    void ChooseUiLanguage();
    // The review window of path alone, until the last window closes.
    void RunReview(const std::string& path);
    // The review of several recordings on one timeline alone, until it closes.
    void RunMultiReview(const std::vector<std::string>& paths);
    // The fleet window alone on ports (none: every port where a module answers), until it closes.
    void RunFleet(std::vector<std::string> ports);

    int& m_argc;
    char** m_argv;
    std::unique_ptr<QApplication> m_application;
    std::wstring m_preferredLanguages;
    int m_exitCode = 0;
};
