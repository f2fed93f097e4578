#include "explorer/WindowWorld.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/ChartContextMenu.h"
#include "app/FleetDlg.h"
#include "app/MainDlgRateSearch.h"
#include "app/ReviewDlg.h"
#include "review/RecordingIndex.h"
#include "app/TerminationSignals.h"
#include "app/TuningPanel.h"
#include "app/ZELK_Drelo7_Pem4ToolDlg.h"
#include "common/Files.h"
#include "common/SerialPorts.h"
#include "config/AppConfig.h"
#include "controls/DialogBuilder.h"
#include "controls/FittedText.h"
#include "controls/MessageBox.h"
#include "device/RadarProtocol.h"
#include "fleet/FleetPorts.h"
#include "params/ParamConfigDlg.h"
#include "resources/Captions.h"
#include "resources/StringTable.h"
#include "simulator/RadarSimulator.h"
#include "simulator/Scene.h"
#include "soak/SoakFigures.h"
#include "tuning/TruthMarks.h"

namespace zelk::explore {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kReportPeriodMs = 20;
constexpr int kDistinctFrames = 60000; // each frame different, as the link driver's modules send
// The fleet modules' frames: distances of a range of each module's own, above every distance the
// main window's modules send, in a cycle; so a frame tells whose it is and where it came.
constexpr int kFleetFrameBase = 60000;
constexpr int kFleetFrameCycle = 2000;
constexpr auto kShownStateLimit = 300ms;
constexpr int kHeartbeatMs = 20;
// The longest a rate search may take from its press: 7 rates of about 0.6 s, after the jobs
// posted before it (a parameter sequence against a module that does not answer: 2 s a command).
constexpr auto kRateSearchLimit = 30s;

std::string Utf8(const std::wstring& text) { return QString::fromStdWString(text).toStdString(); }
QString Text(int id) { return QString::fromWCharArray(LoadStringW(id)); }
QString Caption(int id) { return QString::fromWCharArray(LoadCaptionW(id)); }

// A file that cannot be opened reads as an empty one, without an error.
std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A throw-away program folder: Image/ for the window's pictures, Log/ it writes, the fake sysfs
// and /dev (empty: only the simulated modules are listed) and the folder they publish in.
class ProgramFolder {
public:
    ProgramFolder() {
        std::string pattern = (fs::temp_directory_path() / "zelk-explore-window-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a program folder");
        }
        m_root = pattern;
        for (const char* sub : {"Image", "sys", "dev", "ports"}) {
            fs::create_directory(m_root / sub);
        }
        ::chmod((m_root / "ports").c_str(), 0700);
        for (const char* picture : {"HumanNobody.png", "HumanMotion.png", "HumanMotionLess.png"}) {
            fs::copy_file(fs::path(ZELK_IMAGE_SOURCE_DIR) / picture, m_root / "Image" / picture);
        }
    }
    ~ProgramFolder() {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    const fs::path& Root() const { return m_root; }
    fs::path Log() const { return m_root / "Log"; }
    std::set<std::string> Files(const std::string& extension) const { return FilesIn(Log(), extension); }
    static std::set<std::string> FilesIn(const fs::path& folder, const std::string& extension) {
        std::set<std::string> files;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(folder, ignored)) {
            if (entry.path().extension() == extension) {
                files.insert(entry.path().string());
            }
        }
        return files;
    }

private:
    fs::path m_root;
};

// One simulated module: every power-on on the same published name.
struct WindowModule {
    int index = 0;
    std::string linkName;
    std::string publishedPath;
    std::string label; // "COM<n>", as the port list and every message name it
    std::vector<std::unique_ptr<zelk::sim::RadarSimulator>> powerOns;
    bool unplugged = false;
    std::set<std::uint16_t> faultedCommands;
    bool lineFaulty = false;
    int vanishes = 0;  // unplugs made by the explorer
    int lostTold = 0;  // "lost" messages the window showed for it
    // A command of this power-on was lost or cut short, or it ran at another rate, at some time:
    // what state the tool's commands left it in is not known.
    bool commandFaults = false;
    zelk::sim::RadarSimulator& Current() { return *powerOns.back(); }
};

// How long the calling thread has waited for a CPU, runnable but not run, since it began (the
// kernel's schedstat; -1 where it has none).
std::chrono::nanoseconds RunQueueWait() {
    const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::chrono::nanoseconds(-1);
    }
    char text[96] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    if (got <= 0 || std::sscanf(text, "%llu %llu", &running, &waiting) != 2) {
        return std::chrono::nanoseconds(-1);
    }
    return std::chrono::nanoseconds(waiting);
}

// The UI thread's pulse: a timer every 20 ms records the longest gap between two of its turns,
// and the step in which that gap ended (the step whose control or check held the thread). A gap
// counts what the thread did and waited for (the window's code, a lock, the line), not the time
// it stood ready while other processes had the CPUs: a loaded machine delays every thread alike,
// and no code of the window's can answer sooner then. Both are kept for the report.
class CHeartbeat {
public:
    CHeartbeat() {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Beat(); });
        m_timer.start(kHeartbeatMs);
        m_last = Clock::now();
        m_lastWait = RunQueueWait();
    }
    void SetStep(int step) { m_step = step; }
    void Beat() {
        const Clock::time_point now = Clock::now();
        const std::chrono::nanoseconds wait = RunQueueWait();
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_last);
        const auto waited = wait.count() >= 0 && m_lastWait.count() >= 0
                                ? std::chrono::duration_cast<std::chrono::milliseconds>(wait - m_lastWait)
                                : std::chrono::milliseconds(0);
        const auto own = std::max(gap - waited, std::chrono::milliseconds(0));
        if (!m_suspended && own > m_worst) {
            m_worst = own;
            m_worstGap = gap;
            m_worstStep = m_step;
        }
        if (!m_suspended && gap > m_worstWall) {
            m_worstWall = gap;
        }
        m_last = now;
        m_lastWait = wait;
        ++m_beats;
    }
    // The tool's start-up (until its window is drawn) is not an answer to the user: its gaps are
    // left out.
    void Suspend() { m_suspended = true; }
    void Resume() {
        m_last = Clock::now();
        m_suspended = false;
    }
    // Starts the next step's count (after the beat that ended any stall under way).
    void StartCount() {
        m_worst = {};
        m_worstGap = {};
        m_worstWall = {};
    }
    std::uint64_t Beats() const { return m_beats; }
    // The longest gap of the thread's own (without its wait for a CPU), that gap as the clock
    // saw it, and the longest gap as the clock saw it.
    std::chrono::milliseconds Worst() const { return m_worst; }
    std::chrono::milliseconds WorstGap() const { return m_worstGap; }
    std::chrono::milliseconds WorstWall() const { return m_worstWall; }
    int WorstStep() const { return m_worstStep; }

