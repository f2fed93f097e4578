// zelk_soak: the whole tool, started as the program starts it, driven the way a person would for a
// long run against the simulated module: pick the module's port, connect, start, let it run, stop,
// close. It touches the main window only through its control ids and the port list, then judges
// the run from the files beside the program and the module's own count of what it sent.
//
//   zelk_soak --port PATH --stats FILE --seconds S [--baud N] [--memory-allowance-kib N]
//
// PATH is the simulator's published link, FILE its --stats file, S its --report-for time.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/ZELK_Drelo7_Pem4ToolApp.h"
#include "app/ZELK_Drelo7_Pem4ToolDlg.h"
#include "common/Files.h"
#include "controls/DialogBuilder.h"
#include "soak/SoakFigures.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace zelk::soak;

namespace {

// Empty strings and zero seconds mean "not given", which ParseArguments refuses. The baud rate
// stays text because it is typed into the window's edit field.
struct Settings {
    std::string port;
    std::string statsPath;
    double seconds = 0;
    std::string baud = "256000";
    Allowance allowance;
};

// Arguments are read as key and value pairs. A last key without a value never enters the loop but
// makes argc even, which the final test refuses: three pairs give argc 7, a stray fourth key gives
// 8. Numbers that cannot be converted throw, and ParseArgumentsOrFail catches that.
bool ParseArguments(int argc, char** argv, Settings& settings) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--port") {
            settings.port = value;
        } else if (key == "--stats") {
            settings.statsPath = value;
        } else if (key == "--seconds") {
            settings.seconds = std::stod(value);
        } else if (key == "--baud") {
            settings.baud = value;
        } else if (key == "--memory-allowance-kib") {
            settings.allowance.residentGrowthKiB = std::stoll(value);
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && !settings.port.empty() && !settings.statsPath.empty() && settings.seconds > 0;
}

// Empty when the lookup fails; LogFiles then looks for Log in the current directory.
std::string ProgramFolder() {
    char folder[MAX_PATH] = {};
    return GetProgramPathA(int(getpid()), folder, MAX_PATH) ? folder : "";
}

