/*
 * Gives each main-window test its own temporary program folder, points the process-wide path and
 * serial-port settings at it, and drives the window against in-process simulators. SetUp prepares
 * the folder and configuration; a test then calls StartSimulator and OpenWindow before Connect,
 * StartRun and the drain helpers, which use sim and window without null checks. Waiting is done by
 * WaitUntil, which keeps Qt events flowing while it polls. The ASSERT macros return only from the
 * helper they stand in, so a caller continues unless it checks HasFatalFailure.
 */
#include "MainWindowFixture.h"

#include "controls/FittedText.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "common/Files.h"
#include "common/SerialPorts.h"
#include "config/AppConfig.h"
#include "controls/DialogBuilder.h"
#include "resources/Captions.h"
#include "resources/StringTable.h"

namespace fs = std::filesystem;

namespace app_test {

TempProgramFolder::TempProgramFolder() {
    std::string pattern = (fs::temp_directory_path() / "zelk-app-XXXXXX").string();
    // mkdtemp replaces the X characters in place, hence the writable buffer from data().
    m_root = ::mkdtemp(pattern.data());
    for (const char* sub : {"Image", "sys", "dev", "ports"}) {
        fs::create_directory(Path(sub));
    }
    ::chmod(PortFolder().c_str(), 0700);
    for (const char* picture : {"HumanNobody.png", "HumanMotion.png", "HumanMotionLess.png"}) {
        fs::copy_file(fs::path(ZELK_IMAGE_SOURCE_DIR) / picture, Path("Image") + "/" + picture);
    }
}

TempProgramFolder::~TempProgramFolder() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing; an exception leaving a destructor
    // would end the test process.
    fs::remove_all(m_root, ignored);
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> ReportLogMessages(const std::string& path) {
    std::vector<std::string> messages = log_text::LogMessages(ReadText(path));
    const char* const opening[] = {"Settings: ", "Session logs and recordings: "};
    for (std::size_t i = 0; i < std::size(opening); ++i) {
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. The size test
        // comes first, so a short log fails the check without an out-of-range read.
        EXPECT_TRUE(i < messages.size() && messages[i].rfind(opening[i], 0) == 0)
            << "line " << i + 1 << " of " << path << " does not start with " << opening[i];
    }
    // The count is clamped to what exists: a log with one message loses just that one, and an
    // empty log stays empty.
    messages.erase(messages.begin(),
                   messages.begin() + std::min<std::size_t>(messages.size(), std::size(opening)));
    return messages;
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> LogFiles(const TempProgramFolder& folder, const std::string& extension) {
    std::vector<std::string> files;
    std::error_code ignored;
    // With the error_code argument, a missing Log folder gives an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(folder.Path("Log"), ignored)) {
        // extension() includes the leading dot, so callers pass it too, as in ".txt".
        if (entry.path().extension() == extension) {
            files.push_back(entry.path().string());
        }
    }
    // Directory order is unspecified; sorting gives tests a stable order.
    std::sort(files.begin(), files.end());
    return files;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        // The deadline is looked at only after done() has failed, so a condition that already
        // holds succeeds even with a timeout of 0.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void MainWindowTest::SetUp() {
    SetProgramPathOverrideA(folder.Root().c_str());
    SetSerialPortRoots(folder.Path("sys"), folder.Path("dev"), folder.PortFolder());
    if (const auto config = InitialConfig()) {
        // The file has to be there before the configuration is loaded below.
        WriteText(folder.Path("appConfig.xml"), *config);
    }
    SetUiLanguageId(kLangIdChineseSimplified);
    SetEnglishCaptions(false);
    AppConfigDocument().Load(nullptr, 0);
    if (LoadsConfigInSetUp()) {
        LoadAppConfigDocument(AppConfigDocument());
    }
    boxes = std::make_unique<CMessageBoxRecorder>();
}

void MainWindowTest::TearDown() {
    // The window goes first, while the simulators and the message box recorder still exist.
    window.reset();
    m_sim.reset();
    m_earlierSims.clear();
    boxes.reset();
    SetSerialPortRoots("", "", "");
    SetProgramPathOverrideA(nullptr);
}

void MainWindowTest::StartSimulator(zelk::sim::SimulatorConfig config) {
    if (config.folder.empty()) {
        config.folder = folder.PortFolder();
    }
    if (m_sim) {
        // Moving the unique_ptr does not move the simulator itself, so pointers a test took from
        // sim earlier stay valid.
        m_earlierSims.push_back(std::move(m_sim));
    }
    m_sim = std::make_unique<zelk::sim::RadarSimulator>(config);
    std::string error;
    // On failure sim keeps its previous value, because the assignment below is skipped.
    ASSERT_TRUE(m_sim->Start(&error)) << error;
    sim = m_sim.get();
}

CZELK_Drelo7_Pem4ToolDlg& MainWindowTest::OpenWindow() {
    window = std::make_unique<CZELK_Drelo7_Pem4ToolDlg>();
    window->Create();
    window->show();
    QCoreApplication::processEvents();
    return *window;
}

void MainWindowTest::CloseWindow() {
    window->close();
    QCoreApplication::processEvents();
}

QWidget* MainWindowTest::Control(int id) const {
    return ControlById(window.get(), id);
}

QPushButton* MainWindowTest::Button(int id) const {
    return qobject_cast<QPushButton*>(Control(id));
}

QString MainWindowTest::Text(int id) const {
    QWidget* control = Control(id);
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        return button->text();
    }
    if (auto* label = qobject_cast<QLabel*>(control)) {
        // The whole text, also where the label shows it cut for want of room.
        const QString whole = FittedTextOf(label);
        return whole.isEmpty() ? label->text() : whole;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        return edit->text();
    }
    // Reached for an unknown id as well as for other control types, since qobject_cast passes null
    // through.
    return {};
}

