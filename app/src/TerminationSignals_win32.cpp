// The termination requests on Windows: the console's control events, passed from the handler
// thread Windows starts for them to the owning thread through an event, and the end of the
// session, which Windows sends to every top-level window (a hidden one of this object's).
#include "app/TerminationSignals.h"

#include <windows.h>

#include <QWinEventNotifier>
#include <atomic>

namespace {

constexpr wchar_t kSessionWindowClass[] = L"ZelkTerminationSessionWindow";
// Windows ends a process whose console closed about 5 s after the event; the close has until then.
constexpr DWORD kCloseGraceMs = 4500;

std::atomic<CTerminationSignals*> gHolder{nullptr};
std::atomic<bool> gRequested{false};
std::atomic<int> gSignalNumber{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
// Made once and kept for the process's life, so a handler that runs late never sees them closed.
HANDLE gRequestEvent = nullptr; // auto-reset: a request for the holder's thread
HANDLE gClosedEvent = nullptr;  // manual reset: the holder is gone, its close is over

bool ClosesTheProcess(DWORD type) {
    return type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
}

BOOL WINAPI OnConsoleControl(DWORD type) {
    int number = 0;
    switch (type) {
    case CTRL_C_EVENT:
        number = SIGINT;
        break;
    case CTRL_BREAK_EVENT:
        number = SIGBREAK;
        break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        number = SIGTERM;
        break;
    default:
        return FALSE;
    }
    if (gRequested.exchange(true)) {
        // Asked again while the first request is being handled: the next handler, Windows' own,
        // ends the process now.
        return FALSE;
    }
    gSignalNumber = number;
    SetEvent(gRequestEvent);
    if (ClosesTheProcess(type)) {
        WaitForSingleObject(gClosedEvent, kCloseGraceMs);
    }
    return TRUE;
}

LRESULT CALLBACK SessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        if (wParam != 0) {
            if (auto* holder = reinterpret_cast<CTerminationSignals*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
                holder->OnSessionEnd();
            }
        }
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

HWND CreateSessionWindow(CTerminationSignals* holder) {
    static const ATOM windowClass = [] {
        WNDCLASSW description = {};
        description.lpfnWndProc = &SessionWindowProc;
        description.hInstance = GetModuleHandleW(nullptr);
        description.lpszClassName = kSessionWindowClass;
        return RegisterClassW(&description);
    }();
    if (windowClass == 0) {
        return nullptr;
    }
    // A top-level window that is never shown: WM_ENDSESSION goes to top-level windows only.
    HWND window = CreateWindowExW(0, kSessionWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (window != nullptr) {
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(holder));
    }
    return window;
}

} // namespace

CTerminationSignals::CTerminationSignals(QObject* parent) : QObject(parent) {
    static const bool eventsMade = [] {
        gRequestEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        gClosedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        return gRequestEvent != nullptr && gClosedEvent != nullptr;
    }();
    CTerminationSignals* expected = nullptr;
    if (!eventsMade || !gHolder.compare_exchange_strong(expected, this)) {
        return;
    }
    gRequested = false;
    ResetEvent(gRequestEvent);
    ResetEvent(gClosedEvent);
    auto* notifier = new QWinEventNotifier(gRequestEvent, this);
    connect(notifier, &QWinEventNotifier::activated, this, &CTerminationSignals::OnConsoleEvent);
    m_notifier = notifier;
    m_sessionWindow = CreateSessionWindow(this);
    SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

bool CTerminationSignals::WasRequested() {
    return gRequested.load();
}

CTerminationSignals::~CTerminationSignals() {
    if (!IsActive()) {
        return;
    }
    SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
    if (m_sessionWindow != nullptr) {
        DestroyWindow(static_cast<HWND>(m_sessionWindow));
    }
    delete m_notifier;
    m_notifier = nullptr;
    gHolder = nullptr;
    // A closed console's handler, still waiting, lets Windows end the process now.
    SetEvent(gClosedEvent);
}

void CTerminationSignals::OnConsoleEvent() {
    emit Requested(gSignalNumber.load());
}

void CTerminationSignals::OnSessionEnd() {
    // Windows sends it to each top-level window of the process; the first one acts.
    if (gRequested.exchange(true)) {
        return;
    }
    emit Requested(SIGTERM);
    emit SessionEnding();
}