private:
    QTimer m_timer;
    Clock::time_point m_last;
    std::chrono::nanoseconds m_lastWait{-1};
    std::chrono::milliseconds m_worstGap{};
    std::chrono::milliseconds m_worstWall{};
    int m_step = 0;
    int m_worstStep = 0;
    bool m_suspended = false;
    std::uint64_t m_beats = 0;
    std::chrono::milliseconds m_worst{};
};

// Calls hidden when the watched window is hidden.
class CHideWatch final : public QObject {
public:
    explicit CHideWatch(std::function<void()> hidden) : m_hidden(std::move(hidden)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide) {
            m_hidden();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_hidden;
};

// Processes events until done() holds or timeout passed; returns done().
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    // The condition is tested before the deadline, so one that already holds returns true at once,
    // with no events processed.
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        // Timers, repaints and queued signals run here. A plain sleep would freeze the window
        // under test and count as a stall of the UI thread.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void Pass(std::chrono::milliseconds time) {
    // The condition never holds, so the full time passes with the window still answering.
    WaitUntil([] { return false; }, time);
}

// The state the controls show: the firmware label says it waits, the start button is usable or
// not, and its text says start or stop.
LinkState ShownState(CZELK_Drelo7_Pem4ToolDlg& window) {
    // Reads the widgets alone, not the link, so that CheckShownState compares two independent
    // sources.
    auto* firmware = qobject_cast<QLabel*>(ControlById(&window, IDC_FIRMWARE));
    auto* start = qobject_cast<QPushButton*>(ControlById(&window, IDC_START_STOP));
    if (firmware == nullptr || start == nullptr) {
        return LinkState::NotConnected;
    }
    const QString label = FittedTextOf(firmware).isEmpty() ? firmware->text() : FittedTextOf(firmware);
    // Tested before the button: the waiting text decides, whatever the button shows.
    if (label == Text(IDS_WAITING_FOR_DEVICE)) {
        return LinkState::WaitingForDevice;
    }
    if (!start->isEnabled()) {
        return LinkState::NotConnected;
    }
    // Reconnecting is not among the results, which is why the link's own state goes through
    // AsShown before the two are compared.
    return start->text() == Text(IDS_STOP) ? LinkState::Running : LinkState::Connected;
}

// The state a fleet tile's buttons show: Stop while running, Start unusable while the link waits
// for its port, Disconnect while it is open.
LinkState ShownState(CFleetTile& tile) {
    if (tile.StartButton()->text() == Caption(IDS_STOP)) {
        return LinkState::Running;
    }
    if (!tile.StartButton()->isEnabled()) {
        return LinkState::WaitingForDevice;
    }
    return tile.ConnectButton()->text() == Caption(IDS_DISCONNECT) ? LinkState::Connected : LinkState::NotConnected;
}

// The window draws a reconnection as the wait for the device.
LinkState AsShown(LinkState state) { return state == LinkState::Reconnecting ? LinkState::WaitingForDevice : state; }

class CWindowRun {
public:
    CWindowRun(const std::vector<Step>& steps, const WorldOptions& options, WindowInjection injection, int uiGapMs,
               int uiPaintGapMs)
        : m_steps(steps), m_options(options), m_injection(injection), m_uiGap(uiGapMs), m_uiPaintGap(uiPaintGapMs) {
        SetProgramPathOverrideA(m_folder.Root().c_str());
        SetSerialPortRoots((m_folder.Root() / "sys").string(), (m_folder.Root() / "dev").string(),
                           (m_folder.Root() / "ports").string());
        SetUiLanguageId(kLangIdChineseSimplified);
        for (int i = 0; i < options.modules; ++i) {
            auto module = std::make_unique<WindowModule>();
            module->index = i;
            module->linkName = "zelk-radar-window-" + std::to_string(::getpid()) + "-" + std::to_string(i);
            m_modules.push_back(std::move(module));
            PowerOn(*m_modules.back());
        }
        // The fleet's modules, kept in the fleet's ports file beside appConfig.xml for the fleet
        // window the chart menu opens.
        std::vector<FleetPort> kept;
        for (int i = 0; i < kFleetModules; ++i) {
            auto module = std::make_unique<WindowModule>();
            module->index = i;
            module->linkName = "zelk-radar-fleet-" + std::to_string(::getpid()) + "-" + std::to_string(i);
            m_fleetModules.push_back(std::move(module));
            PowerOn(*m_fleetModules.back(), true);
            kept.push_back({m_fleetModules.back()->publishedPath, 0});
        }
        std::string error;
        if (!SaveFleetPorts((m_folder.Root() / kFleetPortsFileName).string(), kept, error)) {
            throw std::runtime_error("the fleet's ports are not kept: " + error);
        }
        // The "lost" message up to the port's name.
        const std::wstring lost = FormatText(IDS_DEVICE_LOST, {L"\x01", L"\x02"});
        m_lostPrefix = Utf8(lost.substr(0, lost.find(L'\x01')));
    }

    ~CWindowRun() {
        CloseReviews();
        if (m_window) {
            m_window->close();
            QCoreApplication::processEvents();
        }
        m_termination.reset();
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (auto* modules : {&m_modules, &m_fleetModules}) {
            for (auto& module : *modules) {
                for (auto& sim : module->powerOns) {
                    sim->Stop();
                }
            }
        }
        SetSerialPortRoots("", "", "");
        SetProgramPathOverrideA(nullptr);
    }

    // Opens the tool, then makes, injects and checks step by step, stopping at the first failure.
    // Step numbers in the verdict count from 0, and the number after the last step stands for the
    // closing at the end.
    Verdict Run() {
        OpenTool();
        for (std::size_t i = 0; i < m_steps.size(); ++i) {
            m_step = int(i);
            m_heartbeat.SetStep(m_step);
            if (m_options.onStep) {
                m_options.onStep(int(i));
            }
            Make(m_steps[i]);
            // Comes between the step and its check, so the fault is present when that same step is
            // judged.
            Inject();
            Check();
            if (!m_failure.empty()) {
                // A stall carries the step the heartbeat recorded; other failures belong to the
                // step just made.
                return Fail(m_failureStep >= 0 ? m_failureStep : int(i));
            }
        }
        // The end: the tool closes as its close box closes it, and every file is checked.
        m_step = int(m_steps.size());
        m_heartbeat.SetStep(m_step);
        CloseTool("the tool closed at the end");
        // The window is gone by now, so this looks at the remaining messages and the heartbeat.
        Check();
        if (!m_failure.empty()) {
            return Fail(m_step);
        }
        return {};
    }

private:
    Verdict Fail(int step) {
        Verdict verdict;
        verdict.ok = false;
        verdict.step = step;
        verdict.invariant = m_invariant;
        verdict.detail = m_failure;
        return verdict;
    }
    void Broke(const char* invariant, const std::string& detail) {
        // Keeps the first failure, since later ones may be mere results of it. An empty m_failure
        // means that nothing broke, so a detail text must not be empty.
        if (m_failure.empty()) {
            m_invariant = invariant;
            m_failure = detail;
        }
    }
    void Log(const std::string& line) {
        if (m_options.log) {
            m_options.log(line);
        }
    }

