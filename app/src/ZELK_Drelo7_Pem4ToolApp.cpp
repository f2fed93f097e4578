#include "app/ZELK_Drelo7_Pem4ToolApp.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <iostream>
#include <ostream>

#include "app/FleetDlg.h"
#include "app/MultiReviewDlg.h"
#include "app/PreferredLanguages.h"
#include "app/ReviewDlg.h"
#include "app/TerminationSignals.h"
#include "app/ZELK_Drelo7_Pem4ToolDlg.h"
#include "config/AppConfig.h"
#include "config/UiLanguage.h"
#include "common/SerialPorts.h"
#include "fleet/FleetPorts.h"
#include "imaging/GdiplusHelpers.h"
#include "params/RadarParam.h"
#include "resources/Captions.h"

namespace {

struct StartupDeleter {
    void operator()(GpStartup* startup) const { Gdiplus_DeInit(startup); }
};

// Closes the main window as its close box does. Message boxes open above it are dismissed first:
// their own modal runs have to end before the main window's can. The count only guards against a
// modal window that refuses to go; boxes never stack that deep.
void CloseOnTerminationRequest(QDialog& mainWindow) {
    for (int i = 0; i < 16; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == &mainWindow) {
            break;
        }
        if (auto* box = qobject_cast<QDialog*>(modal)) {
            box->done(QDialog::Rejected);
        } else {
            modal->close();
        }
    }
    mainWindow.close();
}

// The loop of a window shown alone (deleted when closed) until it closes; Ctrl+C and SIGTERM close
// it as its close box does. Windows closed in the last turn are deleted before it returns.
void RunUntilWindowsClose() {
    {
        CTerminationSignals termination;
        QObject::connect(&termination, &CTerminationSignals::Requested, [] {
            QApplication::closeAllWindows();
            QCoreApplication::exit(0);
        });
        QApplication::exec();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

std::optional<int> CZELK_Drelo7_Pem4ToolApp::AnswerInformationRequest(int argc, const char* const* argv,
                                                                      std::ostream& out) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--review") {
            ++i; // its file name is not an option, whatever it reads
        } else if (argument == "--fleet") {
            // Its ports run up to the next option.
            while (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) {
                ++i;
            }
        } else if (argument == "--version") {
            out << kMainWindowClassName << " " << ZELK_TOOL_VERSION << "\n";
            return 0;
        } else if (argument == "--help" || argument == "-h") {
            out << "Usage: " << kMainWindowClassName << " [--review FILE]\n"
                << "       " << kMainWindowClassName << " --review FILE FILE...\n"
                << "       " << kMainWindowClassName << " --fleet [PORT...]\n"
                << "The ZELK Drelo7 Pem4 radar tool: watch and record the module on a serial port, tune\n"
                << "its detection parameters, look back at recordings.\n\n"
                << "  --review FILE  show the review window of a recording (a .dat file) instead of the\n"
                << "                 main window; exit status 2 when it cannot be read\n"
                << "  --review FILE FILE...\n"
                << "                 several recordings on one timeline, aligned on the wall clock\n"
                << "  --fleet [PORT...]\n"
                << "                 show the fleet window of several modules side by side instead of the\n"
                << "                 main window; without PORT, every port where a module answers\n"
                << "  --help         print this text and end\n"
                << "  --version      print the version and end\n\n"
                << "Settings go to appConfig.xml, session logs and recordings to Log/, beside the program\n"
                << "or in the user's own folders (~/.config, ~/.local/share). The command line\n"
                << "companion is zelk-radar.\n";
            return 0;
        }
    }
    return std::nullopt;
}

CZELK_Drelo7_Pem4ToolApp::CZELK_Drelo7_Pem4ToolApp(int& argc, char** argv) : m_argc(argc), m_argv(argv) {}

CZELK_Drelo7_Pem4ToolApp::~CZELK_Drelo7_Pem4ToolApp() = default;

bool CZELK_Drelo7_Pem4ToolApp::InitInstance() {
    // appConfig.xml beside the program, with its "AppConfig" element.
    LoadAppConfigDocument(AppConfigDocument());
    // The toolkit.
    if (!QCoreApplication::instance()) {
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
    }
    // The UI language, before any window or text is loaded.
    ChooseUiLanguage();
    // The window class: application and desktop-file name, hence the X11 WM_CLASS.
    QCoreApplication::setApplicationName(QString::fromLatin1(kMainWindowClassName));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kMainWindowClassName));
    // Imaging for the whole life of the main window.
    std::unique_ptr<GpStartup, StartupDeleter> imaging(Gdiplus_Init());
    if (const std::vector<std::string> reviews = ReviewFilesFromArguments(m_argc, m_argv); reviews.size() > 1) {
        RunMultiReview(reviews);
        return false;
    }
    if (const auto review = ReviewFileFromArguments(m_argc, m_argv)) {
        RunReview(*review);
        return false;
    }
    if (auto fleet = FleetPortsFromArguments(m_argc, m_argv)) {
        RunFleet(std::move(*fleet));
        return false;
    }
    {
        // The main window, run modally and destroyed before imaging stops.
        CZELK_Drelo7_Pem4ToolDlg dialog;
        CTerminationSignals termination;
        QObject::connect(&termination, &CTerminationSignals::Requested, &dialog,
                         [&dialog] { CloseOnTerminationRequest(dialog); });
        QObject::connect(&termination, &CTerminationSignals::SessionEnding, &dialog,
                         [&dialog] { dialog.FinishCloseNow(); });
        dialog.DoModal();
    }
    imaging.reset();
    return false;
}

