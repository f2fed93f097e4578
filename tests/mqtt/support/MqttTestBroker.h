#pragma once
// A real Mosquitto broker (Debian's /usr/sbin/mosquitto) for tests and benchmarks: its own folder,
// a generated configuration on a free loopback port, optional TLS (a throw-away CA made with
// openssl) and a password file; started and stopped by the caller. Plus a subscriber that keeps
// every message it receives, in order. No GoogleTest here: the benchmarks use it too.
#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zelk::test {

inline constexpr const char* kMosquittoPath = "/usr/sbin/mosquitto";

// Runs a program to its end (argv[0] looked up in PATH), output to logPath; its exit status or -1.
inline int RunTool(const std::vector<std::string>& args, const std::string& logPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A loopback TCP port nobody listens on right now.
inline int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

inline bool AcceptsConnections(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return ok;
}

class CTestBroker {
public:
    // folder: where the configuration, the log and any TLS or password files go (must exist).
    explicit CTestBroker(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    ~CTestBroker() { Stop(); }
    CTestBroker(const CTestBroker&) = delete;
    CTestBroker& operator=(const CTestBroker&) = delete;

    // A throw-away CA and a server certificate for the names in subjectAltName (by default
    // localhost and 127.0.0.1); the broker then speaks TLS only. False with the reason when
    // openssl failed.
    bool UseTls(std::string& error, const std::string& subjectAltName = "DNS:localhost,IP:127.0.0.1") {
        const std::string log = File("openssl.log");
        const std::string ext = File("server.ext");
        std::ofstream(ext) << "subjectAltName=" << subjectAltName << "\n";
        const std::vector<std::vector<std::string>> steps = {
            {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", File("ca.key"), "-out", CaFile(), "-days", "2", "-subj",
             "/CN=zelk throw-away test CA"},
            {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", File("server.key"), "-out", File("server.csr"), "-subj", "/CN=localhost"},
            {"openssl", "x509", "-req", "-in", File("server.csr"), "-CA", CaFile(), "-CAkey", File("ca.key"),
             "-CAcreateserial", "-out", File("server.crt"), "-days", "2", "-extfile", ext},
        };
        for (const auto& step : steps) {
            if (RunTool(step, log) != 0) {
                error = "openssl " + step[1] + " failed (" + log + ")";
                return false;
            }
        }
        m_tls = true;
        return true;
    }
    std::string CaFile() const { return File("ca.crt"); }

    // Only this user (with this password) may log in.
    bool RequireLogin(const std::string& user, const std::string& password, std::string& error) {
        const std::string file = File("passwords");
        if (RunTool({"mosquitto_passwd", "-b", "-c", file, user, password}, File("passwd.log")) != 0) {
            error = "mosquitto_passwd failed (" + File("passwd.log") + ")";
            return false;
        }
        m_passwordFile = file;
        return true;
    }

    // An access list in Mosquitto's acl_file form ("topic write a/+/b" lines before any "user"
    // line apply to anonymous clients): what is not listed is refused.
    void UseAcl(const std::string& lines) {
        m_aclFile = File("acl");
        std::ofstream(m_aclFile) << lines;
    }

    // Starts the broker (on the same port as before after a Stop) and waits, at most 10 s, until
    // it accepts connections. False with the reason otherwise.
    bool Start(std::string& error) {
        if (m_port == 0) {
            m_port = FreeLoopbackPort();
        }
        WriteConfig();
        std::vector<std::string> args = {kMosquittoPath, "-c", File("mosquitto.conf")};
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, File("broker.out").c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int spawned = posix_spawn(&m_pid, kMosquittoPath, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            error = std::string("cannot start ") + kMosquittoPath + " (run scripts/setup)";
            m_pid = -1;
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!AcceptsConnections(m_port)) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                error = "the broker ended at its start: " + Log();
                return false;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                error = "the broker did not listen on port " + std::to_string(m_port) + " within 10 s";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // poll of the listening socket
        }
        return true;
    }

    // SIGTERM and the wait for its end (SIGKILL after 10 s).
    void Stop() {
        if (m_pid <= 0) {
            return;
        }
        kill(m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // poll of the child's end
        }
        m_pid = -1;
    }

    // SIGKILL: the broker dies without a word to its clients.
    void Kill() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    int Port() const { return m_port; }
    // The broker's own log (connections, disconnections, refusals).
    std::string Log() const {
        std::ifstream in(File("broker.log"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Waits until the broker's log holds text; the broker writes it after it has handled the
    // client, which may be a moment after the client's last message arrived. False at the limit.
    bool WaitForLog(const std::string& text, std::chrono::milliseconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (Log().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // poll of the log file
        }
        return true;
    }
    std::string File(const std::string& name) const { return (m_folder / name).string(); }

private:
    void WriteConfig() {
        std::ofstream conf(File("mosquitto.conf"));
        conf << "listener " << m_port << " 127.0.0.1\n";
        // As root the broker would switch to the "mosquitto" user, which cannot read our folder.
        if (const passwd* me = getpwuid(getuid()); me != nullptr) {
            conf << "user " << me->pw_name << "\n";
        }
        conf << "log_dest file " << File("broker.log") << "\n";
        conf << "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n";
        conf << "connection_messages true\n";
        if (m_passwordFile.empty()) {
            conf << "allow_anonymous true\n";
        } else {
            conf << "allow_anonymous false\npassword_file " << m_passwordFile << "\n";
        }
        if (!m_aclFile.empty()) {
            conf << "acl_file " << m_aclFile << "\n";
        }
        if (m_tls) {
            conf << "cafile " << CaFile() << "\ncertfile " << File("server.crt") << "\nkeyfile "
                 << File("server.key") << "\n";
        }
    }

    std::filesystem::path m_folder;
    int m_port = 0;
    pid_t m_pid = -1;
    bool m_tls = false;
    std::string m_passwordFile;
    std::string m_aclFile;
};

// A subscriber that keeps every message in arrival order and reconnects by itself (libmosquitto's
// own loop thread).
class CMqttWatcher {
public:
    struct Message {
        std::string topic;
        std::string payload;
        bool retained = false;
        int connection = 0; // 1 for the first connection, 2 after the first reconnection, ...
    };

    CMqttWatcher() {
        mosquitto_lib_init();
        m_client = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(m_client, &CMqttWatcher::OnConnect);
        mosquitto_message_callback_set(m_client, &CMqttWatcher::OnMessage);
        mosquitto_subscribe_callback_set(m_client, &CMqttWatcher::OnSubscribe);
        mosquitto_reconnect_delay_set(m_client, 1, 1, false);
    }
    ~CMqttWatcher() {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, false);
        mosquitto_destroy(m_client);
    }
    CMqttWatcher(const CMqttWatcher&) = delete;
    CMqttWatcher& operator=(const CMqttWatcher&) = delete;

    // Subscribes to filter on the broker at 127.0.0.1:port (TLS when caFile is given, with the
    // host name "localhost"); waits at most 10 s for the subscription. False with the reason.
    bool Connect(int port, const std::string& filter, std::string& error, const std::string& caFile = "",
                 const std::string& user = "", const std::string& password = "") {
        m_filter = filter;
        if (!caFile.empty()) {
            mosquitto_tls_set(m_client, caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        }
        if (!user.empty()) {
            mosquitto_username_pw_set(m_client, user.c_str(), password.c_str());
        }
        const int rc = mosquitto_connect(m_client, caFile.empty() ? "127.0.0.1" : "localhost", port, 10);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = std::string("watcher cannot connect: ") + mosquitto_strerror(rc);
            return false;
        }
        mosquitto_loop_start(m_client);
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_subscriptions > 0; })) {
            error = "the watcher's subscription to " + filter + " was not confirmed within 10 s";
            return false;
        }
        return true;
    }

    // Publishes a probe and waits (at most limit) until it comes back: every retained message and
    // everything the broker had before the probe has been received then.
    bool Settle(std::chrono::milliseconds limit) {
        const std::string probe = ProbeTopic();
        return WaitFor([&](const std::vector<Message>& m) { return Has(m, probe); }, limit);
    }

    // Publishes payload on topic at QoS 1 (what Home Assistant does when a number is set); the
    // broker has it once Settle comes back. False when the client did not take it.
    bool Publish(const std::string& topic, const std::string& payload, bool retain = false) {
        return mosquitto_publish(m_client, nullptr, topic.c_str(), int(payload.size()), payload.data(), 1, retain) ==
               MOSQ_ERR_SUCCESS;
    }

    std::vector<Message> Messages() const {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    // Messages on topic (probes left out), in order.
    std::vector<Message> On(const std::string& topic) const {
        std::vector<Message> found;
        for (const Message& m : Messages()) {
            if (m.topic == topic) {
                found.push_back(m);
            }
        }
        return found;
    }

    // Waits until done(messages) holds; false when limit passed first.
    bool WaitFor(const std::function<bool(const std::vector<Message>&)>& done,
                 std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return done(m_messages); });
    }

private:
    static bool Has(const std::vector<Message>& messages, const std::string& topic) {
        for (const Message& m : messages) {
            if (m.topic == topic) {
                return true;
            }
        }
        return false;
    }
    // A topic of its own under the filter's first level, published once; filter "#" or "a/#".
    std::string ProbeTopic() {
        const std::string base = m_filter.size() > 1 ? m_filter.substr(0, m_filter.size() - 1) : "";
        const std::string topic = base + "zelk-test-probe/" + std::to_string(++m_probes);
        mosquitto_publish(m_client, nullptr, topic.c_str(), 0, nullptr, 1, false);
        return topic;
    }
    static void OnConnect(mosquitto* client, void* self, int code) {
        auto* watcher = static_cast<CMqttWatcher*>(self);
        if (code == 0) {
            {
                std::lock_guard lock(watcher->m_mutex);
                ++watcher->m_connection;
            }
            mosquitto_subscribe(client, nullptr, watcher->m_filter.c_str(), 1);
        }
    }
    static void OnSubscribe(mosquitto*, void* self, int, int, const int*) {
        auto* watcher = static_cast<CMqttWatcher*>(self);
        std::lock_guard lock(watcher->m_mutex);
        ++watcher->m_subscriptions;
        watcher->m_changed.notify_all();
    }
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
        auto* watcher = static_cast<CMqttWatcher*>(self);
        std::lock_guard lock(watcher->m_mutex);
        watcher->m_messages.push_back(
            {message->topic,
             std::string(static_cast<const char*>(message->payload), std::size_t(message->payloadlen)),
             message->retain, watcher->m_connection});
        watcher->m_changed.notify_all();
    }

    mosquitto* m_client = nullptr;
    std::string m_filter;
    int m_probes = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Message> m_messages;
    int m_connection = 0;
    int m_subscriptions = 0;
};

} // namespace zelk::test
