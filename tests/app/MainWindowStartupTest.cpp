// Start-up as the program runs it: appConfig.xml present or not, the UI language it asks for, the
// main window's initial state, and what start-up and the close leave in the program folder.
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <csignal>
#include <filesystem>

#include "MainWindowFixture.h"
#include "session/SessionFiles.h"
#include "app/ZELK_Drelo7_Pem4ToolApp.h"
#include "chart/WaveWnd.h"
#include "common/DbgOutput.h"
#include "config/AppConfig.h"
#include "controls/ColorStatic.h"
#include "controls/DialogBuilder.h"
#include "resources/StringTable.h"

using namespace app_test;

namespace {

// What the running main window showed, read from inside its modal run.
struct SeenAtStartup {
    QString caption;
    QString connect, start, firmware, baud, distance;
    bool startEnabled = true, paramEnabled = true;
    bool motionChecked = true, motionlessChecked = true;
    bool indicatorShowsNobody = false;
    int historyLength = 0;
    QString className;
};

struct StartupCase {
    const char* name;
    const char* language; // "Language" of the file; null: no such attribute
    std::optional<std::string> config;
    std::wstring languages;   // the preferred-language list start-up passes on
    const wchar_t* startText; // string 50010 of the chosen table
};

class StartupTest : public MainWindowTest, public ::testing::WithParamInterface<StartupCase> {
protected:
    std::optional<std::string> InitialConfig() const override { return GetParam().config; }
    bool LoadsConfigInSetUp() const override { return false; }

    // Runs the whole program: start-up, the modal main window (inspected and closed from inside
    // its run), teardown.
    SeenAtStartup RunProgram(CZELK_Drelo7_Pem4ToolApp& app) {
        SeenAtStartup seen;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<CZELK_Drelo7_Pem4ToolDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            seen.caption = dlg->windowTitle();
            seen.connect = qobject_cast<QPushButton*>(ControlById(dlg, IDC_CONNECT))->text();
            seen.start = qobject_cast<QPushButton*>(ControlById(dlg, IDC_START_STOP))->text();
            seen.startEnabled = ControlById(dlg, IDC_START_STOP)->isEnabled();
            seen.paramEnabled = ControlById(dlg, IDC_PARAM_CONFIG)->isEnabled();
            seen.firmware = qobject_cast<QLabel*>(ControlById(dlg, IDC_FIRMWARE))->text();
            seen.baud = qobject_cast<QLineEdit*>(ControlById(dlg, IDC_BAUD_RATE))->text();
            seen.distance = QString::fromStdWString(dlg->GetDistanceLabel()->GetWindowText());
            seen.motionChecked = qobject_cast<QRadioButton*>(ControlById(dlg, IDC_MOTION))->isChecked();
            seen.motionlessChecked =
                qobject_cast<QRadioButton*>(ControlById(dlg, IDC_MOTIONLESS))->isChecked();
            seen.indicatorShowsNobody = dlg->GetIndicator()->GetImage() != nullptr;
            seen.historyLength = dlg->GetHistoryLength();
            seen.className = QCoreApplication::applicationName();
            dlg->close();
        });
        EXPECT_FALSE(app.InitInstance());
        return seen;
    }
};

