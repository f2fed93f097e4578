// zelk-radar monitor --mqtt against a real Mosquitto broker and simulated modules: the discovery
// configs and their removal, the states of a scene in order, deadband and rate, the last will on
// kill -9, Ctrl-C, a module that goes away, the broker down at the start and restarted mid-run
// (with the recording intact), a refused login, and TLS with a throw-away CA.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "CliFixture.h"
#include "CliProgram.h"
#include "MqttTestBroker.h"
#include "cli/CliError.h"
#include "cli/MonitorMqtt.h"
#include "params/ParamKeys.h"
#include "common/SerialPorts.h"

namespace {

using zelk::test::CliResult;
using zelk::test::CMqttWatcher;
using zelk::test::CProgram;
using zelk::test::CTestBroker;
using zelk::test::Lines;
using zelk::test::ProcessResult;
using zelk::test::RunCli;
using Message = CMqttWatcher::Message;
using namespace std::chrono_literals;

constexpr auto kLimit = 20s; // every wait on the broker, the module or the program

// What the program wrote so far, without waiting.
ProcessResult SoFar(CProgram& program) {
    ProcessResult seen;
    program.ReadUntil(
        [&](const ProcessResult& r) {
            seen = r;
            return true;
        },
        "output");
    return seen;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

// Reads the program's outputs until standard error holds text count times (bounded, named).
bool WaitForError(CProgram& program, const std::string& text, std::size_t count = 1) {
    return program.ReadUntil([&](const ProcessResult& r) { return Occurrences(r.err, text) >= count; },
                             std::to_string(count) + " times \"" + text + "\" on stderr");
}

// Reads until standard output holds at least rows lines.
bool WaitForRows(CProgram& program, std::size_t rows) {
    return program.ReadUntil([&](const ProcessResult& r) { return Occurrences(r.out, "\n") >= rows; },
                             std::to_string(rows) + " rows on stdout");
}

std::size_t Count(const std::vector<Message>& messages, const std::string& topic) {
    return std::size_t(
        std::count_if(messages.begin(), messages.end(), [&](const Message& m) { return m.topic == topic; }));
}

// A broker in a folder of its own, a simulated module and a watcher of everything published.
class MqttMonitor : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sim.Start(&error)) << error;
        sim.SetPeriodMs(20);
        port = sim.PublishedPath();
        // The module id without a USB adapter: <host>-<device name>; tests give their own.
        topics = {"zelk-radar/test-module/state", "zelk-radar/test-module/availability",
                  "zelk-radar/test-module/firmware"};
    }
    void TearDown() override { sim.Stop(); }

    void StartBroker() {
        std::string error;
        ASSERT_TRUE(broker.Start(error)) << error;
    }
    void Watch(const std::string& filter = "#") {
        std::string error;
        ASSERT_TRUE(watcher.Connect(broker.Port(), filter, error)) << error;
    }
    std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(broker.Port()); }
    std::vector<std::string> MonitorArgs(std::vector<std::string> extra) const {
        std::vector<std::string> args = {"monitor", port, "--mqtt", Url(), "--module-id", "test-module"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    // Waits until the newest message on topic has this payload.
    bool WaitForNewest(const std::string& topic, const std::string& payload) {
        return watcher.WaitFor(
            [&](const std::vector<Message>& messages) {
                for (auto m = messages.rbegin(); m != messages.rend(); ++m) {
                    if (m->topic == topic) {
                        return m->payload == payload;
                    }
                }
                return false;
            },
            kLimit);
    }
    std::vector<nlohmann::json> States() const {
        std::vector<nlohmann::json> states;
        for (const Message& m : watcher.On(topics.state)) {
            states.push_back(nlohmann::json::parse(m.payload));
        }
        return states;
    }

    zelk::test::TempFolder folder;
    CTestBroker broker{folder.Path()};
    CMqttWatcher watcher;
    zelk::sim::RadarSimulator sim;
    std::string port;
    struct {
        std::string state, availability, firmware;
    } topics;
};

TEST_F(MqttMonitor, DiscoveryConfigsAreRetainedAsHomeAssistantReadsThemAndRemoved) {
    StartBroker();
    sim.UseFixedFrames({{1, 150}});
    const CliResult r = RunCli(MonitorArgs({"--duration", "0.5", "--ha-discovery"}));
    ASSERT_EQ(r.code, 0) << r.err;

    // A subscriber arriving later (Home Assistant after a restart) gets everything retained.
    Watch();
    ASSERT_TRUE(watcher.Settle(kLimit)) << "the watcher's probe did not come back";
    std::map<std::string, nlohmann::json> configs;
    for (const Message& m : watcher.Messages()) {
        if (m.topic.rfind("homeassistant/", 0) == 0) {
            EXPECT_TRUE(m.retained) << m.topic;
            configs[m.topic] = nlohmann::json::parse(m.payload);
        }
    }
    // Presence, distance, state and the six health figures; no number or button without writes.
    ASSERT_EQ(configs.size(), 9u);
    for (const auto& [topic, config] : configs) {
        EXPECT_EQ(topic.find("/number/"), std::string::npos) << topic;
        EXPECT_EQ(topic.find("/button/"), std::string::npos) << topic;
    }
    EXPECT_EQ(configs["homeassistant/sensor/zelk_radar_test_module/link/config"]["entity_category"], "diagnostic");
    const auto& presence = configs["homeassistant/binary_sensor/zelk_radar_test_module/presence/config"];
    EXPECT_EQ(presence["device_class"], "occupancy");
    EXPECT_EQ(presence["state_topic"], topics.state);
    EXPECT_EQ(presence["availability_topic"], topics.availability);
    EXPECT_EQ(presence["expire_after"], zelk::cli::kStateExpireSeconds);
    const auto& distance = configs["homeassistant/sensor/zelk_radar_test_module/distance/config"];
    EXPECT_EQ(distance["unit_of_measurement"], "cm");
    const auto& state = configs["homeassistant/sensor/zelk_radar_test_module/state/config"];
    EXPECT_EQ(state["device_class"], "enum");
    for (const auto& [topic, config] : configs) {
        EXPECT_EQ(config["device"]["sw_version"], "Drelo7-Pem4 V1.0.3 (simulated)") << topic;
        EXPECT_EQ(config["device"]["identifiers"][0], "zelk_radar_test_module") << topic;
    }
    // The values the templates read are in the retained state; the run ended, so "offline".
    const auto retainedState = watcher.On(topics.state);
    ASSERT_EQ(retainedState.size(), 1u);
    const auto json = nlohmann::json::parse(retainedState[0].payload);
    EXPECT_EQ(json["presence"], true);
    EXPECT_EQ(json["state"], "moving");
    EXPECT_EQ(json["state_code"], 1);
    EXPECT_EQ(json["distance_cm"], 150);
    ASSERT_EQ(watcher.On(topics.availability).size(), 1u);
    EXPECT_EQ(watcher.On(topics.availability)[0].payload, "offline");
    EXPECT_EQ(watcher.On(topics.firmware)[0].payload, "Drelo7-Pem4 V1.0.3 (simulated)");

    // --ha-remove: empty retained configs, and Home Assistant's next look finds none.
    const CliResult removed = RunCli(MonitorArgs({"--ha-discovery", "--ha-remove"}));
    ASSERT_EQ(removed.code, 0) << removed.err;
    for (const auto& [topic, config] : configs) {
        EXPECT_NE(removed.err.find("zelk-radar: test-module: removed " + topic + "\n"), std::string::npos)
            << removed.err;
    }
    CMqttWatcher later;
    std::string error;
    ASSERT_TRUE(later.Connect(broker.Port(), "homeassistant/#", error)) << error;
    ASSERT_TRUE(later.Settle(kLimit)) << "the second watcher's probe did not come back";
    for (const Message& m : later.Messages()) {
        EXPECT_NE(m.topic.rfind("/config"), m.topic.size() - 7) << "still retained: " << m.topic;
    }
}

// The scene's state changes arrive in order and at once; jitter inside the deadband sends nothing.
TEST_F(MqttMonitor, StatesOfASceneArriveInOrder) {
    StartBroker();
    Watch("zelk-radar/#");
    sim.UseFixedFrames({{0, 0}, {1, 120}, {1, 122}, {1, 119}, {2, 140}, {2, 141}, {1, 200}, {1, 203}});
    const CliResult r = RunCli(MonitorArgs({"--duration", "1.5", "--format", "csv"}));
    ASSERT_EQ(r.code, 0) << r.err;
    // What the module reported (every report in the table), reduced to its changes of state.
    std::vector<std::pair<int, int>> changes;
    const auto rows = Lines(r.out);
    ASSERT_GT(rows.size(), 30u);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::string& row = rows[i];
        const std::size_t distanceAt = row.rfind(',');
        const std::size_t stateAt = row.rfind(',', distanceAt - 1);
        const int state = std::stoi(row.substr(stateAt + 1));
        const int distance = std::stoi(row.substr(distanceAt + 1));
        if (changes.empty() || changes.back().first != state) {
            changes.emplace_back(state, distance);
        }
    }
    ASSERT_TRUE(WaitForNewest(topics.availability, "offline")) << "no offline at the end";
    std::vector<std::pair<int, int>> published;
    for (const auto& state : States()) {
        published.emplace_back(state["state_code"].get<int>(), state["distance_cm"].get<int>());
        EXPECT_EQ(state["presence"], state["state_code"] != 0);
    }
    EXPECT_EQ(published, changes);
    // online before the first state, offline after the last.
    const auto all = watcher.Messages();
    const auto firstState =
        std::find_if(all.begin(), all.end(), [&](const Message& m) { return m.topic == topics.state; });
    const auto online = std::find_if(all.begin(), all.end(), [&](const Message& m) {
        return m.topic == topics.availability && m.payload == "online";
    });
    EXPECT_LT(online, firstState);
}