    // ---- the modules

    void PowerOn(WindowModule& module, bool fleet = false) {
        zelk::sim::SimulatorConfig config;
        config.folder = (m_folder.Root() / "ports").string();
        config.linkName = module.linkName;
        config.periodMs = kReportPeriodMs;
        config.version = std::string(fleet ? "Drelo7-Pem4 fleet explorer " : "Drelo7-Pem4 window explorer ") +
                         std::to_string(module.index);
        auto sim = std::make_unique<zelk::sim::RadarSimulator>(config);
        std::vector<zelk::sim::ReportFrame> frames;
        const int count = fleet ? kFleetFrameCycle : kDistinctFrames;
        frames.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i) {
            frames.push_back({std::uint8_t(i % 3), std::uint16_t(fleet ? FleetFrameBase(module.index) + i : i)});
        }
        sim->UseFixedFrames(std::move(frames), false);
        std::string error;
        if (!sim->Start(&error)) {
            throw std::runtime_error("the simulated module does not start: " + error);
        }
        if (module.publishedPath.empty()) {
            module.publishedPath = sim->PublishedPath();
            module.label = "COM" + std::to_string(SerialPortNumberForPath(module.publishedPath));
        }
        module.powerOns.push_back(std::move(sim));
        module.unplugged = false;
        module.commandFaults = false;
        module.faultedCommands.clear();
        module.lineFaulty = false;
    }

    static int FleetFrameBase(int module) { return kFleetFrameBase + module * kFleetFrameCycle; }

    // ---- the tool's life

    void OpenTool() {
        m_heartbeat.Suspend();
        AppConfigDocument().Load(nullptr, 0);
        LoadAppConfigDocument(AppConfigDocument());
        m_window = std::make_unique<CZELK_Drelo7_Pem4ToolDlg>();
        m_window->Create();
        m_window->show();
        // Once the window is gone the user waits for nothing: what the tool does after that (the
        // stop command of its close, the settings save) is not an answer the heartbeat counts.
        m_window->installEventFilter(&m_hideWatch);
        // Drawn once: the first paint belongs to the start-up.
        WaitUntil([this] { return m_window->windowHandle() != nullptr && m_window->windowHandle()->isExposed(); },
                  5000ms);
        const std::uint64_t beats = m_heartbeat.Beats();
        WaitUntil([&] { return m_heartbeat.Beats() >= beats + 3; }, 5000ms);
        // SIGTERM closes the window as the tool's start-up wires it: boxes first, then the window.
        m_termination = std::make_unique<CTerminationSignals>();
        QObject::connect(m_termination.get(), &CTerminationSignals::Requested, m_window.get(), [this] {
            for (int i = 0; i < 16; ++i) {
                QWidget* modal = QApplication::activeModalWidget();
                if (modal == nullptr || modal == m_window.get()) {
                    break;
                }
                modal->close();
            }
            m_window->close();
        });
        m_recordingsBefore = m_folder.Files(".dat");
        m_heartbeat.Resume();
    }

    // Closes the tool (close box or SIGTERM, already asked for when the window is hidden) and
    // checks that the recordings and the session log of its life hold everything.
    void CloseTool(const std::string& how) {
        CloseTool(how, m_window->GetDataFilePath(), m_window->GetLink().State() == LinkState::Running);
    }
    // recording, wasRunning: the run as it was before the close was asked for.
    void CloseTool(const std::string& how, const std::string& recording, bool wasRunning) {
        const std::string log = m_window->GetLogFilePath();
        CloseReviews();
        if (m_window->isVisible()) {
            m_window->close();
            QCoreApplication::processEvents();
            // A close during a parameter sequence waits for the command under way.
            if (!WaitUntil([this] { return !m_window->isVisible(); }, 5000ms)) {
                Broke(kNoCrash, how + ": the window did not close within 5 s");
            }
        }
        if (wasRunning) {
            CheckRecordingHolds(recording, how);
        }
        m_termination.reset();
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CheckSessionHoldsEveryReport(log, how);
        CheckMarksWithinRecordings(how);
        // The fleet window went with the tool: each module's run ended, its files are complete.
        CheckFleetFiles(how);
    }

    void CloseReviews() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<CReviewDlg*>(widget) != nullptr && widget->isVisible()) {
                widget->close();
            }
        }
        // Lets what the closing windows queued run before the caller goes on.
        QCoreApplication::processEvents();
    }

    // ---- the controls

    QPushButton* Button(int id) { return qobject_cast<QPushButton*>(ControlById(m_window.get(), id)); }
    bool Usable(int id) {
        QPushButton* button = Button(id);
        return button != nullptr && button->isEnabled() && button->isVisible();
    }
    void Click(int id) {
        if (QPushButton* button = Button(id)) {
            button->click();
            QCoreApplication::processEvents();
            // What the press put on the line (a start's commands) goes on beside the window; the
            // user waits for it before the next step.
            if (!WaitUntil([this] { return !m_window->IsLineBusy(); }, 30000ms)) {
                Broke(kNoCrash, "the line was still busy 30 s after pressing " + std::to_string(id));
            }
        }
    }
    CParamConfigDlg* ParamWindow() { return m_window->GetParamDialog(); }
    bool ParamWindowOpen() { return ParamWindow() != nullptr && ParamWindow()->isVisible(); }

    // ---- the steps

    void Make(const Step& step) {
        const LinkState state = m_window->GetLink().State();
        Log(FormatStep(step) + " (the link " + LinkStateName(state) + ")");
        WindowModule* module = step.module < int(m_modules.size()) ? m_modules[std::size_t(step.module)].get() : nullptr;
        switch (step.kind) {
        case StepKind::Connect:
            if (state == LinkState::NotConnected && module != nullptr) {
                Click(IDC_REFRESH);
                auto* ports = qobject_cast<QComboBox*>(ControlById(m_window.get(), IDC_PORT_LIST));
                const int index = ports->findText(QString::fromStdString(module->publishedPath), Qt::MatchContains);
                if (index >= 0) {
                    ports->setCurrentIndex(index);
                }
                // The module the window is on: the one whose port is selected (another module's
                // when this one is unplugged and not listed).
                m_windowModule = -1;
                for (const auto& candidate : m_modules) {
                    if (ports->currentText().contains(QString::fromStdString(candidate->publishedPath))) {
                        m_windowModule = candidate->index;
                    }
                }
                qobject_cast<QLineEdit*>(ControlById(m_window.get(), IDC_BAUD_RATE))->setText("256000");
                Click(IDC_CONNECT);
            }
            break;
        case StepKind::Disconnect:
            if (m_window->RateSearch() != nullptr && m_window->RateSearch()->IsSearching()) {
                Log("disconnect: during a rate search");
            }
            if (state != LinkState::NotConnected) {
                if (state == LinkState::Running && Usable(IDC_START_STOP)) {
                    StopAndCheck();
                }
                if (Usable(IDC_CONNECT)) {
                    Click(IDC_CONNECT);
                }
            }
            break;
        case StepKind::Start:
            if (Usable(IDC_START_STOP) && Button(IDC_START_STOP)->text() == Text(IDS_START)) {
                Click(IDC_START_STOP);
            }
            break;
        case StepKind::Stop:
            if (Usable(IDC_START_STOP) && Button(IDC_START_STOP)->text() == Text(IDS_STOP)) {
                StopAndCheck();
            }
            break;
        case StepKind::Read:
        case StepKind::Write:
        case StepKind::Restore:
            ParamStep(step);
            break;
        case StepKind::OpenParams:
            if (Usable(IDC_PARAM_CONFIG)) {
                Click(IDC_PARAM_CONFIG);
            }
            break;
        case StepKind::CloseParams:
            if (ParamWindowOpen()) {
                ParamWindow()->close();
                QCoreApplication::processEvents();
            }
            break;
        case StepKind::Refresh:
            Click(IDC_REFRESH);
            break;
        case StepKind::Resize: {
            static constexpr int kSizes[][2] = {{520, 360}, {818, 545}, {1300, 860}, {1600, 420}};
            const auto& size = kSizes[std::size_t(std::clamp(step.value, 0, 3))];
            m_window->resize(size[0], size[1]);
            QCoreApplication::processEvents();
            break;
        }
        case StepKind::Review:
            ReviewStep();
            break;
        case StepKind::Restart:
            CloseTool("the tool closed");
            OpenTool();
            break;
        case StepKind::Terminate: {
            const std::string recording = m_window->GetDataFilePath();
            const bool wasRunning = state == LinkState::Running;
            ::kill(::getpid(), SIGTERM);
            if (!WaitUntil([this] { return !m_window->isVisible(); }, 5000ms)) {
                Broke(kNoCrash, "SIGTERM did not close the tool within 5 s");
                return;
            }
            CloseTool("SIGTERM", recording, wasRunning);
            OpenTool();
            break;
        }
        case StepKind::RateSearch:
            RateSearchStep();
            break;
        case StepKind::Mark:
            MarkStep(step.value);
            break;
        case StepKind::Wait:
            Pass(std::chrono::milliseconds(std::clamp(step.value, 0, 5000)));
            break;
        case StepKind::FleetStartAll:
        case StepKind::FleetStopAll:
        case StepKind::FleetMark:
        case StepKind::FleetTileStop:
            FleetStep(step);
            break;
        default:
            if (module != nullptr) {
                ModuleStep(*module, step);
            }
            break;
        }
    }

    // ---- the fleet window

    CFleetDlg* Fleet() { return m_window ? m_window->findChild<CFleetDlg*>() : nullptr; }

    // The fleet window as the chart menu opens it (with the kept ports), when it is not open.
    CFleetDlg* OpenFleet() {
        if (CFleetDlg* fleet = Fleet()) {
            return fleet;
        }
        auto* open = m_window->findChild<QAction*>(QStringLiteral("openFleet"));
        if (open == nullptr) {
            Broke(kNoCrash, "the chart menu has no entry for the fleet window");
            return nullptr;
        }
        open->trigger();
        m_fleetOpenedIn = m_step; // a window painted anew
        CFleetDlg* fleet = Fleet();
        if (fleet == nullptr || !WaitUntil([fleet] { return fleet->isVisible(); }, 5000ms) ||
            fleet->TileCount() != kFleetModules) {
            Broke(kNoCrash, "the fleet window did not open with its " + std::to_string(kFleetModules) + " kept ports");
            return nullptr;
        }
        Log("fleet: opened from the chart menu");
        return fleet;
    }

    void ClickNamed(QWidget& window, const char* name) {
        if (auto* button = window.findChild<QPushButton*>(QLatin1String(name))) {
            button->click();
            QCoreApplication::processEvents();
        }
    }

    // The fleet's presses: Start all opens the window first; the others press what an open
    // window offers.
    void FleetStep(const Step& step) {
        CFleetDlg* fleet = step.kind == StepKind::FleetStartAll ? OpenFleet() : Fleet();
        if (fleet == nullptr) {
            return;
        }
        switch (step.kind) {
        case StepKind::FleetStartAll:
            ClickNamed(*fleet, "fleetStartAll");
            Pass(std::chrono::milliseconds(std::clamp(step.value, 0, 5000)));
            break;
        case StepKind::FleetStopAll:
            ClickNamed(*fleet, "fleetStopAll");
            break;
        case StepKind::FleetMark:
            if (step.value == 2) {
                if (auto* distance = fleet->findChild<QSpinBox*>()) {
                    distance->setValue(200);
                }
            }
            ClickNamed(*fleet, step.value == 0 ? "fleetMarkEmpty" : step.value == 1 ? "fleetMarkPresent" : "fleetMarkDistance");
            Log("fleet mark: " + fleet->StatusText().toStdString());
            break;
        case StepKind::FleetTileStop:
            if (step.module < fleet->TileCount() &&
                fleet->Tile(step.module)->StartButton()->text() == Caption(IDS_STOP)) {
                fleet->Tile(step.module)->StartButton()->click();
                QCoreApplication::processEvents();
                Pass(std::chrono::milliseconds(std::clamp(step.value, 0, 5000)));
            }
            break;
        default:
            break;
        }
    }

    // The state of the fleet's module on port path (not connected without the fleet window).
    LinkState FleetLinkState(const WindowModule& module) {
        CFleetDlg* fleet = Fleet();
        if (fleet == nullptr) {
            return LinkState::NotConnected;
        }
        for (std::size_t i = 0; i < fleet->Fleet().Count(); ++i) {
            if (fleet->Fleet().At(i).Path() == module.publishedPath) {
                return fleet->Fleet().At(i).Session().Link().State();
            }
        }
        return LinkState::NotConnected;
    }

    fs::path FleetFolder(const WindowModule& module) const {
        return m_folder.Log() / "Fleet" / FleetFolderName(module.publishedPath);
    }

    // Each tile shows its module's state within 300 ms.
    void CheckFleetShownState() {
        CFleetDlg* fleet = Fleet();
        if (fleet == nullptr) {
            return;
        }
        for (int i = 0; i < fleet->TileCount() && m_failure.empty(); ++i) {
            CFleetTile& tile = *fleet->Tile(i);
            const auto link = [&] { return AsShown(tile.Module().Session().Link().State()); };
            if (ShownState(tile) == link() ||
                WaitUntil([&] { return ShownState(tile) == link(); },
                          std::chrono::duration_cast<std::chrono::milliseconds>(kShownStateLimit))) {
                continue;
            }
            Broke(kShownState, "the fleet's module on " + tile.Module().Path() + " is " + LinkStateName(link()) +
                                   ", its tile shows " + LinkStateName(ShownState(tile)) + " 300 ms later");
        }
    }

    // A fleet module whose run is over (its link not running) has a complete set of files: every
    // recording of its folder holds its own reports only, one unbroken stretch of its cycle; its
    // session logs hold a line for every report of them; every mark lies within its recording.
    void CheckFleetFiles(const std::string& when) {
        for (const auto& module : m_fleetModules) {
            const LinkState state = FleetLinkState(*module);
            if (state == LinkState::Running || state == LinkState::WaitingForDevice ||
                state == LinkState::Reconnecting || !m_failure.empty()) {
                continue;
            }
            const fs::path folder = FleetFolder(*module);
            std::uint64_t frames = 0;
            for (const std::string& file : ProgramFolder::FilesIn(folder, ".dat")) {
                const std::string name = fs::path(file).filename().string();
                CRecordingIndex index;
                std::string error;
                if (!index.Load(file, error)) {
                    continue; // a run that got no report has no frame to hold
                }
                const int base = FleetFrameBase(module->index);
                for (std::size_t i = 0; i < index.FrameCount(); ++i) {
                    const int distance = index.DistanceAt(i);
                    const int previous = i > 0 ? index.DistanceAt(i - 1) : distance - 1;
                    if (distance < base || distance >= base + kFleetFrameCycle) {
                        Broke(kOwnFrames, "after " + when + " " + name + " of the fleet's module " + module->linkName +
                                              " holds at frame " + std::to_string(i) + " a report of distance " +
                                              std::to_string(distance) + ", not one of its own");
                        return;
                    }
                    if ((distance - base) != (previous - base + 1) % kFleetFrameCycle) {
                        Broke(kOwnFrames, "after " + when + " " + name + " of the fleet's module " + module->linkName +
                                              " skips from distance " + std::to_string(previous) + " to " +
                                              std::to_string(distance) + " at frame " + std::to_string(i));
                        return;
                    }
                }
                frames += index.FrameCount();
                const MarksFileResult marks = ReadMarksFile(MarksPathFor(file));
                if (marks.status != MarksFileResult::Status::Read) {
                    continue;
                }
                for (const TruthMark& mark : marks.marks) {
                    if (mark.frame > index.FrameCount()) {
                        Broke(kMarksInRecording, "after " + when + " a mark for all at frame " +
                                                     std::to_string(mark.frame) + " lies beside " + name + " of " +
                                                     module->linkName + ", which holds " +
                                                     std::to_string(index.FrameCount()) + " reports");
                        return;
                    }
                }
            }
            std::uint64_t logged = 0;
            for (const std::string& file : ProgramFolder::FilesIn(folder, ".log")) {
                const std::vector<std::uint8_t> text = ReadBytes(file);
                logged += zelk::soak::CountLoggedReports(
                              std::string_view(reinterpret_cast<const char*>(text.data()), text.size()))
                              .Total();
            }
            if (logged != frames) {
                Broke(kNothingLost, "after " + when + " the session logs of the fleet's module " + module->linkName +
                                        " hold " + std::to_string(logged) + " reports, its recordings " +
                                        std::to_string(frames));
                return;
            }
        }
    }

    // A fleet module whose run is over is not left reporting or in command mode.
    void CheckFleetModulesLeftAlone() {
        for (const auto& module : m_fleetModules) {
            if (!m_failure.empty()) {
                return;
            }
            zelk::sim::RadarSimulator& sim = module->Current();
            const auto leftAlone = [&] {
                const LinkState state = FleetLinkState(*module);
                return state == LinkState::Running || (!sim.InCommandMode() && !sim.IsReporting());
            };
            if (leftAlone() || WaitUntil(leftAlone, 500ms)) {
                continue;
            }
            const std::string state = LinkStateName(FleetLinkState(*module));
            Broke(sim.InCommandMode() ? kCommandMode : kNotReporting,
                  "the fleet's module " + module->linkName + (sim.InCommandMode() ? " is in command mode" : " reports") +
                      " while its link is " + state);
        }
    }

    void ModuleStep(WindowModule& module, const Step& step) {
        zelk::sim::RadarSimulator& current = module.Current();
        switch (step.kind) {
        case StepKind::Vanish:
            if (!module.unplugged) {
                module.unplugged = true;
                ++module.vanishes;
                current.VanishPort();
            }
            break;
        case StepKind::Return:
            if (module.unplugged) {
                current.Stop();
                PowerOn(module);
            }
            break;
        case StepKind::Silent:
        case StepKind::Short:
            current.SetReplyFault(std::uint16_t(step.value), step.kind == StepKind::Silent ? zelk::sim::ReplyFault::Silent
                                                                                           : zelk::sim::ReplyFault::Short);
            module.faultedCommands.insert(std::uint16_t(step.value));
            module.lineFaulty = true;
            module.commandFaults = true;
            break;
        case StepKind::Heal:
            for (const std::uint16_t command : module.faultedCommands) {
                current.SetReplyFault(command, zelk::sim::ReplyFault::None);
            }
            current.SetLineFaults({});
            current.SetBaudRate(256000);
            module.faultedCommands.clear();
            module.lineFaulty = false;
            break;
        case StepKind::Noise:
        case StepKind::Split:
        case StepKind::Broken: {
            zelk::sim::LineFaults faults;
            faults.garbageBytes = step.kind == StepKind::Noise ? step.value : 0;
            faults.splitFrames = step.kind == StepKind::Split;
            faults.wrongTailEvery = step.kind == StepKind::Broken ? std::max(step.value, 3) : 0;
            current.SetLineFaults(faults);
            break;
        }
        case StepKind::Period:
            current.SetPeriodMs(std::clamp(step.value, 5, 400));
            break;
        case StepKind::Baud:
            current.SetBaudRate(step.value);
            module.lineFaulty = true;
            module.commandFaults = true;
            break;
        default:
            break;
        }
    }

    // The parameter window's buttons: the window is opened first where the user could open it; it
    // stays open across a loss, so its buttons may be pressed then too.
    void ParamStep(const Step& step) {
        if (!ParamWindowOpen()) {
            if (!Usable(IDC_PARAM_CONFIG)) {
                return;
            }
            Click(IDC_PARAM_CONFIG);
        }
        CParamConfigDlg* dialog = ParamWindow();
        const bool wasRunning = m_window->GetLink().State() == LinkState::Running;
        const std::string recording = m_window->GetDataFilePath();
        auto* box = qobject_cast<QLineEdit*>(ControlById(dialog, IDC_OFF_TIME));
        const QString kept = box != nullptr ? box->text() : QString();
        const bool invalid = step.kind == StepKind::Write && step.value != 0 && box != nullptr;
        if (invalid) {
            box->setText("2O"); // a box that holds no number
        }
        const int id = step.kind == StepKind::Read ? IDC_READ_PARAM : step.kind == StepKind::Write ? IDC_SET_PARAM : IDC_RESTORE_DEFAULT;
        if (auto* button = qobject_cast<QPushButton*>(ControlById(dialog, id))) {
            button->click();
            QCoreApplication::processEvents();
        }
        // The sequence runs beside the window; the user waits for its box (a module that does not
        // answer takes its time-outs: 2 s a command).
        if (!WaitUntil([dialog] { return !dialog->IsSequenceRunning(); }, 30000ms)) {
            Broke(kNoCrash, "the parameter window's " + std::string(StepKindName(step.kind)) + " did not end within 30 s");
            return;
        }
        if (invalid) {
            box->setText(kept);
        }
        // A sequence stops a run first: the run's recording holds what it received.
        if (wasRunning && m_window->GetLink().State() == LinkState::Connected) {
            CheckRecordingHolds(recording, "the parameter window's " + std::string(StepKindName(step.kind)));
        }
    }

    // The chart menu's "Find the module's rate": the menu shows its entries as the line hint stands
    // when it opens; where it offers the entry it is chosen, elsewhere the search is asked for as
    // the entry asks (the window refuses it but on a connected, idle line). The search goes on
    // while the next steps are made.
    void RateSearchStep() {
        CMainDlgRateSearch* search = m_window->RateSearch();
        if (search == nullptr || search->IsSearching()) {
            return;
        }
        if (auto* menu = m_window->findChild<CChartContextMenu*>()) {
            emit menu->Menu()->aboutToShow();
        }
        QAction* find = search->FindAction();
        const bool offered = find->isVisible() && find->isEnabled();
        if (offered) {
            find->trigger();
        } else {
            search->Start();
        }
        QCoreApplication::processEvents();
        if (search->IsSearching()) {
            m_searchSince = Clock::now();
            Log(std::string("rate search: ") + (offered ? "chosen in the menu" : "asked for (the menu did not offer it)"));
        }
    }

    // The tuning panel's mark actions (the main window's shortcuts and chart menu entries).
    void MarkStep(int value) {
        auto* panel = m_window->findChild<CTuningPanel*>();
        if (panel == nullptr) {
            return;
        }
        if (m_injection == WindowInjection::MarksCountTheSession) {
            // The fault: the mark counts the frames of every recording of the session.
            const std::string recording = m_window->GetDataFilePath();
            if (m_window->GetLink().State() == LinkState::Running && !recording.empty()) {
                std::string error;
                CTruthMarksFile(MarksPathFor(recording)).Append({m_window->GetRun().GetFrameCount(), Truth::Present, {}}, error);
                m_injected = true;
            }
            return;
        }
        QAction* action = value == 0   ? panel->MarkEmptyAction()
                          : value == 1 ? panel->MarkPresentAction()
                                       : panel->MarkDistanceAction();
        action->trigger();
        QCoreApplication::processEvents();
        Log("mark: " + panel->StatusText().toStdString());
    }

    void ReviewStep() {
        const std::string current = m_window->GetDataFilePath();
        std::set<std::string> recordings = m_folder.Files(".dat");
        recordings.erase(current);
        if (recordings.empty()) {
            return;
        }
        // A recording of a run that got no report (a module at another rate, one unplugged at once)
        // is refused as zelk-radar decode refuses it; every other one opens.
        CRecordingIndex decoded;
        std::string decodeError;
        const bool hasFrames = decoded.Load(*recordings.rbegin(), decodeError) && decoded.FrameCount() > 0;
        bool finished = false;
        bool shown = false;
        QString error;
        CReviewOpening* opening = CReviewDlg::OpenAndShow(QString::fromStdString(*recordings.rbegin()), 50, m_window.get());
        QObject::connect(opening, &CReviewOpening::Failed, [&error](const QString& why) { error = why; });
        QObject::connect(opening, &CReviewOpening::Finished, [&](CReviewDlg* dialog) {
            finished = true;
            shown = dialog != nullptr;
        });
        if (!WaitUntil([&] { return finished; }, 10000ms)) {
            Broke(kNoCrash, "the review of " + *recordings.rbegin() + " did not open within 10 s");
        } else if (hasFrames && !shown) {
            Broke(kTrueMessages, "a finished recording " + *recordings.rbegin() +
                                     " could not be opened for review: " + error.toStdString());
        } else if (!hasFrames && (shown || !error.contains(QStringLiteral("no report frame")))) {
            Broke(kTrueMessages, "a recording without a report frame " + *recordings.rbegin() +
                                     (shown ? " opened for review" : " was refused for another reason: " + error.toStdString()));
        }
    }

    void StopAndCheck() {
        // Read before the click, while the run to be checked is still the current one.
        const std::string recording = m_window->GetDataFilePath();
        Click(IDC_START_STOP);
        CheckRecordingHolds(recording, "stop");
    }

    // ---- the invariants

    // The run's recording holds every byte its reader received (the run is over).
    void CheckRecordingHolds(const std::string& recording, const std::string& when) {
        if (recording.empty() || !m_window) {
            return;
        }
        const std::uint64_t received = m_window->GetRun().GetLineFigures().bytesReceived;
        std::error_code error;
        // A missing file counts as 0 bytes, so a run that received nothing passes without one.
        const std::uint64_t size = fs::exists(recording, error) ? fs::file_size(recording, error) : 0;
        // Differs in both directions: with 4096 bytes received, a file of 4000 has lost some and
        // one of 4200 holds bytes that never came.
        if (size != received) {
            Broke(kNothingLost, "after " + when + " the recording " + fs::path(recording).filename().string() +
                                    " holds " + std::to_string(size) + " bytes, its run received " +
                                    std::to_string(received));
        }
    }

    // Every report in the recordings of one life of the tool is in its session log, and no more.
    void CheckSessionHoldsEveryReport(const std::string& log, const std::string& when) {
        if (log.empty()) {
            return;
        }
        zelk::soak::RecordedReports recorded;
        for (const std::string& file : m_folder.Files(".dat")) {
            // Leaves out files from earlier lives, whose reports are in other session logs.
            if (m_recordingsBefore.count(file) == 0) {
                const zelk::soak::RecordedReports counts = zelk::soak::DecodeRecording(ReadBytes(file));
                recorded.frames += counts.frames;
                recorded.brokenTails += counts.brokenTails;
            }
        }
        const std::vector<std::uint8_t> text = ReadBytes(log);
        // The view points into text, which must stay alive until the count is done.
        const zelk::soak::LoggedReports logged =
            zelk::soak::CountLoggedReports(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
        // With 500 reports recorded, 499 in the log means one was lost and 501 that one too many
        // was written.
        if (logged.Total() != recorded.Total()) {
            Broke(kNothingLost, "after " + when + " the session log " + fs::path(log).filename().string() + " holds " +
                                    std::to_string(logged.Total()) + " reports, the recordings of its session " +
                                    std::to_string(recorded.Total()));
        }
    }

    // Every mark beside a finished recording points at a frame of it: at most the recording's
    // count of reports (a mark made after the last report points just past it). Checked after
    // every step, so that a failure names the step that finished the recording.
    void CheckMarksWithinRecordings(const std::string& when) {
        const std::set<std::string> files = m_folder.Files(".dat");
        // The recording of a run under way (or of one lost and about to resume) may still grow.
        const LinkState state = m_window ? m_window->GetLink().State() : LinkState::NotConnected;
        const std::string open = state == LinkState::NotConnected || state == LinkState::Connected
                                     ? std::string()
                                     : m_window->GetDataFilePath();
        for (const std::string& file : files) {
            if (file == open) {
                continue;
            }
            const MarksFileResult marks = ReadMarksFile(MarksPathFor(file));
            if (marks.status != MarksFileResult::Status::Read || !m_failure.empty()) {
                continue;
            }
            const std::uint64_t frames = zelk::soak::DecodeRecording(ReadBytes(file)).frames;
            for (const TruthMark& mark : marks.marks) {
                if (mark.frame > frames) {
                    Broke(kMarksInRecording, "after " + when + " a mark at frame " + std::to_string(mark.frame) +
                                                 " lies beside " + fs::path(file).filename().string() +
                                                 ", which holds " + std::to_string(frames) + " reports");
                    return;
                }
            }
        }
    }

    // No module is left in command mode or reporting but the one the window runs on (or waits
    // for): a sequence, a stop, a Disconnect and a close each leave it out of command mode and
    // not reporting. Only for a power-on none of whose commands was lost, cut short or sent at
    // another rate.
    void CheckModulesLeftAlone() {
        for (const auto& module : m_modules) {
            if (module->unplugged || module->commandFaults || !m_failure.empty()) {
                continue;
            }
            zelk::sim::RadarSimulator& sim = module->Current();
            const auto windowState = [&] {
                return m_window && m_windowModule == module->index ? m_window->GetLink().State() : LinkState::NotConnected;
            };
            const auto expected = [&] {
                const LinkState state = windowState();
                return state == LinkState::Running || state == LinkState::WaitingForDevice ||
                       state == LinkState::Reconnecting;
            };
            const auto leftAlone = [&] { return expected() || (!sim.InCommandMode() && !sim.IsReporting()); };
            // A command on its way out (a stop, the way out of command mode) is given a moment.
            if (leftAlone() || WaitUntil(leftAlone, 500ms)) {
                continue;
            }
            const std::string state = std::string(LinkStateName(windowState())) +
                                      (m_window && m_windowModule == module->index ? "" : " (the window is not on it)");
            if (sim.InCommandMode()) {
                Broke(kCommandMode, module->label + " is in command mode while the window's link is " + state);
            } else {
                Broke(kNotReporting, module->label + " reports while the window's link is " + state +
                                         " and no run of the window's goes");
            }
        }
    }

    void CheckRateSearchEnds() {
        CMainDlgRateSearch* search = m_window ? m_window->RateSearch() : nullptr;
        if (search != nullptr && search->IsSearching() && Clock::now() - m_searchSince > kRateSearchLimit) {
            Broke(kRateFound, "the rate search has not ended " +
                                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_searchSince).count()) +
                                  " s after it was asked for");
        }
    }

    void Check() {
        if (!m_failure.empty()) {
            return;
        }
        if (m_window) {
            CheckShownState();
        }
        CheckMessages();
        CheckModulesLeftAlone();
        CheckMarksWithinRecordings("step " + std::to_string(m_step + 1));
        CheckFleetShownState();
        CheckFleetModulesLeftAlone();
        CheckFleetFiles("step " + std::to_string(m_step + 1));
        CheckRateSearchEnds();
        CheckHeartbeat();
    }

    // The controls show the link's state within 300 ms.
    void CheckShownState() {
        LinkState shown = ShownState(*m_window);
        LinkState link = AsShown(m_window->GetLink().State());
        WaitUntil(
            [&] {
                // Both sides are read anew on each turn, since the link may change during the
                // wait. One moment of agreement is enough.
                shown = ShownState(*m_window);
                link = AsShown(m_window->GetLink().State());
                return shown == link;
            },
            std::chrono::duration_cast<std::chrono::milliseconds>(kShownStateLimit));
        if (shown != link) {
            Broke(kShownState, std::string("the link is ") + LinkStateName(link) + ", the window shows " +
                                   LinkStateName(shown) + " 300 ms later");
        }
    }

    // Every message names the module the window is on, and a loss only of a module that went.
    void CheckMessages() {
        const std::vector<MessageBoxRecord>& records = m_boxes.Records();
        // The index lives on between steps, so a message is judged once, in the step that first
        // sees it.
        for (; m_boxesSeen < records.size() && m_failure.empty(); ++m_boxesSeen) {
            const MessageBoxRecord& box = records[m_boxesSeen];
            const std::string text = Utf8(box.text);
            Log("message: " + text);
            const auto names = [&text](const std::string& label) {
                for (std::size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
                    const std::size_t end = at + label.size();
                    // A digit right after the label means another port: "COM1" is not named by
                    // "COM12". The search then goes on behind that place.
                    if (end >= text.size() || !std::isdigit(static_cast<unsigned char>(text[end]))) {
                        return true;
                    }
                }
                return false;
            };
            for (const auto& module : m_modules) {
                if (module->index != m_windowModule && names(module->label)) {
                    Broke(kTrueMessages, "the message \"" + text + "\" names " + module->label + ", the window is on " +
                                             (m_windowModule >= 0 ? m_modules[std::size_t(m_windowModule)]->label
                                                                  : std::string("no module's port")));
                    return;
                }
            }
            // True when the text begins with the prefix. Messages marked as changed are left out
            // of the count of losses.
            if (!m_lostPrefix.empty() && text.rfind(m_lostPrefix, 0) == 0 && !box.textChanged) {
                WindowModule* module = m_windowModule >= 0 ? m_modules[std::size_t(m_windowModule)].get() : nullptr;
                // The order matters: the null test protects the rest, and the count goes up only
                // for a message that names the module. After one unplug, a second loss message
                // makes 2 > 1 and breaks the rule.
                if (module == nullptr || !names(module->label) || ++module->lostTold > module->vanishes) {
                    Broke(kTrueMessages, "the message \"" + text + "\" tells of a loss" +
                                             (module ? " of " + module->label + ", which was unplugged " +
                                                           std::to_string(module->vanishes) + " times and told lost " +
                                                           std::to_string(module->lostTold) + " times"
                                                     : std::string(" while the window is on no module")));
                    return;
                }
            }
        }
    }

    // The verdict names the step in which the gap ended.
    void CheckHeartbeat() {
        // The next beat, which ends a stall that is under way.
        const std::uint64_t beats = m_heartbeat.Beats();
        WaitUntil([&] { return m_heartbeat.Beats() > beats; }, 1000ms);
        const int step = m_heartbeat.WorstStep();
        // A resize lays out and paints the whole window anew, a review opens and paints one: the
        // offscreen platform paints in software on the UI thread, which the window cannot hand off.
        const bool paints = step < int(m_steps.size()) && (m_steps[std::size_t(step)].kind == StepKind::Resize ||
                                                           m_steps[std::size_t(step)].kind == StepKind::Review ||
                                                           step == m_fleetOpenedIn);
        const std::chrono::milliseconds bound = paints ? m_uiPaintGap : m_uiGap;
        if (m_heartbeat.Worst() > bound && m_failure.empty()) {
            Broke(kUiHeartbeat, "the UI thread did not answer for " + std::to_string(m_heartbeat.WorstGap().count()) +
                                    " ms, " + std::to_string(m_heartbeat.Worst().count()) +
                                    " ms of it its own (not waiting for a CPU; at most " + std::to_string(bound.count()) +
                                    " allowed), in step " + std::to_string(step + 1) +
                                    (step < int(m_steps.size()) ? " (" + FormatStep(m_steps[std::size_t(step)]) + ")"
                                                                : std::string(" (the close at the end)")));
            m_failureStep = step;
        }
        Log("the UI thread's longest gap: " + std::to_string(m_heartbeat.Worst().count()) + " ms its own, " +
            std::to_string(m_heartbeat.WorstWall().count()) + " ms by the clock");
        m_heartbeat.StartCount();
    }

    // ---- faults from outside the window

    void Inject() {
        if (m_injected || m_injection == WindowInjection::None || !m_window) {
            return;
        }
        if (m_injection == WindowInjection::UiStall && m_step >= 1) {
            // An event of another part of the process that holds the UI thread.
            QTimer::singleShot(0, [stall = 2 * m_uiGap] { std::this_thread::sleep_for(stall); });
            m_injected = true;
        } else if ((m_injection == WindowInjection::StrayStart || m_injection == WindowInjection::StrayCommandMode) &&
                   m_window->GetLink().State() == LinkState::Connected && m_windowModule >= 0) {
            // A command on the module's line from a descriptor of another program's.
            std::vector<std::uint8_t> payload;
            const bool start = m_injection == WindowInjection::StrayStart;
            if (!start) {
                zelk::proto::PutU16(payload, zelk::proto::kProtocolRevision);
            }
            const std::vector<std::uint8_t> frame = zelk::proto::EncodeFrame(
                start ? zelk::proto::CmdStartReport : zelk::proto::CmdEnterCommandMode, payload);
            zelk::sim::RadarSimulator& sim = m_modules[std::size_t(m_windowModule)]->Current();
            const std::size_t received = sim.ReceivedCommands().size();
            const int fd = ::open(sim.PtyPath().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd >= 0) {
                m_injected = ::write(fd, frame.data(), frame.size()) == ssize_t(frame.size());
                ::close(fd);
            }
            // The module has taken it before the checks look.
            m_injected = m_injected && sim.WaitForCommands(received + 1, 2000);
        } else if (m_injection == WindowInjection::FleetForeignFrame || m_injection == WindowInjection::FleetMarkPastTheEnd) {
            InjectIntoFleetRecording();
        } else if (m_injection == WindowInjection::UndrawnState &&
                   m_window->GetLink().State() == LinkState::Running) {
            // What the window still has to draw of the change (its posted link events) is drawn
            // first: the fault is a state the window never draws, not one it draws a moment late.
            QCoreApplication::sendPostedEvents(m_window.get());
            QCoreApplication::processEvents();
            Button(IDC_START_STOP)->setText(Text(IDS_START));
            m_injected = true;
        }
        if (m_injected) {
            Log("injected the fault");
        }
    }

    // A fault in a finished recording of the first fleet module (its run over): a report of the
    // other module at its end, or a mark past its last report beside it.
    void InjectIntoFleetRecording() {
        const WindowModule& module = *m_fleetModules.front();
        if (FleetLinkState(module) == LinkState::Running) {
            return;
        }
        for (const std::string& file : ProgramFolder::FilesIn(FleetFolder(module), ".dat")) {
            CRecordingIndex index;
            std::string error;
            if (!index.Load(file, error) || index.FrameCount() == 0) {
                continue;
            }
            if (m_injection == WindowInjection::FleetForeignFrame) {
                const std::vector<std::uint8_t> frame =
                    zelk::sim::EncodeReport({1, std::uint16_t(FleetFrameBase(1) + 7)});
                std::ofstream(file, std::ios::binary | std::ios::app)
                    .write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
            } else {
                CTruthMarksFile(MarksPathFor(file)).Append({index.FrameCount() + 5, Truth::Empty, {}}, error);
            }
            m_injected = true;
            return;
        }
    }

    const std::vector<Step>& m_steps;
    const WorldOptions& m_options;
    WindowInjection m_injection;
    std::chrono::milliseconds m_uiGap;
    std::chrono::milliseconds m_uiPaintGap; // for a step that paints a window anew
    ProgramFolder m_folder;
    std::vector<std::unique_ptr<WindowModule>> m_modules;
    std::vector<std::unique_ptr<WindowModule>> m_fleetModules; // the fleet window's, its kept ports
    int m_fleetOpenedIn = -1; // the step that opened the fleet window last
    std::unique_ptr<CZELK_Drelo7_Pem4ToolDlg> m_window;
    std::unique_ptr<CTerminationSignals> m_termination;
    CMessageBoxRecorder m_boxes;
    std::size_t m_boxesSeen = 0;
    CHeartbeat m_heartbeat;
    CHideWatch m_hideWatch{[this] { m_heartbeat.Suspend(); }};
    std::set<std::string> m_recordingsBefore;
    std::string m_lostPrefix;
    int m_windowModule = -1;
    int m_step = 0;
    int m_failureStep = -1; // where the UI thread's stall began, when it broke the heartbeat
    Clock::time_point m_searchSince; // when the rate search under way was asked for
    bool m_injected = false;
    std::string m_invariant;
    std::string m_failure;
};

} // namespace

bool ParseWindowInjection(const std::string& name, WindowInjection& out) {
    static const std::map<std::string, WindowInjection> names{
        {"ui-stall", WindowInjection::UiStall},
        {"undrawn-state", WindowInjection::UndrawnState},
        {"stray-start", WindowInjection::StrayStart},
        {"stray-command-mode", WindowInjection::StrayCommandMode},
        {"marks-count-the-session", WindowInjection::MarksCountTheSession},
        {"fleet-foreign-frame", WindowInjection::FleetForeignFrame},
        {"fleet-mark-past-the-end", WindowInjection::FleetMarkPastTheEnd},
    };
    const auto found = names.find(name);
    if (found == names.end()) {
        return false;
    }
    out = found->second;
    return true;
}

Verdict RunWindowSchedule(const std::vector<Step>& steps, const WorldOptions& options, WindowInjection injection,
                          int uiGapMs, int uiPaintGapMs) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    static int argc = 1;
    static char name[] = "zelk_explorer_window";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Verdict verdict;
    {
        CWindowRun run(steps, options, injection, uiGapMs, uiPaintGapMs);
        verdict = run.Run();
    }
    return verdict;
}

} // namespace zelk::explore
