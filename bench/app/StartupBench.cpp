// Start-up to a shown window: the time from starting a fresh process of the tool until its main
// window has painted its first frame. Each sample is a new process (this program started again in
// its child role, which runs the tool exactly as main() does), because the dynamic loading, the
// toolkit's and the fonts' set-up and the first paint are what a person waits for.
//
// Run it on the display the tool would use (scripts/bench starts an Xvfb and the xcb platform).
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "app/ZELK_Drelo7_Pem4ToolApp.h"
#include "app/ZELK_Drelo7_Pem4ToolDlg.h"

namespace {

constexpr const char* kChildRole = "--shown-window-child";
// A child that shows nothing within this long has failed (no display, a crash in a dialog).
constexpr int kChildTimeoutMs = 30000;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The parent's clock reading just before it started the child (same monotonic clock).
std::int64_t gParentStartNs = 0;

// Watches every event of the application for the main window's first paint; once that paint and
// its copy to the screen are done (the next turn of the event loop), it writes the time since the
// parent started the process and closes the window as its close box does.
class FirstPaintWatcher final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_seen || event->type() != QEvent::Paint) {
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        QWidget* window = widget ? widget->window() : nullptr;
        if (qobject_cast<CZELK_Drelo7_Pem4ToolDlg*>(window) == nullptr) {
            return false;
        }
        m_seen = true;
        QTimer::singleShot(0, window, [window] {
            std::printf("%lld\n", static_cast<long long>(NowNs() - gParentStartNs));
            std::fflush(stdout);
            window->close();
        });
        return false;
    }

private:
    bool m_seen = false;
};

// Installed as the application object comes to be, so the tool's own start-up order is untouched.
void InstallFirstPaintWatcher() {
    if (gParentStartNs != 0) {
        QCoreApplication::instance()->installEventFilter(new FirstPaintWatcher(QCoreApplication::instance()));
    }
}
Q_COREAPP_STARTUP_FUNCTION(InstallFirstPaintWatcher)

int RunChild(const char* parentStartNs) {
    gParentStartNs = std::strtoll(parentStartNs, nullptr, 10);
    int argc = 1;
    char name[] = "ZELK_Drelo7_Pem4Tool";
    char* argv[] = {name, nullptr};
    CZELK_Drelo7_Pem4ToolApp app(argc, argv);
    app.InitInstance();
    return 0;
}

// Starts one child and returns its figure in nanoseconds, or a negative value with why set.
std::int64_t OneStartUp(std::string& why) {
    int fds[2];
    if (pipe(fds) != 0) {
        why = std::string("pipe: ") + std::strerror(errno);
        return -1;
    }
    const std::int64_t start = NowNs();
    const std::string startText = std::to_string(start);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl("/proc/self/exe", "bench_app_startup", kChildRole, startText.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        why = std::string("fork: ") + std::strerror(errno);
        return -1;
    }
    std::string output;
    char buffer[256];
    const std::int64_t deadline = start + std::int64_t(kChildTimeoutMs) * 1000000;
    for (;;) {
        const std::int64_t leftMs = (deadline - NowNs()) / 1000000;
        pollfd p{fds[0], POLLIN, 0};
        if (leftMs <= 0 || poll(&p, 1, int(leftMs)) <= 0) {
            kill(pid, SIGKILL);
            why = "the child showed no window within " + std::to_string(kChildTimeoutMs / 1000) + " s";
            break;
        }
        const ssize_t n = read(fds[0], buffer, sizeof(buffer));
        if (n <= 0) {
            break;
        }
        output.append(buffer, std::size_t(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!why.empty()) {
        return -1;
    }
    const long long ns = std::atoll(output.c_str());
    if (ns <= 0) {
        why = "the child ended without a first paint (exit status " + std::to_string(status) + ")";
        return -1;
    }
    return ns;
}

void BM_StartUpToShownWindow(benchmark::State& state) {
    for (auto _ : state) {
        std::string why;
        const std::int64_t ns = OneStartUp(why);
        if (ns < 0) {
            state.SkipWithError(why.c_str());
            return;
        }
        state.SetIterationTime(double(ns) / 1e9);
    }
}
BENCHMARK(BM_StartUpToShownWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kChildRole) == 0) {
        return RunChild(argv[2]);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