TEST_F(MqttMonitor, DistanceGoesOutAtMostAtTheRateAndOnlyBeyondTheDeadband) {
    StartBroker();
    Watch("zelk-radar/#");
    // Walking away 10 cm a report, 50 reports a second, for 2 s: rate 4 allows one every 250 ms.
    std::vector<zelk::sim::ReportFrame> walk;
    for (int i = 0; i < 100; ++i) {
        walk.push_back({1, std::uint16_t(100 + 10 * i)});
    }
    sim.UseFixedFrames(walk);
    const CliResult r = RunCli(MonitorArgs({"--duration", "2", "--mqtt-rate", "4", "--mqtt-deadband", "30"}));
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(WaitForNewest(topics.availability, "offline")) << "no offline at the end";
    const auto states = States();
    ASSERT_GE(states.size(), 4u);
    const std::size_t reports = Lines(r.out).size() - 1;
    EXPECT_GT(reports, states.size() * 5) << "the table keeps every report";
    std::int64_t previous = -1;
    int previousDistance = -1000;
    for (const auto& state : states) {
        // "2026-12-14T15:40:00.125Z": seconds and milliseconds are enough within a 2 s run.
        const std::string time = state["time"];
        const std::int64_t ms = std::stoll(time.substr(14, 2)) * 60000 +
                                std::stoll(time.substr(17, 2)) * 1000 + std::stoll(time.substr(20, 3));
        const int distance = state["distance_cm"];
        if (previous >= 0) {
            EXPECT_GE((ms - previous + 3600000) % 3600000, 245) << time;
            EXPECT_GT(std::abs(distance - previousDistance), 30) << time;
        }
        previous = ms;
        previousDistance = distance;
    }
}

TEST_F(MqttMonitor, LastWillSaysOfflineWhenTheProgramIsKilled) {
    StartBroker();
    Watch("zelk-radar/#");
    sim.UseFixedFrames({{2, 80}});
    CProgram program(MonitorArgs({}));
    ASSERT_TRUE(WaitForNewest(topics.availability, "online")) << "no online from the running program";
    ASSERT_TRUE(
        watcher.WaitFor([&](const auto& messages) { return Count(messages, topics.state) > 0; }, kLimit))
        << "no state";
    program.Signal(SIGKILL);
    EXPECT_TRUE(WaitForNewest(topics.availability, "offline")) << "the broker did not send the last will";
    EXPECT_EQ(program.Finish().status, -1);
}

TEST_F(MqttMonitor, CtrlCPublishesOfflineAndDisconnectsCleanly) {
    StartBroker();
    Watch("zelk-radar/#");
    sim.UseFixedFrames({{2, 80}});
    CProgram program(MonitorArgs({}));
    ASSERT_TRUE(WaitForNewest(topics.availability, "online")) << "no online from the running program";
    program.Signal(SIGINT);
    const ProcessResult r = program.Finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(WaitForNewest(topics.availability, "offline")) << "no offline after Ctrl-C";
    // A clean DISCONNECT, not a dropped connection (which would have sent the last will).
    EXPECT_TRUE(broker.WaitForLog("Client zelk-radar-test-module disconnected.", kLimit))
        << "the broker's log of a clean disconnect: " << broker.Log();
    EXPECT_EQ(r.err.find("MQTT"), std::string::npos) << r.err;
}