TEST_P(StartupTest, RunsTheMainWindowInTheConfiguredLanguage) {
    int argc = 1;
    char name[] = "ZELK_Drelo7_Pem4Tool";
    char* argv[] = {name, nullptr};
    CZELK_Drelo7_Pem4ToolApp app(argc, argv);
    const SeenAtStartup seen = RunProgram(app);

    EXPECT_EQ(app.GetPreferredLanguages(), GetParam().languages);
    EXPECT_STREQ(LoadStringW(IDS_START), GetParam().startText);
    EXPECT_EQ(seen.className, "ZELK_Drelo7_Pem4Tool");
    EXPECT_EQ(seen.caption, "ZELK_Drelo7_Pem4Tool(v" ZELK_PROJECT_VERSION ")");
    // The template's texts stay Chinese in every language until the buttons are first used.
    EXPECT_EQ(seen.connect, "连接设备");
    EXPECT_EQ(seen.start, "开始");
    EXPECT_EQ(seen.firmware, "固件版本:Unknown");
    EXPECT_EQ(seen.baud, "256000");
    EXPECT_EQ(seen.distance, "0");
    EXPECT_FALSE(seen.startEnabled);
    EXPECT_FALSE(seen.paramEnabled);
    EXPECT_FALSE(seen.motionChecked);
    EXPECT_FALSE(seen.motionlessChecked);
    EXPECT_TRUE(seen.indicatorShowsNobody);
    EXPECT_EQ(seen.historyLength, 300);

    // The file holds "AppConfig" with everything the close saved; "Language" stays as it was.
    const std::string saved = ReadText(folder.Path("appConfig.xml"));
    EXPECT_NE(saved.find("<AppConfig"), std::string::npos);
    EXPECT_NE(saved.find("\tBaudRate=\"256000\"\n"), std::string::npos);
    EXPECT_NE(saved.find("\tReportTimeMS=\"50\" />"), std::string::npos);
    if (GetParam().language) {
        EXPECT_NE(saved.find(std::string("\tLanguage=\"") + GetParam().language + "\"\n"), std::string::npos);
    } else {
        EXPECT_EQ(saved.find("Language"), std::string::npos);
    }
    // One session log, closed and empty (no run).
    const auto logs = LogFiles(folder, ".log");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("/Log/Drelo7Pem4TOOL_"), std::string::npos);
}

std::string ConfigWithLanguage(const char* value) {
    return std::string("<?xml version=\"1.0\"?>\n<AppConfig\n\tLanguage=\"") + value + "\" />\n";
}

INSTANTIATE_TEST_SUITE_P(
    Languages, StartupTest,
    ::testing::Values(
        StartupCase{"NoConfigFile", nullptr, std::nullopt, std::wstring(L"1004\0\0", 6), L"开始"},
        StartupCase{"ENG", "ENG", ConfigWithLanguage("ENG"), std::wstring(L"0409\0\0", 6), L"Start"},
        StartupCase{"LowerCaseEng", "eng", ConfigWithLanguage("eng"), std::wstring(L"0409\0\0", 6), L"Start"},
        StartupCase{"FRA", "FRA", ConfigWithLanguage("FRA"), std::wstring(L"1004\0\0", 6), L"开始"},
        StartupCase{"CHT", "CHT", ConfigWithLanguage("CHT"), std::wstring(L"0404\0\0", 6), L"开始"},
        StartupCase{"NoLanguageAttribute", nullptr, std::string("<AppConfig BaudRate=\"256000\"/>"),
                    std::wstring(L"1004\0\0", 6), L"开始"}),
    [](const auto& info) { return std::string(info.param.name); });

// SIGTERM while the program runs: the main window closes as with its close box, also when a
// message box is open above it, so the close saves appConfig.xml and closes the session log.
struct TerminationCase {
    const char* name;
    bool messageBoxOpen;
};

class TerminationTest : public MainWindowTest, public ::testing::WithParamInterface<TerminationCase> {
protected:
    bool LoadsConfigInSetUp() const override { return false; }
};

TEST_P(TerminationTest, SigtermClosesTheMainWindowAsTheCloseBoxDoes) {
    int argc = 1;
    char name[] = "ZELK_Drelo7_Pem4Tool";
    char* argv[] = {name, nullptr};
    CZELK_Drelo7_Pem4ToolApp app(argc, argv);
    bool boxWasOpen = false;
    bool timedOut = false;
    // Ends a run the signal failed to end, so the test fails instead of hanging.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        while (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            modal->done(QDialog::Rejected);
            QApplication::processEvents();
        }
    });
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CZELK_Drelo7_Pem4ToolDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        watchdog.start(10000);
        if (!GetParam().messageBoxOpen) {
            std::raise(SIGTERM);
            return;
        }
        QMessageBox box(QMessageBox::Information, QStringLiteral("box"), QStringLiteral("open"),
                        QMessageBox::Ok, dlg);
        QTimer::singleShot(0, [&] {
            boxWasOpen = QApplication::activeModalWidget() == &box;
            std::raise(SIGTERM);
        });
        box.exec();
    });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_FALSE(timedOut) << "the main window was still open 10 s after SIGTERM";
    if (GetParam().messageBoxOpen) {
        EXPECT_TRUE(boxWasOpen);
    }
    const std::string saved = ReadText(folder.Path("appConfig.xml"));
    EXPECT_NE(saved.find("\tBaudRate=\"256000\"\n"), std::string::npos) << saved;
    ASSERT_EQ(LogFiles(folder, ".log").size(), 1u);
    // The log was closed: another writer may lock it now.
    std::FILE* after = OpenExclusiveWriteFile(LogFiles(folder, ".log")[0]);
    EXPECT_NE(after, nullptr);
    if (after) {
        std::fclose(after);
    }
}

