// Ctrl-C, Ctrl-Break and closing the console end a monitor's wait as SIGINT and SIGTERM do on
// Linux. Windows runs a console control handler on a thread of its own: it sets the flag, sets
// the event Wait sleeps on and, for a closing console, holds that thread until the monitor has
// finished (Windows ends the process when the handler returns).
#include "cli/MonitorWake.h"

#include <windows.h>

#include <atomic>

namespace zelk::cli {

namespace {

std::atomic<HANDLE> g_wakeEvent{nullptr};
std::atomic<bool> g_interrupted{false};
// Set once the monitor is over, so a console-close handler lets Windows end the process.
HANDLE g_finished = nullptr;
constexpr DWORD kCloseGraceMs = 4500; // Windows allows a closing console's handler about 5 s

BOOL WINAPI OnConsoleControl(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    g_interrupted = true;
    if (HANDLE event = g_wakeEvent.load()) {
        SetEvent(event);
    }
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && g_finished != nullptr) {
        WaitForSingleObject(g_finished, kCloseGraceMs);
    }
    return TRUE;
}

} // namespace

CMonitorWake::CMonitorWake() {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_event = event != nullptr ? 1 : -1;
    g_interrupted = false;
    if (g_finished == nullptr) {
        g_finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ResetEvent(g_finished);
    g_wakeEvent.store(event);
    SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

CMonitorWake::~CMonitorWake() {
    SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
    HANDLE event = g_wakeEvent.exchange(nullptr);
    if (event != nullptr) {
        CloseHandle(event);
    }
    SetEvent(g_finished);
}

void CMonitorWake::Notify() {
    if (HANDLE event = g_wakeEvent.load()) {
        SetEvent(event);
    }
}

void CMonitorWake::Wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
    DWORD timeoutMs = INFINITE;
    if (deadline) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        timeoutMs = left.count() > 0 ? DWORD(std::min<long long>(left.count(), 1 << 30)) : 0;
    }
    if (HANDLE event = g_wakeEvent.load()) {
        WaitForSingleObject(event, timeoutMs);
    }
}

bool CMonitorWake::Interrupted() const {
    return g_interrupted.load();
}

} // namespace zelk::cli