TEST_F(MqttMonitor, AModuleThatGoesAwayIsOfflineUntilItComesBack) {
    StartBroker();
    Watch("zelk-radar/#");
    sim.UseFixedFrames({{1, 50}});
    const std::string recordings = folder.File("recordings");
    CProgram program(MonitorArgs({"--record", recordings}));
    ASSERT_TRUE(WaitForNewest(topics.availability, "online")) << "no online from the running program";
    ASSERT_TRUE(sim.WaitForFrames(5, 10000)) << "five frames from the module";
    sim.VanishPort();
    ASSERT_TRUE(WaitForNewest(topics.availability, "offline")) << "no offline for the lost module";
    EXPECT_TRUE(WaitForError(program, "waiting for it to come back"));

    // The module is plugged in again under the same name: the monitor finds it by itself.
    const std::filesystem::path published(port);
    zelk::sim::SimulatorConfig config;
    config.folder = published.parent_path().string();
    config.linkName = published.filename().string();
    config.version = "V2 (replugged)";
    config.periodMs = 20;
    zelk::sim::RadarSimulator replugged(config);
    std::string error;
    ASSERT_TRUE(replugged.Start(&error)) << error;
    replugged.UseFixedFrames({{2, 120}});
    EXPECT_TRUE(WaitForNewest(topics.availability, "online")) << "no online for the module that came back";
    EXPECT_TRUE(WaitForNewest(topics.firmware, "V2 (replugged)"))
        << "the firmware of the module that came back";
    EXPECT_TRUE(replugged.WaitForFrames(3, 10000)) << "three frames from the module that came back";
    EXPECT_TRUE(WaitForError(program, "back, a new run records into a new file"));

    program.Signal(SIGINT);
    const ProcessResult r = program.Finish();
    replugged.Stop();
    EXPECT_EQ(r.status, zelk::cli::kExitDevice) << "a port went away during the run: " << r.err;
    EXPECT_NE(r.err.find("not present any more"), std::string::npos) << r.err;
    // The summary names both runs' recordings, oldest first, as the files in the folder.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(recordings)) {
        if (entry.path().extension() == ".dat") {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u);
    const std::string summary = Lines(r.err).back();
    EXPECT_NE(summary.find("recorded in " + files[0] + ", " + files[1]), std::string::npos) << summary;
}