std::optional<std::string> CZELK_Drelo7_Pem4ToolApp::ReviewFileFromArguments(int argc,
                                                                             const char* const* argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--review" && argv[i + 1][0] != '\0') {
            return std::string(argv[i + 1]);
        }
    }
    return std::nullopt;
}

std::vector<std::string> CZELK_Drelo7_Pem4ToolApp::ReviewFilesFromArguments(int argc, const char* const* argv) {
    std::vector<std::string> files;
    if (const auto first = ReviewFileFromArguments(argc, argv)) {
        files.push_back(*first);
        int i = 1;
        while (i < argc && std::string(argv[i]) != "--review") {
            ++i;
        }
        for (i += 2; i < argc && std::string(argv[i]).rfind("--", 0) != 0; ++i) {
            if (argv[i][0] != '\0') {
                files.emplace_back(argv[i]);
            }
        }
    }
    return files;
}

void CZELK_Drelo7_Pem4ToolApp::RunMultiReview(const std::vector<std::string>& paths) {
    RadarParam param;
    SetDefaultRadarParam(param);
    std::int32_t baudRate = 0;
    LoadConfig(AppConfigDocument(), baudRate, param);
    std::string error;
    CMultiReviewDlg* window = CMultiReviewDlg::Open(paths, param.ReportTimeMS, nullptr, error);
    if (window == nullptr) {
        std::cerr << kMainWindowClassName << ": " << error << std::endl;
        m_exitCode = 2;
        return;
    }
    window->show();
    RunUntilWindowsClose();
}

std::optional<std::vector<std::string>> CZELK_Drelo7_Pem4ToolApp::FleetPortsFromArguments(int argc,
                                                                                      const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--review") {
            ++i;
        } else if (argument == "--fleet") {
            std::vector<std::string> ports;
            while (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) {
                if (argv[++i][0] != '\0') {
                    ports.emplace_back(argv[i]);
                }
            }
            return ports;
        }
    }
    return std::nullopt;
}

void CZELK_Drelo7_Pem4ToolApp::RunFleet(std::vector<std::string> ports) {
    // The rate and report period last used; the fleet's ports go to a file of their own.
    RadarParam param;
    SetDefaultRadarParam(param);
    std::int32_t baudRate = kDefaultBaudRate;
    LoadConfig(AppConfigDocument(), baudRate, param);
    const std::string portsFile = FleetPortsPathBeside(GetAppConfigPath());
    // A port named here keeps the rate of its own the ports file gave it; a port found answers at
    // the rate it was found at (its own when that is not BaudRate's).
    const FleetPortsFile kept = ReadFleetPorts(portsFile);
    std::vector<FleetPort> fleet;
    const bool found = ports.empty();
    if (found) {
        for (FleetPort port : FindModulePorts(EnumSerialPortPaths())) {
            if (port.baudRate == baudRate) {
                port.baudRate = 0;
            }
            fleet.push_back(std::move(port));
        }
    } else {
        for (const std::string& port : ports) {
            fleet.push_back({port, KeptBaudRate(kept.ports, port)});
        }
    }
    auto* window = new CFleetDlg(FleetSettingsOf(baudRate, param.ReportTimeMS), portsFile);
    for (const FleetPort& port : fleet) {
        window->AddPort(port.path, port.baudRate);
    }
    if (found && fleet.empty()) {
        std::cerr << kMainWindowClassName << ": no module answers on any port" << std::endl;
    }
    window->show();
    RunUntilWindowsClose();
}

void CZELK_Drelo7_Pem4ToolApp::RunReview(const std::string& path) {
    // The report period last used times the frames when no session log does; nothing is saved.
    RadarParam param;
    SetDefaultRadarParam(param);
    std::int32_t baudRate = 0;
    LoadConfig(AppConfigDocument(), baudRate, param);
    // The window shows once the file is read; until then the loop runs with no window (or only
    // the progress window), so it ends when the opening fails or is given up, not on its own.
    const bool quitOnLastWindow = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    bool failed = false;
    bool shown = false;
    CReviewOpening* opening = CReviewDlg::OpenAndShow(QString::fromStdString(path), param.ReportTimeMS, nullptr);
    QObject::connect(opening, &CReviewOpening::Failed, [&failed](const QString& error) {
        failed = true;
        std::cerr << kMainWindowClassName << ": " << error.toStdString() << std::endl;
    });
    QObject::connect(opening, &CReviewOpening::Finished, [&shown, quitOnLastWindow](CReviewDlg* dialog) {
        shown = dialog != nullptr;
        QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
        if (!shown) {
            QCoreApplication::exit(0);
        }
    });
    {
        // Ctrl+C and SIGTERM close every window as their close boxes do (an error box first).
        CTerminationSignals termination;
        QObject::connect(&termination, &CTerminationSignals::Requested, [] {
            for (int i = 0; i < 16; ++i) {
                QWidget* modal = QApplication::activeModalWidget();
                if (modal == nullptr) {
                    break;
                }
                modal->close();
            }
            QApplication::closeAllWindows();
            QCoreApplication::exit(0);
        });
        QApplication::exec();
    }
    m_exitCode = failed ? 2 : 0;
    // Windows closed in the last turn of the loop are deleted now, while imaging still runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void CZELK_Drelo7_Pem4ToolApp::ChooseUiLanguage() {
    const std::uint16_t id = ChooseUiLanguageId(AppConfigDocument());
    m_preferredLanguages = FormatLanguageId(id);
    m_preferredLanguages.push_back(L'\0'); // a list of one language, ended by an empty entry
    m_preferredLanguages.push_back(L'\0');
    SetProcessPreferredUiLanguages(m_preferredLanguages.c_str());
    SetEnglishCaptions(ChooseEnglishCaptions(AppConfigDocument()));
}