void MainWindowTest::Click(int id) {
    QPushButton* button = Button(id);
    ASSERT_NE(button, nullptr) << id;
    // click() runs the connected slots before it returns, and does nothing on a disabled button.
    button->click();
    QCoreApplication::processEvents();
    // A start's commands go out beside the window: the press is over once the line is free.
    ASSERT_TRUE(WaitUntil([this] { return !window || !window->IsLineBusy(); }, 10000))
        << "the line still busy 10 s after pressing " << id;
}

void MainWindowTest::TypeBaudRate(const QString& text) {
    qobject_cast<QLineEdit*>(Control(IDC_BAUD_RATE))->setText(text);
}

void MainWindowTest::Connect() {
    Click(IDC_REFRESH);
    Click(IDC_CONNECT);
    ASSERT_TRUE(window->GetLink().IsConnected());
}

void MainWindowTest::StartRun() {
    Click(IDC_START_STOP);
    ASSERT_TRUE(window->IsRunning());
}

void MainWindowTest::DrainAndStop() {
    DrainRecording();
    // Without this check, Stop would be pressed even after the drain had timed out.
    if (HasFatalFailure()) {
        return;
    }
    Click(IDC_START_STOP);
    ASSERT_FALSE(window->IsRunning());
}

void MainWindowTest::DrainRecording() {
    sim->SetReporting(false);
    // The recording catches up with what the simulator wrote (re-read each time: a frame that was
    // on its way when reporting stopped still goes out), and the display with the reports.
    std::size_t sent = 0;
    std::size_t recorded = 0;
    ASSERT_TRUE(WaitUntil([&] {
        sent = sim->SentReportBytes().size();
        recorded = ReadBytes(window->GetDataFilePath()).size();
        // The second reading catches a late frame: if sent and recorded are both 400 but the
        // simulator has since reached 420, the wait goes on.
        return recorded == sent && sim->SentReportBytes().size() == sent;
    })) << "waited for the recording: "
        << recorded << " of " << sent << " bytes";
    ASSERT_TRUE(WaitUntil([&] { return window->GetQueuedStateEvents() == 0; }))
        << "waited for the display: " << window->GetQueuedStateEvents() << " reports queued";
}

} // namespace app_test