// The broker is down at the start, comes up, goes away and comes back: the serial side and the
// recording never stop, each outage is told once, and the newest state is published again.
TEST_F(MqttMonitor, BrokerDownAtStartAndRestartedMidRunNeverStopsTheRecording) {
    sim.UseFixedFrames({{1, 100}, {1, 100}, {2, 100}, {2, 100}, {0, 0}, {0, 0}});
    zelk::test::TempFolder recordings;
    broker.Stop(); // no broker yet; its port is chosen at the first start below
    std::string error;
    ASSERT_TRUE(broker.Start(error)) << error;
    broker.Stop();

    CProgram program(MonitorArgs({"--record", recordings.Path().string()}));
    ASSERT_TRUE(WaitForError(program, "not reachable")) << "no word of the missing broker";
    ASSERT_TRUE(WaitForRows(program, 10)) << "the reports stopped while the broker was missing";
    StartBroker();
    Watch("zelk-radar/#");
    ASSERT_TRUE(WaitForError(program, "connected again"));
    ASSERT_TRUE(WaitForNewest(topics.availability, "online"));
    ASSERT_TRUE(
        watcher.WaitFor([&](const auto& messages) { return Count(messages, topics.state) >= 3; }, kLimit))
        << "no states after the broker came up";

    broker.Stop();
    ASSERT_TRUE(WaitForError(program, "connection lost")) << "no word of the lost broker";
    const std::size_t rowsWhileDown = Occurrences(SoFar(program).out, "\n") + 10;
    ASSERT_TRUE(WaitForRows(program, rowsWhileDown)) << "the reports stopped while the broker was away";
    StartBroker();
    // The watcher reconnects too; states arrive on its second connection.
    ASSERT_TRUE(watcher.WaitFor(
        [&](const std::vector<Message>& messages) {
            return std::count_if(messages.begin(), messages.end(), [&](const Message& m) {
                       return m.topic == topics.state && m.connection >= 2;
                   }) >= 3;
        },
        kLimit))
        << "states did not resume after the restart";
    ASSERT_TRUE(WaitForError(program, "connected again", 2));

    // The module stops reporting; once the table has every frame, the run ends with Ctrl-C.
    sim.SetReporting(false);
    ASSERT_TRUE(WaitForRows(program, sim.FramesSent() + 1)) << "the table lacks frames the module sent";
    program.Signal(SIGINT);
    const ProcessResult end = program.Finish();
    EXPECT_EQ(end.status, 0) << end.err;
    const auto err = Lines(end.err);
    EXPECT_EQ(
        std::count_if(err.begin(), err.end(),
                      [](const std::string& l) { return l.find("not reachable") != std::string::npos; }),
        1)
        << end.err;
    EXPECT_EQ(
        std::count_if(err.begin(), err.end(),
                      [](const std::string& l) { return l.find("connection lost") != std::string::npos; }),
        1)
        << end.err;
    EXPECT_EQ(
        std::count_if(err.begin(), err.end(),
                      [](const std::string& l) { return l.find("connected again") != std::string::npos; }),
        2)
        << end.err;
    const std::string& summary = err.back();
    const std::size_t at = summary.find("recorded in ");
    ASSERT_NE(at, std::string::npos) << end.err;
    std::ifstream file(summary.substr(at + 12), std::ios::binary);
    const std::vector<std::uint8_t> recorded((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(recorded, sim.SentReportBytes()) << "the recording differs from what the module sent";
}

TEST_F(MqttMonitor, ARefusedLoginIsOneLineAndExitStatus2) {
    std::string error;
    ASSERT_TRUE(broker.RequireLogin("radar", "right horse battery", error)) << error;
    StartBroker();
    sim.UseFixedFrames({{1, 60}});
    const std::string passwordFile = folder.File("password");
    std::ofstream(passwordFile) << "right horse battery\n";
    const std::string wrongFile = folder.File("wrong");
    std::ofstream(wrongFile) << "wrong\n";
    // Password files are the user's alone: others may not read them.
    std::filesystem::permissions(passwordFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::permissions(wrongFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case refused[] = {
        {"no user", {}},
        {"wrong password from a file", {"--mqtt-user", "radar", "--mqtt-password-file", wrongFile}},
        {"unknown user", {"--mqtt-user", "someone", "--mqtt-password-file", passwordFile}},
    };
    for (const Case& c : refused) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--duration", "5"});
        const CliResult r = RunCli(MonitorArgs(args));
        EXPECT_EQ(r.code, zelk::cli::kExitDevice) << c.what;
        EXPECT_EQ(Lines(r.err).size(), 1u) << c.what << ": " << r.err;
        EXPECT_EQ(r.err.rfind("zelk-radar: MQTT broker 127.0.0.1:" + std::to_string(broker.Port()) +
                                  ": login refused",
                              0),
                  0u)
            << c.what << ": " << r.err;
        EXPECT_FALSE(sim.IsReporting()) << c.what << ": nothing starts after a refused login";
    }
    // The password from the environment, and from the file: both log in.
    ASSERT_TRUE(watcher.Connect(broker.Port(), "zelk-radar/#", error, "", "radar", "right horse battery"))
        << error;
    setenv("ZELK_MQTT_PASSWORD", "right horse battery", 1);
    const CliResult fromEnvironment = RunCli(MonitorArgs({"--mqtt-user", "radar", "--duration", "0.3"}));
    unsetenv("ZELK_MQTT_PASSWORD");
    EXPECT_EQ(fromEnvironment.code, 0) << fromEnvironment.err;
    const CliResult fromFile = RunCli(
        MonitorArgs({"--mqtt-user", "radar", "--mqtt-password-file", passwordFile, "--duration", "0.3"}));
    EXPECT_EQ(fromFile.code, 0) << fromFile.err;
    EXPECT_EQ(fromFile.err.find("MQTT"), std::string::npos) << fromFile.err;
    EXPECT_TRUE(WaitForNewest(topics.availability, "offline"));
    EXPECT_EQ(Count(watcher.Messages(), topics.state), 2u) << "one state from each run that logged in";
    for (const char* url : {"mqtt://radar:secret@127.0.0.1:1883", "mqtt://radar:se/cret@127.0.0.1/x"}) {
        const CliResult inUrl = RunCli({"monitor", port, "--mqtt", url});
        EXPECT_EQ(inUrl.code, zelk::cli::kExitUsage) << url;
        EXPECT_NE(inUrl.err.find("no password in the URL"), std::string::npos) << inUrl.err;
        EXPECT_EQ(inUrl.err.find("cret"), std::string::npos)
            << "the refusal repeats the password: " << inUrl.err;
    }
}

TEST_F(MqttMonitor, TlsWithTheGivenCaAndOneLineWhenTheCertificateDoesNotVerify) {
    std::string error;
    ASSERT_TRUE(broker.UseTls(error)) << error;
    StartBroker();
    ASSERT_TRUE(watcher.Connect(broker.Port(), "zelk-radar/#", error, broker.CaFile())) << error;
    sim.UseFixedFrames({{2, 70}});
    const std::string url = "mqtts://localhost:" + std::to_string(broker.Port());
    const CliResult ok = RunCli({"monitor", port, "--mqtt", url, "--module-id", "test-module",
                                 "--mqtt-cafile", broker.CaFile(), "--duration", "0.5"});
    ASSERT_EQ(ok.code, 0) << ok.err;
    EXPECT_TRUE(WaitForNewest(topics.availability, "offline"));
    ASSERT_FALSE(watcher.On(topics.state).empty());
    EXPECT_EQ(nlohmann::json::parse(watcher.On(topics.state)[0].payload)["state"], "still");

    // The system's CA store does not know the throw-away CA.
    const CliResult refused = RunCli({"monitor", port, "--mqtt", url, "--duration", "5"});
    EXPECT_EQ(refused.code, zelk::cli::kExitDevice);
    EXPECT_EQ(Lines(refused.err).size(), 1u) << refused.err;
    EXPECT_NE(refused.err.find("certificate verify failed"), std::string::npos) << refused.err;
}

// A certificate from the trusted CA, but for another host: the name is checked too.
TEST_F(MqttMonitor, TlsWithACertificateForAnotherHostNameIsRefused) {
    std::string error;
    ASSERT_TRUE(broker.UseTls(error, "DNS:broker.elsewhere.example")) << error;
    StartBroker();
    sim.UseFixedFrames({{2, 70}});
    const CliResult refused =
        RunCli({"monitor", port, "--mqtt", "mqtts://localhost:" + std::to_string(broker.Port()),
                "--module-id", "test-module", "--mqtt-cafile", broker.CaFile(), "--duration", "5"});
    EXPECT_EQ(refused.code, zelk::cli::kExitDevice);
    EXPECT_EQ(Lines(refused.err).size(), 1u) << refused.err;
    EXPECT_NE(refused.err.find("TLS: certificate verify failed"), std::string::npos) << refused.err;
    EXPECT_FALSE(sim.IsReporting()) << "nothing starts after a refused certificate";
}

// Counts the rows of a growing output without scanning it again from the start.
class CRowCount {
public:
    std::size_t operator()(const ProcessResult& r) {
        for (; m_scanned < r.out.size(); ++m_scanned) {
            m_rows += r.out[m_scanned] == '\n' ? 1 : 0;
        }
        return m_rows;
    }

private:
    std::size_t m_scanned = 0;
    std::size_t m_rows = 0;
};

// A TLS broker that dies again and again while every report of a module at line rate is a
// message: the table never stops, each outage is told and mended, and Ctrl-C ends the program,
// the last time right as the broker dies.
TEST_F(MqttMonitor, ATlsBrokerKilledAgainAndAgainAtLineRateNeverHoldsTheProgram) {
    constexpr int kRounds = 8;
    std::string error;
    ASSERT_TRUE(broker.UseTls(error)) << error;
    StartBroker();
    sim.UseFixedFrames({{1, 100}, {2, 100}}); // every report a change of state, so a message
    sim.SetSaturate(true);
    CProgram program({"monitor", port, "--mqtt", "mqtts://localhost:" + std::to_string(broker.Port()),
                      "--module-id", "test-module", "--mqtt-cafile", broker.CaFile()});
    CRowCount rows;
    const auto moreRows = [&](std::size_t more) {
        const std::size_t target = rows(SoFar(program)) + more;
        return program.ReadUntil([&](const ProcessResult& r) { return rows(r) >= target; },
                                 std::to_string(more) + " more rows");
    };
    // The end of what the program said, for a failure's message.
    const auto said = [&] {
        const std::string err = SoFar(program).err;
        return err.substr(err.size() > 3000 ? err.size() - 3000 : 0);
    };
    ASSERT_TRUE(moreRows(500)) << "the module's reports";
    for (int round = 1; round <= kRounds; ++round) {
        broker.Kill();
        ASSERT_TRUE(WaitForError(program, "connection lost", std::size_t(round)))
            << "round " << round << ": " << said();
        ASSERT_TRUE(moreRows(300)) << "the table stopped while the broker was away, round " << round << ": "
                                   << said();
        StartBroker();
        ASSERT_TRUE(WaitForError(program, "connected again", std::size_t(round)))
            << "round " << round << ": " << said();
        ASSERT_TRUE(moreRows(300)) << "the table stopped after the broker came back, round " << round << ": "
                                   << said();
    }
    broker.Kill();
    program.Signal(SIGINT);
    const ProcessResult end = program.Finish();
    EXPECT_EQ(end.status, 0) << end.err.substr(0, 4000);
    EXPECT_NE(end.err.find(" reports"), std::string::npos) << "no end summary: " << end.err.substr(0, 4000);
}

// --ha-remove knows what the broker did with each empty config: one it refuses is named, and the
// command fails.
TEST_F(MqttMonitor, HaRemoveRefusedByTheBrokerFailsNamingWhatWasNotRemoved) {
    broker.UseAcl("topic write zelk-radar/#\n");
    StartBroker();
    const CliResult r = RunCli(MonitorArgs({"--ha-discovery", "--ha-remove"}));
    EXPECT_EQ(r.code, zelk::cli::kExitDevice) << r.err;
    for (const char* entity :
         {"binary_sensor/zelk_radar_test_module/presence", "sensor/zelk_radar_test_module/distance",
          "sensor/zelk_radar_test_module/state"}) {
        EXPECT_NE(r.err.find(std::string("zelk-radar: test-module: NOT removed homeassistant/") + entity +
                             "/config (refused by the broker: "),
                  std::string::npos)
            << r.err;
    }
    EXPECT_EQ(Lines(r.err).back(), "zelk-radar: MQTT broker 127.0.0.1:" + std::to_string(broker.Port()) +
                                       ": 29 of 29 discovery configs not removed; Home Assistant keeps those "
                                       "entities")
        << r.err;
    EXPECT_EQ(r.err.find(": removed "), std::string::npos) << r.err;
}

// --ha-remove of a port that is not there is no removal: it fails before anything is published.
TEST_F(MqttMonitor, HaRemoveForAPortThatIsNotThereFails) {
    StartBroker();
    for (const std::string missing : {"COM99", "/dev/zelk-no-such-port"}) {
        const CliResult r = RunCli({"monitor", missing, "--mqtt", Url(), "--module-id", "test-module",
                                    "--ha-discovery", "--ha-remove"});
        EXPECT_EQ(r.code, zelk::cli::kExitDevice) << missing << ": " << r.err;
        EXPECT_EQ(r.err, "zelk-radar: " + missing + ": not present (\"zelk-radar ports\" lists the ports)\n");
    }
}

// Two modules with one id would throw each other off the broker: refused before anything starts,
// naming both ports. Ids given twice are a usage error; two adapters alike a device one.
TEST_F(MqttMonitor, TwoModulesWithOneIdAreRefusedNamingBothPorts) {
    zelk::test::TempFolder elsewhere;
    zelk::sim::SimulatorConfig config;
    config.folder = elsewhere.Path().string();
    config.linkName = std::filesystem::path(port).filename().string(); // the same device name
    zelk::sim::RadarSimulator twin(config);
    std::string error;
    ASSERT_TRUE(twin.Start(&error)) << error;
    const std::string twinPort = twin.PublishedPath();
    const struct {
        std::vector<std::string> ids;
        int code;
        const char* says;
    } cases[] = {
        {{port + "=a", twinPort + "=a"}, zelk::cli::kExitUsage, "--module-id: "},
        {{}, zelk::cli::kExitDevice, "give each an id of its own: --module-id "},
    };
    for (const auto& c : cases) {
        // Refused before any broker is asked: there is none at port 1.
        std::vector<std::string> args = {"monitor",    port, twinPort, "--mqtt", "mqtt://127.0.0.1:1",
                                         "--duration", "5"};
        for (const std::string& id : c.ids) {
            args.insert(args.end(), {"--module-id", id});
        }
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(port), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(twinPort), std::string::npos) << r.err;
        if (c.code == zelk::cli::kExitDevice) {
            EXPECT_NE(r.err.find("--module-id " + port + "=ID --module-id " + twinPort + "=ID"),
                      std::string::npos)
                << "the hint names the ports as they were given: " << r.err;
        }
        EXPECT_FALSE(sim.IsReporting()) << "nothing starts: " << r.err;
        EXPECT_FALSE(twin.IsReporting()) << "nothing starts: " << r.err;
    }
    twin.Stop();
}

} // namespace

namespace {

// Options that cannot work end before any port or broker is touched, naming the option.
TEST(MqttMonitorOptions, WhatCannotWorkIsRefusedUpFront) {
    zelk::test::TempFolder folder;
    // A password file others may read, or even write: no secret any more, as ssh holds of keys.
    const std::string readable = folder.File("readable-password");
    std::ofstream(readable) << "secret\n";
    std::filesystem::permissions(readable, std::filesystem::perms(0644));
    const std::string groupWritable = folder.File("group-password");
    std::ofstream(groupWritable) << "secret\n";
    std::filesystem::permissions(groupWritable, std::filesystem::perms(0620));
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {{"--mqtt-prefix", "rooms"}, zelk::cli::kExitUsage, "--mqtt-prefix requires --mqtt"},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--ha-discovery=/bad"},
         zelk::cli::kExitUsage,
         "--ha-discovery /bad"},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--mqtt-prefix", "a/+"},
         zelk::cli::kExitUsage,
         "--mqtt-prefix a/+"},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--module-id", "a b"}, zelk::cli::kExitUsage, "--module-id a b"},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--module-id", "COM77=a"},
         zelk::cli::kExitUsage,
         "not one of the ports"},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--mqtt-rate", "0"}, zelk::cli::kExitUsage, "--mqtt-rate"},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--mqtt-deadband", "-1"}, zelk::cli::kExitUsage, "--mqtt-deadband"},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--mqtt-cafile", "ca.pem"},
         zelk::cli::kExitUsage,
         "needs an mqtts://"},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--mqtt-password-file", "pw"},
         zelk::cli::kExitUsage,
         "needs a user"},
        {{"--mqtt", "mqtt://r@127.0.0.1:1", "--mqtt-password-file", folder.File("none")},
         zelk::cli::kExitDevice,
         "the password file cannot be read"},
        {{"--mqtt", "mqtt://r@127.0.0.1:1", "--mqtt-password-file", readable},
         zelk::cli::kExitDevice,
         "may be read by other users (mode 0644); make it yours alone: chmod 600"},
        {{"--mqtt", "mqtt://r@127.0.0.1:1", "--mqtt-password-file", groupWritable},
         zelk::cli::kExitDevice,
         "(mode 0620)"},
        {{"--mqtt", "mqtts://127.0.0.1:1", "--module-id", "m", "--mqtt-cafile", folder.File("none")},
         zelk::cli::kExitDevice,
         "not a readable CA file"},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--mqtt-prefix", "radar\xFF"},
         zelk::cli::kExitUsage,
         "--mqtt-prefix radar\\xFF: "},
        {{"--mqtt", "mqtt://127.0.0.1:1",
          "--ha-discovery=home\x01"
          "assistant"},
         zelk::cli::kExitUsage,
         "--ha-discovery home\\x01assistant: "},
        {{"--mqtt", "mqtt://r@192.0.2.1:1", "--module-id", "m", "--mqtt-password-file", folder.File("pw")},
         zelk::cli::kExitUsage,
         "the password would cross the network in clear text; use mqtts://"},
        {{"--mqtt", "mqtt://r:hunter2@192.0.2.1:1"},
         zelk::cli::kExitUsage,
         "mqtt://r:***@192.0.2.1:1: no password"},
    };
    std::ofstream(folder.File("pw")) << "hunter2\n";
    std::filesystem::permissions(folder.File("pw"), std::filesystem::perms(0600));
    for (const Case& c : cases) {
        // A duration: an option let through by mistake ends the run instead of holding the test.
        std::vector<std::string> args = {"monitor", "COM1", "--duration", "0.5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.code, c.code) << c.says << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    }
}

} // namespace

