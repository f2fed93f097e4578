// On Windows the termination requests come as the console's control events and as the end of
// the session: each reaches the event loop as one request of the matching signal number, the
// end of the session synchronously and followed by SessionEnding, only one holder takes them at
// a time, and a holder that is gone lets them be. The session window needs Wine's desktop: the
// Windows stage runs the suites under Xvfb.
#include <windows.h>

#include <QSignalSpy>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "app/TerminationSignals.h"

namespace {

// The holder's hidden session window: a window of this thread, never another process's.
HWND SessionWindowOfThisThread() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (std::wstring(name) == L"ZelkTerminationSessionWindow") {
                *reinterpret_cast<HWND*>(result) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

TEST(CTerminationSignalsOnWindows, TheEndOfTheSessionIsOneRequestFollowedBySessionEnding) {
    CTerminationSignals termination;
    ASSERT_TRUE(termination.IsActive());
    std::vector<std::string> order;
    std::vector<int> numbers;
    QObject::connect(&termination, &CTerminationSignals::Requested, [&](int number) {
        order.push_back("Requested");
        numbers.push_back(number);
    });
    QObject::connect(&termination, &CTerminationSignals::SessionEnding, [&] { order.push_back("SessionEnding"); });
    HWND window = SessionWindowOfThisThread();
    ASSERT_NE(window, nullptr);

    // Asked whether the session may end, and told it does not: nothing to close yet.
    EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    SendMessageW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    EXPECT_TRUE(order.empty());
    EXPECT_FALSE(CTerminationSignals::WasRequested());

    // The end itself: handled before SendMessage returns, as Windows may end the process then.
    SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(order, (std::vector<std::string>{"Requested", "SessionEnding"}));
    EXPECT_EQ(numbers, std::vector<int>{SIGTERM});
    EXPECT_TRUE(CTerminationSignals::WasRequested());

    // Windows sends it to every top-level window of the process: one request in all.
    SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(order.size(), 2u);
}

TEST(CTerminationSignalsOnWindows, OnlyOneHolderAtATimeAndNoWindowLeftBehind) {
    auto first = std::make_unique<CTerminationSignals>();
    CTerminationSignals second;
    ASSERT_TRUE(first->IsActive());
    EXPECT_FALSE(second.IsActive());
    QSignalSpy toSecond(&second, &CTerminationSignals::Requested);
    HWND window = SessionWindowOfThisThread();
    ASSERT_NE(window, nullptr);
    SendMessageW(window, WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(toSecond.count(), 0);

    first.reset();
    EXPECT_EQ(SessionWindowOfThisThread(), nullptr);
    CTerminationSignals next;
    EXPECT_TRUE(next.IsActive());
    EXPECT_FALSE(CTerminationSignals::WasRequested());
    EXPECT_NE(SessionWindowOfThisThread(), nullptr);
}

struct ConsoleCase {
    const char* name;
    DWORD event;
    int number;
    bool wineSends; // Wine's GenerateConsoleCtrlEvent fails for Ctrl+Break (ERROR_INVALID_HANDLE)
};

bool UnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class ConsoleControlTest : public ::testing::TestWithParam<ConsoleCase> {};

// A console of this process's own, so the event reaches no other program.
TEST_P(ConsoleControlTest, ReachesTheEventLoopAsOneRequest) {
    if (!GetParam().wineSends && UnderWine()) {
        GTEST_SKIP() << "Wine cannot generate " << GetParam().name;
    }
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << "no console of its own (error " << GetLastError() << ")";
    SetConsoleCtrlHandler(nullptr, FALSE); // Ctrl+C reaches the handlers
    {
        CTerminationSignals termination;
        ASSERT_TRUE(termination.IsActive());
        QSignalSpy requests(&termination, &CTerminationSignals::Requested);
        ASSERT_TRUE(GenerateConsoleCtrlEvent(GetParam().event, 0)) << "error " << GetLastError();
        ASSERT_TRUE(requests.count() > 0 || requests.wait(5000)) << "no request within 5 s of " << GetParam().name;
        ASSERT_EQ(requests.count(), 1);
        EXPECT_EQ(requests.at(0).at(0).toInt(), GetParam().number);
        EXPECT_TRUE(CTerminationSignals::WasRequested());
    }
    FreeConsole();
}

INSTANTIATE_TEST_SUITE_P(Events, ConsoleControlTest,
                         ::testing::Values(ConsoleCase{"CtrlC", CTRL_C_EVENT, SIGINT, true},
                                           ConsoleCase{"CtrlBreak", CTRL_BREAK_EVENT, SIGBREAK, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