// A file that cannot be opened gives an empty vector, which counts as no frames and no bytes.
std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files of Log/ beside the program with this extension, oldest first.
std::vector<fs::path> LogFiles(const std::string& extension) {
    std::vector<fs::path> files;
    std::error_code ignored;
    // With the error code, a Log folder that does not exist yet gives an empty list instead of an
    // exception, so the run can poll before the tool has created it.
    for (const auto& entry : fs::directory_iterator(fs::path(ProgramFolder()) / "Log", ignored)) {
        if (entry.path().extension() == extension) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::uint64_t RecordedBytes() {
    std::uint64_t total = 0;
    std::error_code ignored;
    for (const fs::path& file : LogFiles(".dat")) {
        total += fs::file_size(file, ignored);
    }
    return total;
}

LoggedReports Logged() {
    LoggedReports total;
    for (const fs::path& file : LogFiles(".log")) {
        const std::vector<std::uint8_t> bytes = ReadBytes(file);
        const LoggedReports counts =
            CountLoggedReports(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        total.frames += counts.frames;
        total.brokenTails += counts.brokenTails;
    }
    return total;
}

// Each file is decoded with a fresh buffer, so bytes left over at the end of one recording are not
// joined to the next.
RecordedReports Recorded() {
    RecordedReports total;
    for (const fs::path& file : LogFiles(".dat")) {
        const RecordedReports counts = DecodeRecording(ReadBytes(file));
        total.frames += counts.frames;
        total.brokenTails += counts.brokenTails;
        total.bytes += counts.bytes;
    }
    return total;
}

// Steps through the run on a timer inside the tool's own event loop. Each step has a deadline; a
// step that misses it ends the run with the reason.
class SoakRun {
public:
    // The QApplication must exist before this object, as the timer needs its event handling. Ticks
    // arrive only once the tool runs its event loop, so the object can be made before the window
    // is there.
    explicit SoakRun(const Settings& settings) : m_settings(settings) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_timer.start(kTickMs);
    }

    bool Failed() const { return !m_failure.empty(); }
    const std::string& Failure() const { return m_failure; }
    const SentReports& Sent() const { return m_sent; }
    const ProcessFigures& AtStart() const { return m_atStart; }
    const ProcessFigures& AtEnd() const { return m_atEnd; }

private:
    static constexpr int kTickMs = 100;
    static constexpr int kQuietTickMs = 500;

    // The steps are taken in this order and none is entered twice; a failure jumps straight to
    // Done.
    enum class Step { FindWindow, Connect, Start, WarmUp, Run, Drain, Stop, Done };

    void Tick() {
        if (m_busy || m_step == Step::Done) {
            return; // a handler's message box runs a nested loop; steps never overlap
        }
        m_busy = true;
        Advance();
        m_busy = false;
    }

    void Advance() {
        // Taken once, before a step change sets a new deadline. The check after a change thus
        // compares an earlier time with a later deadline and cannot fail the step just entered.
        const auto now = Clock::now();
        switch (m_step) {
        case Step::FindWindow:
            if ((m_window = MainWindow()) != nullptr) {
                Next(Step::Connect, 15);
            }
            break;
        case Step::Connect:
            // The port is picked and Connect pressed on the first tick only. Later ticks just wait
            // for the start button to become enabled, which stands for a finished connection.
            if (FirstTick() && !PickPortAndConnect()) {
                return Fail("the port list does not show " + m_settings.port);
            }
            if (QWidget* start = ControlById(m_window, IDC_START_STOP); start && start->isEnabled()) {
                Next(Step::Start, 15);
            }
            break;
        case Step::Start:
            if (FirstTick()) {
                Press(IDC_START_STOP);
            }
            // The first recorded bytes show that data flows from the module to the file. Next
            // would end the warm-up at once, so its deadline is replaced right after the call.
            if (RecordedBytes() > 0) {
                Next(Step::WarmUp, 0);
                m_deadline = now + WarmUp();
            }
            return CheckDeadline(now, "the recording to begin");
        case Step::WarmUp:
            // Here the deadline is the planned end of the wait, not a limit that fails the run.
            // The starting figures are read after it, so memory taken while the tool fills its
            // buffers does not count as growth.
            if (now >= m_deadline) {
                m_atStart = ReadProcessFigures();
                // The module's reporting time began before the warm-up, and its stats follow about
                // a second after the line falls quiet. The extra minute is room for that.
                Next(Step::Run, m_settings.seconds + 60);
            }
            return;
        case Step::Run:
            // A stats file that is absent reads as empty text and gives nothing, so the step polls
            // on. One left from an earlier run would be taken for this run's count, so it has to
            // be removed beforehand.
            if (const auto sent = ReadStats()) {
                m_sent = *sent;
                Next(Step::Drain, 60);
            }
            return CheckDeadline(now, "the simulator's count of what it sent (" + m_settings.statsPath + ")");
        case Step::Drain:
            // At least as much is enough to move on; a surplus is then reported by SoakFaults,
            // which compares exactly. The cheap size test comes first, so the logs are read only
            // once the bytes are there.
            if (RecordedBytes() >= m_sent.bytes && Logged().Total() >= m_sent.frames) {
                // Read before Stop is pressed, with the connection and the files in use as they
                // were for the starting figures, so the open file counts can be compared.
                m_atEnd = ReadProcessFigures();
                Next(Step::Stop, 15);
            }
            return CheckDeadline(now, "the recording and the log to hold everything sent");
        case Step::Stop:
            Press(IDC_START_STOP);
            Finish();
            return;
        case Step::Done:
            return;
        }
        // Only FindWindow and Connect reach this line; the other steps return with a check of
        // their own or need none.
        CheckDeadline(now, m_step == Step::FindWindow ? "the main window" : "the connection");
    }

    // Recognises the window by its Connect control, so other visible top-level windows are passed
    // over.
    static QWidget* MainWindow() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && ControlById(widget, IDC_CONNECT) != nullptr) {
                return widget;
            }
        }
        return nullptr;
    }

    // True on the first tick of the current step only.
    bool FirstTick() {
        // Next clears the flag for each new step. A second call within the same tick would already
        // give false.
        const bool first = !m_acted;
        m_acted = true;
        return first;
    }

    bool PickPortAndConnect() {
        // The refresh has to come before the selection so that the list can show the simulator's
        // port, and the baud rate has to be entered before Connect is pressed.
        Press(IDC_REFRESH);
        if (!SelectPort()) {
            return false;
        }
        if (auto* baud = qobject_cast<QLineEdit*>(ControlById(m_window, IDC_BAUD_RATE))) {
            baud->setText(QString::fromStdString(m_settings.baud));
        }
        Press(IDC_CONNECT);
        return true;
    }

    // The click runs the tool's handlers before it returns. A control that is absent or disabled
    // is passed over silently, and the step's deadline then reports the trouble.
    void Press(int id) {
        if (auto* button = qobject_cast<QPushButton*>(ControlById(m_window, id))) {
            button->click();
        }
    }

    bool SelectPort() {
        auto* ports = qobject_cast<QComboBox*>(ControlById(m_window, IDC_PORT_LIST));
        // The port only has to occur within an entry's text, and the first such entry is taken. -1
        // stands for no match or no list.
        const int index =
            ports ? ports->findText(QString::fromStdString(m_settings.port), Qt::MatchContains) : -1;
        if (index < 0) {
            return false;
        }
        ports->setCurrentIndex(index);
        return true;
    }

    // A 60-second run warms up for 15 seconds; from 80 seconds on it is 20.
    std::chrono::milliseconds WarmUp() const {
        // Long enough for the chart's 15-second history to fill, never most of the run.
        return std::chrono::milliseconds(std::int64_t(std::min(20.0, m_settings.seconds / 4) * 1000));
    }

    std::optional<SentReports> ReadStats() const {
        std::ifstream in(m_settings.statsPath);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return ParseSimulatorStats(text);
    }

    // Changes of step during the run go through here, so the tick rate, the first-tick flag and
    // the deadline always match the step. A caller that wants another deadline must set it after
    // this call.
    void Next(Step step, double seconds) {
        m_step = step;
        // While the tool just runs, the driver looks in rarely: its own wake-ups count in the
        // process's CPU time that the benchmark reports as the tool's.
        m_timer.setInterval(step == Step::WarmUp || step == Step::Run ? kQuietTickMs : kTickMs);
        m_acted = false;
        m_deadline = Clock::now() + std::chrono::milliseconds(std::int64_t(seconds * 1000));
    }

    void CheckDeadline(Clock::time_point now, const std::string& what) {
        if (m_step != Step::Done && now > m_deadline) {
            Fail("timed out waiting for " + what);
        }
    }

    // The reason must not be empty, since Failed tells a failed run by its text.
    void Fail(const std::string& reason) {
        m_failure = reason;
        Finish();
    }

    void Finish() {
        // Done is set first, so a tick that arrives while windows close does nothing.
        m_step = Step::Done;
        m_timer.stop();
        // An open message box would keep the main window from taking the close, so it is closed
        // first.
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != m_window) {
            modal->close();
        }
        if (m_window) {
            m_window->close();
        }
    }

    Settings m_settings;
    QTimer m_timer;
    Step m_step = Step::FindWindow;
    // Gives the tool 30 seconds from construction to show its window, as no Next call precedes the
    // first step.
    Clock::time_point m_deadline = Clock::now() + std::chrono::seconds(30);
    bool m_busy = false;
    bool m_acted = false;
    QWidget* m_window = nullptr;
    SentReports m_sent;
    ProcessFigures m_atStart;
    ProcessFigures m_atEnd;
    std::string m_failure;
};