namespace {

// Told explicitly, the password goes over plain TCP to another host: what fails then is the broker
// (none at 0.0.0.1), not the check.
TEST(MqttMonitorOptions, APlainPasswordGoesToAnotherHostOnlyWhenAllowed) {
    zelk::test::TempFolder folder;
    std::ofstream(folder.File("pw")) << "hunter2\n";
    std::filesystem::permissions(folder.File("pw"), std::filesystem::perms(0600));
    const std::vector<std::string> args = {"monitor",
                                           "/dev/null",
                                           "--mqtt",
                                           "mqtt://radar@0.0.0.1:1",
                                           "--module-id",
                                           "m",
                                           "--mqtt-password-file",
                                           folder.File("pw"),
                                           "--ha-remove"};
    const CliResult refused = RunCli(args);
    EXPECT_EQ(refused.code, zelk::cli::kExitUsage) << refused.err;
    EXPECT_NE(refused.err.find("--mqtt-allow-plain-password"), std::string::npos) << refused.err;
    std::vector<std::string> allowed = args;
    allowed.push_back("--mqtt-allow-plain-password");
    const CliResult sent = RunCli(allowed);
    EXPECT_EQ(sent.code, zelk::cli::kExitDevice) << sent.err;
    EXPECT_EQ(sent.err.rfind("zelk-radar: MQTT broker 0.0.0.1:1: ", 0), 0u) << sent.err;
    EXPECT_EQ(sent.err.find("hunter2"), std::string::npos) << sent.err;
    const CliResult help = RunCli({"monitor", "--help"});
    EXPECT_NE(help.out.find("over mqtt:// it goes only to this machine unless --mqtt-allow-plain-password"),
              std::string::npos)
        << help.out;
}

// What a message on a command topic may be: one number in the number's range, or "PRESS" on a
// button; everything else is refused with a reason and names the parameter it was for.
TEST(MqttCommands, OnlyOneNumberInRangeOrAPressIsTaken) {
    const auto topics = zelk::mqtt::TopicsFor("zelk-radar", "hall");
    struct Case {
        const char* topic;
        const char* payload;
        bool retained;
        bool taken;
        const char* parameter; // "" for none
        const char* why;       // part of the reason when refused
    };
    const Case cases[] = {
        {"zelk-radar/hall/param/nOffTime/set", "33", false, true, "nOffTime", ""},
        {"zelk-radar/hall/param/nOffTime/set", "33.9", false, true, "nOffTime", ""}, // truncated, as the window
        {"zelk-radar/hall/param/nOffTime/set", "65535", false, true, "nOffTime", ""},
        {"zelk-radar/hall/param/nOffTime/set", "65536", false, false, "nOffTime", "out of range"},
        {"zelk-radar/hall/param/nOffTime/set", "-1", false, false, "nOffTime", "out of range"},
        {"zelk-radar/hall/param/nOffTime/set", "1e12", false, false, "nOffTime", "out of range"},
        {"zelk-radar/hall/param/nOffTime/set", "abc", false, false, "nOffTime", "not one finite number"},
        {"zelk-radar/hall/param/nOffTime/set", "33x", false, false, "nOffTime", "not one finite number"},
        {"zelk-radar/hall/param/nOffTime/set", "", false, false, "nOffTime", "not one finite number"},
        {"zelk-radar/hall/param/nOffTime/set", "33 34", false, false, "nOffTime", "not one finite number"},
        {"zelk-radar/hall/param/nOffTime/set", "nan", false, false, "nOffTime", "not one finite number"},
        {"zelk-radar/hall/param/nOffTime/set", "33", true, false, "nOffTime", "retained"},
        {"zelk-radar/hall/param/nMotionIIR/set", "255", false, true, "nMotionIIR", ""},
        {"zelk-radar/hall/param/nMotionIIR/set", "256", false, false, "nMotionIIR", "out of range"},
        {"zelk-radar/hall/param/nMotionlessWindowRange/set", "300", false, false, "nMotionlessWindowRange",
         "out of range"},
        {"zelk-radar/hall/param/nDistanceCalibration/set", "-20", false, true, "nDistanceCalibration", ""},
        {"zelk-radar/hall/param/fKalman3/set", "0.9", false, true, "fKalman3", ""},
        {"zelk-radar/hall/param/fKalman3/set", "1e39", false, false, "fKalman3", "out of range"},
        {"zelk-radar/hall/param/ReportTimeMS/set", "100", false, false, "", "no parameter"},
        {"zelk-radar/hall/param/noffTime/set", "33", false, false, "", "no parameter"},
        {"zelk-radar/hall/param/nOffTime", "33", false, false, "", "not one of"},
        {"zelk-radar/other/param/nOffTime/set", "33", false, false, "", "not one of"},
        {"zelk-radar/hall/command/read_parameters", "PRESS", false, true, "", ""},
        {"zelk-radar/hall/command/restore_defaults", "PRESS", false, true, "", ""},
        {"zelk-radar/hall/command/restore_defaults", "press", false, false, "", "PRESS"},
        {"zelk-radar/hall/command/reboot", "PRESS", false, false, "", "not one of"},
    };
    for (const Case& c : cases) {
        std::string why;
        int parameter = -2;
        const auto command = zelk::cli::CheckModuleCommand(topics, {c.topic, c.payload, c.retained}, why, parameter);
        SCOPED_TRACE(std::string(c.topic) + " \"" + c.payload + "\"");
        EXPECT_EQ(command.has_value(), c.taken) << why;
        EXPECT_EQ(parameter < 0 ? std::string() : std::string(ParamKeysInRecordOrder()[std::size_t(parameter)].name), c.parameter);
        if (!c.taken) {
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        }
    }
    std::string why;
    int parameter = -1;
    const auto hold = zelk::cli::CheckModuleCommand(topics, {"zelk-radar/hall/param/nOffTime/set", "33.9", false},
                                                    why, parameter);
    ASSERT_TRUE(hold);
    EXPECT_EQ(hold->changes.values.nOffTime, 33);
    EXPECT_TRUE(hold->changes.given[std::size_t(parameter)]);
    EXPECT_EQ(std::count(hold->changes.given.begin(), hold->changes.given.end(), true), 1);
    // A payload is shown in a log line without its control bytes and cut short.
    EXPECT_EQ(zelk::cli::ShownPayload("3\n3\"\x7f"), "\"3\\x0A3\\x22\\x7F\"");
    EXPECT_EQ(zelk::cli::ShownPayload(std::string(100, 'a')), "\"" + std::string(64, 'a') + "\"...");
}

// --mqtt-allow-writes against a real broker: the numbers' state topics read at the start, a
// write that reaches the module (and stays there after the monitor ended), values that are
// refused and leave module and state topic as they were, the button that reads, and the new
// recording after a write whose facts name what was written.
TEST_F(MqttMonitor, AWriteFromHomeAssistantReachesTheModuleAndARefusedOneChangesNothing) {
    StartBroker();
    Watch();
    sim.UseFixedFrames({{1, 80}});
    const std::string recordings = folder.File("recordings");
    CProgram program(MonitorArgs({"--ha-discovery", "--mqtt-allow-writes", "--record", recordings}));
    const std::string config = "homeassistant/number/zelk_radar_test_module/nOffTime/config";
    ASSERT_TRUE(watcher.WaitFor([&](const auto& messages) { return Count(messages, config) > 0; }, kLimit))
        << "no number for nOffTime";
    const auto number = nlohmann::json::parse(watcher.On(config).back().payload);
    const std::string command = "zelk-radar/test-module/param/nOffTime/set";
    const std::string state = "zelk-radar/test-module/param/nOffTime";
    EXPECT_EQ(number["command_topic"], command);
    EXPECT_EQ(number["state_topic"], state);
    EXPECT_EQ(number["unique_id"], "zelk_radar_test_module_nOffTime");
    EXPECT_EQ(number["entity_category"], "config");
    ASSERT_TRUE(WaitForNewest(state, "20")) << "the hold time read at the start";
    ASSERT_TRUE(WaitForNewest(topics.availability, "online"));
    ASSERT_TRUE(sim.WaitForFrames(3, 10000)) << "three frames before the write";

    ASSERT_TRUE(watcher.Publish(command, "33"));
    ASSERT_TRUE(WaitForNewest(state, "33")) << "the state topic after the write";
    ASSERT_TRUE(WaitForError(program, "nOffTime=33 written, a new run records into a new file"));
    EXPECT_EQ(sim.GetParams().nOffTime, 33);

    // Each refusal is told with its topic and payload, and the state topic says 33 again.
    const std::pair<const char*, const char*> refused[] = {
        {"70000", "out of range"}, {"abc", "not one finite number"}, {"33x", "not one finite number"}};
    std::size_t told = 0;
    for (const auto& [payload, why] : refused) {
        const std::size_t before = watcher.On(state).size();
        ASSERT_TRUE(watcher.Publish(command, payload));
        EXPECT_TRUE(WaitForError(program, "MQTT " + command + " \"" + payload + "\" refused: " + why)) << payload;
        EXPECT_TRUE(WaitForError(program, "refused", ++told));
        EXPECT_TRUE(watcher.WaitFor([&](const auto& messages) { return Count(messages, state) > before; }, kLimit))
            << "the state topic again after " << payload;
        EXPECT_EQ(watcher.On(state).back().payload, "33") << payload;
    }
    ASSERT_TRUE(watcher.Publish("zelk-radar/test-module/command/read_parameters", "PRESS"));
    ASSERT_TRUE(WaitForError(program, "the parameters read, a new run records into a new file"));
    ASSERT_TRUE(sim.WaitForFrames(3, 10000)) << "reports again after the read";

    program.Signal(SIGINT);
    const ProcessResult r = program.Finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sim.GetParams().nOffTime, 33);
    EXPECT_FALSE(sim.InCommandMode());
    const CliResult get = RunCli({"params", "get", port});
    ASSERT_EQ(get.code, 0) << get.err;
    EXPECT_NE(get.out.find("nOffTime=33\n"), std::string::npos) << get.out;

