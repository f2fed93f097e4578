// The page of "tune --report" opened in a browser as a user would: headless Chromium loads the
// file by itself (no network, a profile of its own) and the document it built holds the tables
// and the chart. The including target defines ZELK_CHROMIUM_PATH.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "RecordingFixture.h"
#include "TempDir.h"
#include "cli/ZelkRadarCli.h"

// POSIX leaves this declaration to the program. It hands the test's own environment on to the
// browser.
extern char** environ;

namespace {

// Chromium's standard output (the document with --dump-dom) until it exits, at most limit.
std::string RunBrowser(const std::vector<std::string>& args, std::chrono::seconds limit, int& status) {
    // out[0] is the end read here, out[1] the end the browser writes to.
    int out[2];
    // With O_CLOEXEC both pipe ends close when the browser starts; the copy made on descriptor 1
    // does not carry the flag and stays open as its standard output.
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The casts only satisfy the signature: posix_spawn does not change the strings. The pointers
    // lead into args, which must stay unchanged until the call.
    std::vector<char*> argv = {const_cast<char*>(ZELK_CHROMIUM_PATH)};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, ZELK_CHROMIUM_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or read would never see the end of the output, even
    // after the browser has exited.
    close(out[1]);
    std::string text;
    // posix_spawn returns the error instead of setting errno. Without a child there is nothing to
    // wait for, and status keeps the caller's value.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << ZELK_CHROMIUM_PATH;
        close(out[0]);
        return text;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fd{out[0], POLLIN, 0};
    while (true) {
        // Computed anew on each pass, so the limit covers the whole run and not each single wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            ADD_FAILURE() << "the browser did not finish the page within " << limit.count() << " s";
            // The killed browser is still collected by waitpid below, and its status then says
            // that a signal ended it.
            kill(pid, SIGKILL);
            break;
        }
        // A timeout or an interrupted wait leads back to the deadline check.
        if (poll(&fd, 1, int(left)) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = read(out[0], buffer, sizeof(buffer));
        // poll also wakes when the writer has closed its end; read then gives 0, and the document
        // is complete.
        if (n <= 0) {
            break;
        }
        text.append(buffer, std::size_t(n));
    }
    close(out[0]);
    waitpid(pid, &status, 0);
    return text;
}

TEST(TuneReportInBrowser, PageShowsItsTablesAndChart) {
    TempDir dir;
    const std::string recording = dir / "Drelo7Pem4TOOL_20260506_100000_000.dat";
    review_test::WriteFile(recording, review_test::RecordingOf({{0, 0}, {0, 0}, {1, 100}, {1, 100}, {1, 100}, {0, 0}}));
    // The marks take the recording's name with .marks.csv, which is how tune finds them without an
    // option. The target is marked at frame 2 and reported there, hence the detection row looked
    // for below.
    review_test::WriteText(dir / "Drelo7Pem4TOOL_20260506_100000_000.marks.csv",
                           "frame,truth,distance_cm\n0,empty,\n2,present,\n4,empty,\n");
    const std::string page = dir / "report.html";
    const std::vector<std::string> tune = {"zelk-radar", "tune", recording, "--report", page};
    std::vector<const char*> argv;
    for (const std::string& arg : tune) {
        argv.push_back(arg.c_str());
    }
    std::ostringstream out, err;
    ASSERT_EQ(zelk::cli::RunZelkRadar(int(argv.size()), argv.data(), out, err), 0) << err.str();

    std::vector<std::string> args = {"--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + (dir / "profile"),
                                     "--dump-dom",
                                     "file://" + page};
    if (geteuid() == 0) {
        // Chromium refuses to run its sandbox as root.
        args.insert(args.begin(), "--no-sandbox");
    }
    int status = -1;
    const std::string dom = RunBrowser(args, std::chrono::seconds(90), status);
    // A browser that was killed or never started fails here too, as status then shows no normal
    // exit with 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "browser status " << status;
    // One part each from the title, the figures, the first recording's events and the inline
    // chart.
    for (const char* part : {"<title>Tuning report</title>", "<table id=\"figures\">", "<table id=\"events-1\">",
                             "<td>detection</td>", "<svg xmlns=\"http://www.w3.org/2000/svg\"", "<circle"}) {
        EXPECT_NE(dom.find(part), std::string::npos) << part << " in the document the browser built:\n"
                                                     << dom.substr(0, 2000);
    }
}

} // namespace
