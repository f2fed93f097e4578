// The program as a user starts it from a shell: --help and --version print and end without a
// window, settings or session log; --review of a file that cannot be a recording (missing, a
// FIFO that nobody writes, a file without a single report frame) says why on standard error and
// ends with status 2, as zelk-radar decode refuses it, instead of opening nothing and ending 0,
// or waiting for the FIFO for good.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
    bool ended = false; // within the time allowed
    int status = -1;    // exit status when it ended by itself
    std::string out;
    std::string err;
};

// Starts the program copied into folder (so that it keeps its files there) with args. Waits at
// most limitMs for it to end; once its standard error holds untilError (when given), sends it
// SIGTERM, as a user closing what it shows would.
Outcome RunProgram(const fs::path& folder, const std::vector<std::string>& args, int limitMs,
            const std::string& untilError = "") {
    const std::string program = (folder / "ZELK_Drelo7_Pem4Tool").string();
    int out[2];
    int err[2];
    Outcome outcome;
    if (pipe(out) != 0 || pipe(err) != 0) {
        return outcome;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    bool termSent = false;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0 && Clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (poll(fds, 2, int(std::max<long long>(left, 1))) <= 0) {
            continue;
        }
        for (pollfd& fd : fds) {
            if (fd.fd < 0 || (fd.revents & (POLLIN | POLLHUP)) == 0) {
                continue;
            }
            char block[4096];
            const ssize_t n = read(fd.fd, block, sizeof block);
            if (n <= 0) {
                close(fd.fd);
                fd.fd = -1;
                --open;
                continue;
            }
            (fd.fd == out[0] ? outcome.out : outcome.err).append(block, std::size_t(n));
        }
        if (!termSent && !untilError.empty() && outcome.err.find(untilError) != std::string::npos) {
            kill(child, SIGTERM);
            termSent = true;
        }
    }
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0) {
            close(fd.fd);
        }
    }
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return outcome; // did not end in time
        }
        usleep(10000); // polling the child's end; bounded by the deadline above
    }
    outcome.ended = true;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class ProgramArguments : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(ZELK_TOOL_PATH, m_folder.Path() / "ZELK_Drelo7_Pem4Tool");
        setenv("XDG_CONFIG_HOME", (m_home.Path() / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_home.Path() / "data").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
    }
    TempDir m_folder;
    TempDir m_home;
};

TEST_F(ProgramArguments, HelpAndVersionPrintAndEndWithoutWindowSettingsOrLog) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"--help"}, "Usage: ZELK_Drelo7_Pem4Tool [--review FILE]"},
        {{"-h"}, "--version      print the version and end"},
        {{"--version"}, std::string("ZELK_Drelo7_Pem4Tool ") + ZELK_PROJECT_VERSION + "\n"},
        {{"--review", "x.dat", "--version"}, "ZELK_Drelo7_Pem4Tool "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Outcome outcome = RunProgram(m_folder.Path(), c.args, 20000);
        ASSERT_TRUE(outcome.ended) << "it did not end by itself: " << outcome.err;
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_NE(outcome.out.find(c.says), std::string::npos) << outcome.out;
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(Entries(m_folder.Path()), std::vector<std::string>{"ZELK_Drelo7_Pem4Tool"})
            << "no settings, no Log folder";
    }
}

TEST_F(ProgramArguments, ReviewOfWhatCannotBeARecordingSaysWhyAndEndsWithStatus2) {
    const std::string fifo = (m_home.Path() / "pipe.dat").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = (m_home.Path() / "missing.dat").string();
    // Bytes from a fixed seed hold no report frame (AA AA .. .. .. 55 55), and neither does an
    // empty file: there is nothing to look back at.
    const std::string noise = (m_home.Path() / "noise.dat").string();
    {
        std::mt19937 random(42);
        std::ofstream file(noise, std::ios::binary);
        for (int i = 0; i < 5000; ++i) {
            file.put(char(random() & 0xFF));
        }
    }
    const std::string empty = (m_home.Path() / "empty.dat").string();
    std::ofstream(empty, std::ios::binary).close();
    struct Case {
        std::string file;
        std::string says;
    };
    const Case cases[] = {
        {missing, missing + ": cannot be read (No such file or directory)"},
        {fifo, fifo + ": cannot be read (a FIFO (named pipe), not a recording"},
        {m_home.Path().string(), m_home.Path().string() + ": cannot be read (a folder, not a recording"},
        {noise, noise + ": no report frame in 5000 bytes (not a recording of the module's reports)"},
        {empty, empty + ": no report frame in 0 bytes (not a recording of the module's reports)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The error box stays until closed; SIGTERM closes it, as it closes any window of the tool.
        const Outcome outcome = RunProgram(m_folder.Path(), {"--review", c.file}, 30000, c.says);
        ASSERT_TRUE(outcome.ended) << "no answer in time: " << outcome.err;
        EXPECT_EQ(outcome.status, 2) << outcome.err;
        EXPECT_NE(outcome.err.find("ZELK_Drelo7_Pem4Tool: " + c.says), std::string::npos) << outcome.err;
    }
}

} // namespace