    // Three runs, oldest first in the summary: read at the start, written, read by the button.
    const std::string summary = Lines(r.err).back();
    const std::size_t at = summary.find("recorded in ");
    ASSERT_NE(at, std::string::npos) << summary;
    std::vector<std::string> files;
    std::stringstream list(summary.substr(at + 12));
    for (std::string file; std::getline(list, file, ',');) {
        files.push_back(file.substr(file.find_first_not_of(' ')));
    }
    ASSERT_EQ(files.size(), 3u) << summary;
    const std::pair<const char*, int> expected[] = {{"read", 20}, {"written", 33}, {"read", 33}};
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::ifstream in(files[i].substr(0, files[i].size() - 4) + ".json");
        const auto facts = nlohmann::json::parse(in);
        EXPECT_EQ(facts["parameters"]["source"], expected[i].first) << files[i];
        EXPECT_EQ(facts["parameters"]["values"]["nOffTime"], expected[i].second) << files[i];
    }
}

// Without --mqtt-allow-writes no number or button is announced (those of an earlier run with it
// are cleared) and what arrives on a command topic changes nothing.
TEST_F(MqttMonitor, WithoutAllowWritesNothingIsAnnouncedAndACommandChangesNothing) {
    StartBroker();
    sim.UseFixedFrames({{1, 80}, {2, 90}});
    const CliResult withWrites = RunCli(MonitorArgs({"--duration", "0.5", "--ha-discovery", "--mqtt-allow-writes"}));
    ASSERT_EQ(withWrites.code, 0) << withWrites.err;
    const auto retainedSettings = [&] {
        CMqttWatcher later;
        std::string error;
        EXPECT_TRUE(later.Connect(broker.Port(), "homeassistant/#", error)) << error;
        EXPECT_TRUE(later.Settle(kLimit)) << "the later watcher's probe";
        std::size_t settings = 0;
        for (const Message& m : later.Messages()) {
            settings += m.topic.find("/number/") != std::string::npos || m.topic.find("/button/") != std::string::npos;
        }
        return settings;
    };
    EXPECT_EQ(retainedSettings(), std::size_t(kParamKeyCount + 2));

    Watch();
    CProgram program(MonitorArgs({"--ha-discovery"}));
    ASSERT_TRUE(WaitForNewest(topics.availability, "online"));
    ASSERT_TRUE(watcher.Publish("zelk-radar/test-module/param/nOffTime/set", "33"));
    ASSERT_TRUE(watcher.Publish("zelk-radar/test-module/command/restore_defaults", "PRESS"));
    ASSERT_TRUE(watcher.Settle(kLimit)) << "the commands reached the broker";
    // The monitor would have had them by now; twenty more states give it time to show it.
    const std::size_t states = watcher.On(topics.state).size();
    ASSERT_TRUE(watcher.WaitFor([&](const auto& messages) { return Count(messages, topics.state) >= states + 20; }, kLimit))
        << "twenty states after the commands";
    program.Signal(SIGINT);
    const ProcessResult r = program.Finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("MQTT zelk-radar"), std::string::npos) << r.err;
    EXPECT_EQ(retainedSettings(), 0u) << "the settings of the run with writes are still announced";
    EXPECT_EQ(sim.GetParams().nOffTime, 20);
    EXPECT_EQ(RunCli({"params", "get", port}).out.find("nOffTime=20\n") != std::string::npos, true);
}

