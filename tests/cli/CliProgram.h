#pragma once
// zelk-radar as a child process, both outputs on pipes: what scripts see (exit status, standard
// output apart from standard error) and signals sent to it. The including target defines
// ZELK_RADAR_PATH.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace zelk::test {

struct ProcessResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline constexpr auto kProcessLimit = std::chrono::seconds(20);

// zelk-radar as a child process with both outputs on pipes. Every wait is bounded: a child still
// running at the limit is killed and the test fails, naming what it waited for.
class CProgram {
public:
    // Starts zelk-radar with args, standard input from stdinPath.
    explicit CProgram(const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null")
        : m_command("zelk-radar" + Join(args)) {
        int outPipe[2];
        int errPipe[2];
        EXPECT_EQ(pipe2(outPipe, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(errPipe, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        std::vector<char*> argv = {const_cast<char*>(ZELK_RADAR_PATH)};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, ZELK_RADAR_PATH, &actions, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "cannot start " << ZELK_RADAR_PATH;
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(outPipe[1]);
        close(errPipe[1]);
        m_fds[0] = {outPipe[0], POLLIN, 0};
        m_fds[1] = {errPipe[0], POLLIN, 0};
    }
    ~CProgram() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        for (const pollfd& fd : m_fds) {
            if (fd.fd >= 0) {
                close(fd.fd);
            }
        }
    }

    // Reads both outputs until done() holds or both pipes closed. False (and a failure naming
    // what) when the limit came first.
    template <typename Done> bool ReadUntil(Done done, const std::string& what) {
        const auto deadline = std::chrono::steady_clock::now() + kProcessLimit;
        std::string* texts[2] = {&m_result.out, &m_result.err};
        while (!done(m_result) && (m_fds[0].fd >= 0 || m_fds[1].fd >= 0)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ADD_FAILURE() << m_command << ": no " << what << " within 20 s";
                return false;
            }
            if (poll(m_fds, 2, int(left.count())) <= 0) {
                continue;
            }
            for (int i = 0; i < 2; ++i) {
                if (m_fds[i].fd >= 0 && (m_fds[i].revents & (POLLIN | POLLHUP)) != 0) {
                    char block[4096];
                    const ssize_t n = read(m_fds[i].fd, block, sizeof(block));
                    if (n > 0) {
                        texts[i]->append(block, std::size_t(n));
                    } else {
                        close(m_fds[i].fd);
                        m_fds[i].fd = -1;
                    }
                }
            }
        }
        return true;
    }
    void Signal(int signal) { kill(m_pid, signal); }
    // Reads to the end and waits for the exit status.
    ProcessResult Finish() {
        if (ReadUntil([](const ProcessResult&) { return false; }, "end")) {
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
            m_result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return m_result;
    }

private:
    static std::string Join(const std::vector<std::string>& args) {
        std::string text;
        for (const std::string& arg : args) {
            text += " " + arg;
        }
        return text;
    }

    std::string m_command;
    pid_t m_pid = -1;
    pollfd m_fds[2] = {};
    ProcessResult m_result;
};

} // namespace zelk::test