INSTANTIATE_TEST_SUITE_P(Program, TerminationTest,
                         ::testing::Values(TerminationCase{"MainWindowOnly", false},
                                           TerminationCase{"MessageBoxOpen", true}),
                         [](const auto& info) { return std::string(info.param.name); });

class ConfiguredStartTest : public MainWindowTest {
protected:
    std::optional<std::string> InitialConfig() const override {
        return "<?xml version=\"1.0\"?>\n<AppConfig\n\tBaudRate=\"115200\"\n\tReportTimeMS=\"100\"\n"
               "\tnOffTime=\"7\" />\n";
    }
};

TEST_F(ConfiguredStartTest, ShowsTheStoredBaudRateAndSizesTheHistoryByThePeriod) {
    OpenWindow();
    EXPECT_EQ(Text(IDC_BAUD_RATE), "115200");
    EXPECT_EQ(window->GetRadarParam().nOffTime, 7);
    EXPECT_EQ(window->GetRadarParam().nMotionRangeMax, 717); // default where the file is silent
    EXPECT_EQ(window->GetHistoryLength(), 150);
    EXPECT_EQ(window->GetChart()->GetWindowLength(), 150);
}

class UnusablePeriodTest : public MainWindowTest {
protected:
    std::optional<std::string> InitialConfig() const override {
        return "<AppConfig ReportTimeMS=\"0\" BaudRate=\"fast\"/>";
    }
};

TEST_F(UnusablePeriodTest, AStoredPeriodTheChartCannotUseLeavesItAtFiftyMilliseconds) {
    OpenWindow();
    EXPECT_EQ(window->GetRadarParam().ReportTimeMS, 50);
    EXPECT_EQ(window->GetHistoryLength(), 300);
    EXPECT_EQ(Text(IDC_BAUD_RATE), "256000");
}

TEST_F(MainWindowTest, TheSessionLogIsLockedAgainstOtherWriters) {
    OpenWindow();
    const std::string log = window->GetLogFilePath();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.find("/Log/Drelo7Pem4TOOL_"), std::string::npos);
    EXPECT_EQ(log.substr(log.size() - 4), ".log");
    DbgOutputA(2, "State=%d, M_D=%03d\r\n", 1, 42);
    EXPECT_EQ(OpenExclusiveWriteFile(log), nullptr);
    // The line is on disk at once, and the refused writer truncated nothing.
    const auto messages = ReportLogMessages(log);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "State=1, M_D=042\r");
    CloseWindow();
    std::FILE* after = OpenExclusiveWriteFile(log);
    EXPECT_NE(after, nullptr);
    std::fclose(after);
}

TEST_F(MainWindowTest, EnterAndEscapeDoNothingButTheCloseBoxCloses) {
    OpenWindow();
    // The keys go to whatever has the focus: the window itself, a button, the baud-rate edit.
    const int focusIds[] = {0, IDC_CONNECT, IDC_REFRESH, IDC_BAUD_RATE};
    for (const int id : focusIds) {
        QWidget* target = id == 0 ? static_cast<QWidget*>(window.get()) : Control(id);
        ASSERT_NE(target, nullptr) << id;
        target->setFocus();
        for (const int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            SCOPED_TRACE(testing::Message() << "focus on " << id << ", key " << key);
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
            QApplication::processEvents();
            EXPECT_TRUE(window->isVisible());
            EXPECT_TRUE(window->IsLogFileOpen());
            // No button was pressed: the connect button still offers to connect.
            EXPECT_EQ(Text(IDC_CONNECT), "连接设备");
        }
    }
    EXPECT_TRUE(boxes->Records().empty());
    CloseWindow();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->IsLogFileOpen());
    EXPECT_EQ(window->result(), QDialog::Rejected);
}

TEST_F(MainWindowTest, MissingPicturesLeaveTheIndicatorOnItsBackground) {
    std::filesystem::remove_all(folder.Path("Image"));
    OpenWindow();
    EXPECT_EQ(window->GetPresenceImage(0), nullptr);
    EXPECT_EQ(window->GetIndicator()->GetImage(), nullptr);
}

} // namespace