// Writes that arrive together run one after the other in the order sent; a write while the
// module is lost is refused and said so; a module that comes back is read again.
TEST_F(MqttMonitor, WritesQueueInOrderAndAWriteWhileTheModuleIsLostIsRefused) {
    StartBroker();
    Watch("zelk-radar/#");
    sim.UseFixedFrames({{1, 80}});
    CProgram program(MonitorArgs({"--mqtt-allow-writes"}));
    const std::string hold = "zelk-radar/test-module/param/nOffTime";
    const std::string iir = "zelk-radar/test-module/param/nMotionIIR";
    ASSERT_TRUE(WaitForNewest(hold, "20")) << "the hold time read at the start";
    ASSERT_TRUE(WaitForNewest(topics.availability, "online"));
    for (const auto& [topic, payload] : {std::pair{hold, "41"}, std::pair{hold, "42"}, std::pair{iir, "3"}}) {
        ASSERT_TRUE(watcher.Publish(topic + "/set", payload));
    }
    ASSERT_TRUE(WaitForNewest(iir, "3")) << "the last of three writes";
    std::vector<std::string> holds;
    for (const Message& m : watcher.On(hold)) {
        holds.push_back(m.payload);
    }
    // Each write republishes every parameter: 20 at the start, then 41, 42 and 42 again.
    EXPECT_EQ(holds, (std::vector<std::string>{"20", "41", "42", "42"}));
    EXPECT_EQ(sim.GetParams().nOffTime, 42);
    EXPECT_EQ(sim.GetParams().nMotionIIR, 3);

    // The health at each change of the link: running, then waiting for the lost module.
    const std::string health = "zelk-radar/test-module/health";
    const auto newestHealth = [&](const std::vector<Message>& messages) {
        for (auto m = messages.rbegin(); m != messages.rend(); ++m) {
            if (m->topic == health) {
                return nlohmann::json::parse(m->payload);
            }
        }
        return nlohmann::json::object();
    };
    ASSERT_TRUE(watcher.WaitFor([&](const auto& m) { return newestHealth(m).value("link", "") == "running"; }, kLimit))
        << "health: running";
    sim.VanishPort();
    ASSERT_TRUE(WaitForNewest(topics.availability, "offline"));
    ASSERT_TRUE(watcher.WaitFor(
        [&](const auto& m) { return newestHealth(m).value("link", "") == "waiting for the device"; }, kLimit))
        << "health: waiting for the device";
    EXPECT_EQ(newestHealth(watcher.Messages())["reconnections"], 0);
    EXPECT_FALSE(newestHealth(watcher.Messages())["last_report"].is_null());
    ASSERT_TRUE(watcher.Publish(hold + "/set", "50"));
    EXPECT_TRUE(WaitForError(program, "\"50\" refused: the module is not there"));
    EXPECT_TRUE(WaitForNewest(hold, "42")) << "the state topic again, unchanged";

    // Plugged in again (a module with its defaults): read again, and written to.
    const std::filesystem::path published(port);
    zelk::sim::SimulatorConfig config;
    config.folder = published.parent_path().string();
    config.linkName = published.filename().string();
    config.periodMs = 20;
    zelk::sim::RadarSimulator replugged(config);
    std::string error;
    ASSERT_TRUE(replugged.Start(&error)) << error;
    replugged.UseFixedFrames({{2, 120}});
    EXPECT_TRUE(WaitForNewest(topics.availability, "online"));
    EXPECT_TRUE(WaitForNewest(hold, "20")) << "the module that came back read again";
    EXPECT_TRUE(watcher.WaitFor(
        [&](const auto& m) {
            const auto h = newestHealth(m);
            return h.value("link", "") == "running" && h.value("reconnections", 0) == 1;
        },
        kLimit))
        << "health: running again after one reconnection";
    ASSERT_TRUE(watcher.Publish(hold + "/set", "60"));
    EXPECT_TRUE(WaitForNewest(hold, "60"));
    EXPECT_TRUE(WaitForError(program, "nOffTime=60 written"));
    program.Signal(SIGINT);
    program.Finish();
    EXPECT_EQ(replugged.GetParams().nOffTime, 60);
    replugged.Stop();
}