// After a run that failed early, figures it never reached print as their defaults: 0 frames sent,
// -1 for memory and open files.
void PrintFigures(const SoakRun& run, const LoggedReports& logged, const RecordedReports& recorded) {
    const SentReports& sent = run.Sent();
    std::printf("soak: frames sent        %10llu  (report bytes %llu)\n", (unsigned long long)sent.frames,
                (unsigned long long)sent.bytes);
    std::printf("soak: frames logged      %10llu  (State= %llu, broken tails %llu)\n",
                (unsigned long long)logged.Total(), (unsigned long long)logged.frames,
                (unsigned long long)logged.brokenTails);
    std::printf("soak: frames recorded    %10llu  (frames %llu, broken tails %llu, bytes %llu)\n",
                (unsigned long long)recorded.Total(), (unsigned long long)recorded.frames,
                (unsigned long long)recorded.brokenTails, (unsigned long long)recorded.bytes);
    std::printf("soak: memory (VmRSS)      start %lld KiB, end %lld KiB (%+lld KiB)\n",
                (long long)run.AtStart().residentKiB, (long long)run.AtEnd().residentKiB,
                (long long)(run.AtEnd().residentKiB - run.AtStart().residentKiB));
    std::printf("soak: open files          start %d, end %d\n", run.AtStart().openFiles,
                run.AtEnd().openFiles);
}

bool ParseArgumentsOrFail(int argc, char** argv, Settings& settings) {
    try {
        return ParseArguments(argc, argv, settings);
    } catch (const std::exception&) { // a number that is not one
        return false;
    }
}

} // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!ParseArgumentsOrFail(argc, argv, settings)) {
        std::fprintf(stderr, "usage: zelk_soak --port PATH --stats FILE --seconds S [--baud N] "
                             "[--memory-allowance-kib N]\n");
        return 2;
    }
    QApplication application(argc, argv);
    CZELK_Drelo7_Pem4ToolApp app(argc, argv);
    // Must stay alive until InitInstance returns, since its timer drives the tool and finally
    // closes the window that ends it.
    SoakRun run(settings);
    app.InitInstance(); // the tool's whole life: start-up, the main window, teardown

    // Counted after the tool has shut down, so whatever it still wrote while closing is included.
    const LoggedReports logged = Logged();
    const RecordedReports recorded = Recorded();
    PrintFigures(run, logged, recorded);
    std::vector<std::string> faults;
    // A run cut short would also differ in its counts, so only the reason it stopped is given.
    if (run.Failed()) {
        faults.push_back(run.Failure());
    } else {
        faults = SoakFaults(run.Sent(), logged, recorded, run.AtStart(), run.AtEnd(), settings.allowance);
    }
    for (const std::string& fault : faults) {
        std::printf("soak: FAILED: %s\n", fault.c_str());
    }
    if (faults.empty()) {
        std::printf("soak: passed\n");
    }
    return faults.empty() ? 0 : 1;
}