// The access list the README gives, word for word (the indented block from "user radar" on),
// on a broker with a password file: the monitor's user may not write a command topic, Home
// Assistant's may.
TEST_F(MqttMonitor, TheReadmesAclLetsOnlyHomeAssistantWriteTheCommandTopics) {
    std::ifstream readme(ZELK_README_PATH);
    ASSERT_TRUE(readme) << ZELK_README_PATH;
    std::string acl;
    bool inside = false;
    for (std::string line; std::getline(readme, line);) {
        if (line == "    user radar") {
            inside = true;
        }
        if (inside && !line.empty() && line.rfind("    ", 0) != 0) {
            break;
        }
        if (inside) {
            acl += (line.size() > 4 ? line.substr(4) : std::string()) + "\n";
        }
    }
    ASSERT_NE(acl.find("user homeassistant"), std::string::npos) << "the README's ACL: " << acl;
    std::string error;
    ASSERT_TRUE(broker.RequireLogin("radar", "radar-password", error)) << error;
    ASSERT_EQ(zelk::test::RunTool({"mosquitto_passwd", "-b", broker.File("passwords"), "homeassistant", "ha-password"},
                                  folder.File("passwd.log")),
              0);
    broker.UseAcl(acl);
    StartBroker();
    const std::string passwordFile = folder.File("radar-password");
    std::ofstream(passwordFile) << "radar-password\n";
    std::filesystem::permissions(passwordFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    sim.UseFixedFrames({{1, 80}});
    CProgram program(MonitorArgs(
        {"--mqtt-user", "radar", "--mqtt-password-file", passwordFile, "--mqtt-allow-writes", "--ha-discovery"}));
    ASSERT_TRUE(watcher.Connect(broker.Port(), "#", error, "", "homeassistant", "ha-password")) << error;
    const std::string hold = "zelk-radar/test-module/param/nOffTime";
    const std::string iir = "zelk-radar/test-module/param/nMotionIIR";
    ASSERT_TRUE(WaitForNewest(hold, "20")) << "Home Assistant reads the hold time";
    ASSERT_TRUE(watcher.WaitFor(
        [](const auto& messages) {
            return Count(messages, "homeassistant/number/zelk_radar_test_module/nOffTime/config") > 0;
        },
        kLimit))
        << "Home Assistant reads the discovery configs";
    // The monitor's own user, logged in: its write of a command topic is dropped by the broker,
    // well before Home Assistant's write below has gone through the module.
    CMqttWatcher monitorUser;
    ASSERT_TRUE(monitorUser.Connect(broker.Port(), "zelk-radar/#", error, "", "radar", "radar-password")) << error;
    ASSERT_TRUE(monitorUser.Publish(iir + "/set", "7"));
    ASSERT_TRUE(watcher.Publish(hold + "/set", "33"));
    ASSERT_TRUE(WaitForNewest(hold, "33")) << "Home Assistant's write";
    ASSERT_TRUE(WaitForError(program, "nOffTime=33 written"));
    program.Signal(SIGINT);
    const ProcessResult r = program.Finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("nMotionIIR"), std::string::npos) << r.err;
    EXPECT_EQ(sim.GetParams().nMotionIIR, 2) << "the monitor's user wrote a command topic";
    EXPECT_EQ(sim.GetParams().nOffTime, 33);
}

} // namespace
