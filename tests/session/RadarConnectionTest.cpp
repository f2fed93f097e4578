// The link to a module against the simulated module on a real pseudo-terminal, with no window:
// every state change in order for a connect, a run, an unplug while running and while idle, the
// port's return, a given-up wait and a module that does not answer while it comes back; the
// module's stop command on the line before a parameter read and at a close with no run before; and
// one sequence of commands on the line at a time, whoever starts it.
// The simulator's command log is the witness of what went out on the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../common/TempDir.h"
#include "common/SerialPorts.h"
#include "device/RadarProtocol.h"
#include "params/ParamLinkLine.h"
#include "params/ParamMessages.h"
#include "params/ParamSequences.h"
#include "session/RadarConnection.h"
#include "simulator/RadarSimulator.h"

namespace {

using namespace std::chrono_literals;
namespace proto = zelk::proto;

// Every wait of these tests ends after this long with a message naming what it waited for.
constexpr auto kWaitLimit = 15s;
// Each module that StartModule makes publishes its port under this one name in the same folder. A
// second module therefore appears at the path the first one left, which is what a replugged device
// looks like to the link.
constexpr const char* kLinkName = "zelk-radar-link";

// Polls pred until it holds or kWaitLimit has passed; pred's last answer.
template <class Pred>
bool WaitFor(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (!pred() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    return pred();
}

// The part of a LinkChange that a test can write down beforehand and compare in order. The port
// label, the reason and the version flag depend on the case and are checked apart from it.
struct Step {
    LinkState from;
    LinkState to;
    LinkCause cause;
    bool operator==(const Step&) const = default;
};

// Lets gtest print a failed comparison of step lists in words. The cause has no name function
// here, so it shows as its number.
std::ostream& operator<<(std::ostream& out, const Step& step) {
    return out << LinkStateName(step.from) << " -> " << LinkStateName(step.to) << " (" << int(step.cause)
               << ")";
}

// What the link told, with waits on it.
class ChangeRecorder final : public IRadarConnectionObserver {
public:
    // The link may call this from a thread of its own while the test's thread waits, so the change
    // is copied in under the lock and the waiters are woken to look again.
    void OnLinkStateChanged(const LinkChange& change) override {
        std::lock_guard lock(m_mutex);
        m_changes.push_back(change);
        m_changed.notify_all();
    }
    // The count runs on over several runs and is not reset at an unplug. A test that wants reports
    // of a new run takes Frames() first and waits for that number plus some more.
    void OnFrameAccepted(std::uint8_t, std::uint16_t, std::span<const std::int32_t>) override {
        std::lock_guard lock(m_mutex);
        ++m_frames;
        m_changed.notify_all();
    }

    // Gives a copy, so a test can walk the changes while the link goes on adding to them. For the
    // same reason back() on the result has to be copied out at once: the vector is gone at the end
    // of the statement.
    std::vector<LinkChange> Changes() {
        std::lock_guard lock(m_mutex);
        return m_changes;
    }
    // The changes from index from on, as steps.
    std::vector<Step> Steps(std::size_t from = 0) {
        std::lock_guard lock(m_mutex);
        std::vector<Step> steps;
        // An index at or past the end gives an empty list, so Steps(Count()) is empty until
        // something new happens.
        for (std::size_t i = from; i < m_changes.size(); ++i) {
            steps.push_back({m_changes[i].from, m_changes[i].to, m_changes[i].cause});
        }
        return steps;
    }
    std::size_t Count() {
        std::lock_guard lock(m_mutex);
        return m_changes.size();
    }
    // Looks at the latest change only. It returns at once when the link already stands in that
    // state, and it can miss a state the link passes through quickly; for those WaitForStateAfter
    // is the one to use.
    bool WaitForState(LinkState state) {
        std::unique_lock lock(m_mutex);
        // The wait gives the mutex up while it sleeps, so the callbacks can record. At the time
        // limit it returns the condition's value, so false means the state was not there even
        // then.
        return m_changed.wait_for(lock, kWaitLimit,
                                  [&] { return !m_changes.empty() && m_changes.back().to == state; });
    }
    // A change to state among the changes from index from on (later ones may follow it).
    bool WaitForStateAfter(std::size_t from, LinkState state) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kWaitLimit, [&] {
            // The clamp keeps the start of the range from going past the end. With four changes
            // recorded and from at 4 the range is empty, and the wait goes on until a fifth
            // change, or a later one, reaches the state.
            return std::any_of(m_changes.begin() + long(std::min(from, m_changes.size())), m_changes.end(),
                               [&](const LinkChange& change) { return change.to == state; });
        });
    }
    bool WaitForFrames(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kWaitLimit, [&] { return m_frames >= count; });
    }
    std::size_t Frames() {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }

private:
    // Guards the changes and the frame count together. Both kinds of event wake the same condition
    // variable, so a waiter is often woken by the other kind and has to check its own condition
    // again.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<LinkChange> m_changes;
    std::size_t m_frames = 0;
};

// Cuts off the fraction: 1.9 ms becomes 1. It is good enough for the times the tests record as
// properties, none of which is compared with a limit.
int Milliseconds(std::chrono::steady_clock::duration d) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

class RadarConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Replaces the folder's mode instead of adding to it, so the folder is open to its owner
        // alone whatever mode it was made with.
        std::filesystem::permissions(ports.Path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        // Points the port lookup at this test's folder. The roots are a setting outside the
        // fixture, so they have to be in place before a path is turned into a port number, and
        // TearDown sets them again.
        SetSerialPortRoots(ports / "sys", ports / "dev", ports.Path().string());
    }
    void TearDown() override {
        // The link goes first, while the modules still live. In the other order the modules' ports
        // would go away under an open link, and it would take the end of the test for an unplug.
        link.reset();
        sims.clear();
        SetSerialPortRoots("", "", "");
    }

    // A module on the link's published name, holding params from its power-on; an earlier one
    // stays alive (for its counts).
    zelk::sim::RadarSimulator& StartModule(const std::string& version, bool reportAtStart = false,
                                           const zelk::sim::SimParams& params = {}) {
        zelk::sim::SimulatorConfig config;
        config.folder = ports.Path().string();
        config.linkName = kLinkName;
        config.periodMs = 5;
        config.version = version;
        config.reportAtStart = reportAtStart;
        sims.push_back(std::make_unique<zelk::sim::RadarSimulator>(config));
        sims.back()->SetParams(params);
        std::string error;
        EXPECT_TRUE(sims.back()->Start(&error)) << error;
        return *sims.back();
    }
    zelk::sim::RadarSimulator& Sim() { return *sims.back(); }

    // Brings the link to Connected. A failed ASSERT in here leaves this helper and not the test
    // that called it, so the test's next lines still run. The version query it sends is the first
    // entry of a fresh module's log.
    void Connect() {
        link->CreateDevice();
        // Goes from path to port number and back through the link, as a choice of a COM number
        // would. StartModule sets no rate, so 256000 has to be the simulator's default for the
        // version query to be answered.
        ASSERT_TRUE(link->OpenPortNumber(SerialPortNumberForPath(Sim().PublishedPath()), 256000));
        ASSERT_TRUE(link->ReadVersion());
    }
    AcquisitionRunSettings RunSettings() const {
        AcquisitionRunSettings settings;
        settings.recordingFolder = data / "Log";
        settings.writeLogLines = false;
        return settings;
    }

    TempDir ports;
    TempDir data;
    // Modules are added and not taken out before TearDown, so a vanished one can still be asked
    // for its counts.
    std::vector<std::unique_ptr<zelk::sim::RadarSimulator>> sims;
    ChangeRecorder changes;
    // Declared after the recorder, whose address it takes: members are built in this order and
    // destroyed in reverse, so the recorder is there for as long as the link can call it.
    std::unique_ptr<CRadarConnection> link = std::make_unique<CRadarConnection>(&changes);
};

TEST_F(RadarConnectionTest, ConnectStartStopAndCloseGoThroughTheStatesInOrder) {
    StartModule("V1 (first)");
    EXPECT_EQ(link->State(), LinkState::NotConnected);
    Connect();
    const std::string path = Sim().PublishedPath();
    EXPECT_EQ(link->State(), LinkState::Connected);
    EXPECT_EQ(link->FirmwareVersion(), "V1 (first)");
    EXPECT_EQ(link->PortPath(), path);
    // The label joins the port's number and its path, in the form "COM7 (/path/of/port)". The
    // number is worked out from the path here too, so the test does not depend on which one the
    // lookup gives.
    EXPECT_EQ(link->PortLabel(), "COM" + std::to_string(SerialPortNumberForPath(path)) + " (" + path + ")");

    ASSERT_TRUE(link->StartRun(RunSettings()));
    EXPECT_EQ(link->State(), LinkState::Running);
    ASSERT_TRUE(changes.WaitForFrames(3)) << "three reports of the run";
    EXPECT_FALSE(link->RecordingPath().empty());
    // While the run goes the watch thread sleeps until the reader or the owner tells it something:
    // a second of reports (200 at this module's 5 ms) costs it no look at all.
    ASSERT_TRUE(changes.WaitForFrames(changes.Frames() + 100)) << "the watch's look at the new run, long past";
    // Taken 100 reports into the run, about half a second, so that the look which the start itself
    // caused is already counted. Taken sooner, that look could fall between the two readings and
    // spoil the comparison.
    const std::uint64_t looks = link->WatchCount();
    ASSERT_TRUE(changes.WaitForFrames(changes.Frames() + 200)) << "a second of reports";
    EXPECT_EQ(link->WatchCount(), looks) << "looks of the watch thread while the run went";
    link->StopDetection();
    // Checked with no wait before it: the stop has to be complete when StopDetection returns. The
    // same holds for the close below.
    EXPECT_EQ(link->State(), LinkState::Connected);
    link->Close();
    EXPECT_EQ(link->State(), LinkState::NotConnected);
    EXPECT_EQ(link->FirmwareVersion(), "Unknown");

    using S = LinkState;
    // The whole list is compared, so an additional change or one told twice fails the test as
    // surely as a missing one.
    EXPECT_EQ(changes.Steps(), (std::vector<Step>{{S::NotConnected, S::Connected, LinkCause::Owner},
                                                  {S::Connected, S::Running, LinkCause::Owner},
                                                  {S::Running, S::Connected, LinkCause::Owner},
                                                  {S::Connected, S::NotConnected, LinkCause::Owner}}));
    // On the line: the version query, the start commands, the stop; nothing at the close.
    EXPECT_EQ(
        Sim().ReceivedCommands(),
        (std::vector<std::uint16_t>{proto::CmdReadVersion, proto::CmdEnterCommandMode, proto::CmdStartReport,
                                    proto::CmdLeaveCommandMode, proto::CmdStopReport}));
}

TEST_F(RadarConnectionTest, AnUnplugWhileRunningWaitsAndTheReturnedPortRunsOnInANewRecording) {
    StartModule("V1 (first)");
    Connect();
    const std::string label = link->PortLabel();
    ASSERT_TRUE(link->StartRun(RunSettings()));
    ASSERT_TRUE(changes.WaitForFrames(3)) << "three reports before the unplug";
    const std::string firstRecording = link->RecordingPath();
    // The index of the next change. The connect and the start made two, so this is 2, and
    // Steps(before) begins with the loss.
    const std::size_t before = changes.Count();

    Sim().VanishPort();
    ASSERT_TRUE(changes.WaitForState(LinkState::WaitingForDevice)) << "the link to notice the unplug";
    EXPECT_EQ(link->FirmwareVersion(), "Unknown");
    // Asked as soon as the loss was told, so the reader must have ended before the link announces
    // that it waits.
    EXPECT_FALSE(link->Run().IsReading());
    const LinkChange lost = changes.Changes().back();
    EXPECT_EQ(lost.cause, LinkCause::DeviceLost);
    EXPECT_TRUE(lost.runWasActive);
    EXPECT_EQ(lost.portLabel, label) << "the message names the port the link was opened on";
    EXPECT_FALSE(lost.reason.empty());

    const auto returned = std::chrono::steady_clock::now();
    StartModule("V2 (replugged)");
    // The Running of the first run does not satisfy this, because the latest change is now
    // WaitingForDevice.
    ASSERT_TRUE(changes.WaitForState(LinkState::Running)) << "the run on the returned module";
    RecordProperty("port_back_to_running_ms", Milliseconds(std::chrono::steady_clock::now() - returned));
    // The count still contains the first run's reports. Three more than now can come only from the
    // returned module.
    const std::size_t frames = changes.Frames();
    ASSERT_TRUE(changes.WaitForFrames(frames + 3)) << "reports of the new run";

    using S = LinkState;
    EXPECT_EQ(changes.Steps(before),
              (std::vector<Step>{{S::Running, S::WaitingForDevice, LinkCause::DeviceLost},
                                 {S::WaitingForDevice, S::Reconnecting, LinkCause::PortBack},
                                 {S::Reconnecting, S::Running, LinkCause::DeviceBack}}));
    EXPECT_EQ(link->FirmwareVersion(), "V2 (replugged)");
    EXPECT_NE(link->RecordingPath(), firstRecording);
    // This is the second module's log, so it starts with the reconnection's version query. It is
    // compared before StopDetection, which would add a stop command.
    EXPECT_EQ(Sim().ReceivedCommands(),
              (std::vector<std::uint16_t>{proto::CmdReadVersion, proto::CmdEnterCommandMode,
                                          proto::CmdStartReport, proto::CmdLeaveCommandMode}));
    link->StopDetection();
    EXPECT_EQ(link->State(), LinkState::Connected);
}

TEST_F(RadarConnectionTest, AnUnplugWhileIdleIsSeenWithoutReadingAndTheReturnComesBackConnected) {
    // A module left reporting: its bytes pile up in the line, and nobody reads them while idle.
    StartModule("V1 (first)", true);
    Connect();
    // Counts what the module sent, not what the link accepted: with no reader running, the
    // recorder's own frame count does not move.
    ASSERT_TRUE(Sim().WaitForFrames(5, 3000)) << "reports on the idle line";
    const std::size_t before = changes.Count();

    const auto unplugged = std::chrono::steady_clock::now();
    Sim().VanishPort();
    ASSERT_TRUE(changes.WaitForState(LinkState::WaitingForDevice)) << "the link to notice the idle unplug";
    RecordProperty("idle_unplug_to_waiting_ms", Milliseconds(std::chrono::steady_clock::now() - unplugged));
    EXPECT_EQ(link->Run().GetReadCount(), 0u) << "no reader ran while idle";
    const LinkChange lost = changes.Changes().back();
    EXPECT_FALSE(lost.runWasActive);
    // poll reports a hang-up unasked and without a byte being read. That lets the link see the
    // unplug although unread reports lie in the line.
    EXPECT_EQ(lost.reason, "the line hung up (POLLHUP)");

    const auto returned = std::chrono::steady_clock::now();
    StartModule("V2 (replugged)");
    ASSERT_TRUE(changes.WaitForState(LinkState::Connected)) << "the returned module, connected";
    RecordProperty("port_back_to_connected_ms", Milliseconds(std::chrono::steady_clock::now() - returned));
    using S = LinkState;
    EXPECT_EQ(changes.Steps(before),
              (std::vector<Step>{{S::Connected, S::WaitingForDevice, LinkCause::DeviceLost},
                                 {S::WaitingForDevice, S::Reconnecting, LinkCause::PortBack},
                                 {S::Reconnecting, S::Connected, LinkCause::DeviceBack}}));
    EXPECT_EQ(link->FirmwareVersion(), "V2 (replugged)");
    // The loss came with no run active, so the reconnection asks the version and sends none of the
    // three start commands.
    EXPECT_EQ(Sim().ReceivedCommands(), (std::vector<std::uint16_t>{proto::CmdReadVersion})) << "no start";
    EXPECT_EQ(link->Run().GetReadCount(), 0u);
}

TEST_F(RadarConnectionTest, ACloseWhileWaitingGivesTheWaitUpAndNothingReopensTheReturnedPort) {
    StartModule("V1 (first)");
    Connect();
    ASSERT_TRUE(link->StartRun(RunSettings()));
    Sim().VanishPort();
    ASSERT_TRUE(changes.WaitForState(LinkState::WaitingForDevice)) << "the link to notice the unplug";
    // Taken once the link waits, so the loss lies before this index and the close is the one
    // change expected after it.
    const std::size_t before = changes.Count();
    link->Close();
    EXPECT_EQ(link->State(), LinkState::NotConnected);

    StartModule("V2 (replugged)");
    // Several looks' worth of the watch thread's ticks with the port present.
    const std::uint64_t watched = link->WatchCount();
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (link->WatchCount() < watched + 8 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(link->WatchCount(), watched + 8) << "eight ticks of the watch thread";
    EXPECT_EQ(link->State(), LinkState::NotConnected);
    EXPECT_FALSE(link->IsConnected());
    // A reopened port would show here even if the state did not, since a reconnection begins with
    // a version query.
    EXPECT_TRUE(Sim().ReceivedCommands().empty());
    using S = LinkState;
    EXPECT_EQ(changes.Steps(before),
              (std::vector<Step>{{S::WaitingForDevice, S::NotConnected, LinkCause::Owner}}));
}

TEST_F(RadarConnectionTest, AModuleThatDoesNotAnswerWhileComingBackIsConnectedWithAnUnknownVersion) {
    StartModule("V1 (first)");
    Connect();
    ASSERT_TRUE(link->StartRun(RunSettings()));
    ASSERT_TRUE(changes.WaitForFrames(2)) << "reports before the unplug";
    Sim().VanishPort();
    ASSERT_TRUE(changes.WaitForState(LinkState::WaitingForDevice)) << "the link to notice the unplug";
    const std::size_t before = changes.Count();

    zelk::sim::RadarSimulator& silent = StartModule("V2 (silent)");
    for (const std::uint16_t command :
         {proto::CmdReadVersion, proto::CmdEnterCommandMode, proto::CmdStartReport,
          proto::CmdLeaveCommandMode, proto::CmdStopReport}) {
        // Silent holds back the answer and nothing else: the module still notes the command it
        // received, which the checks on its log below rely on.
        silent.SetReplyFault(command, zelk::sim::ReplyFault::Silent);
    }
    // The owner's thread is never held while the link talks to the silent module.
    std::chrono::steady_clock::duration longestGetter{};
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (link->State() != LinkState::Running && std::chrono::steady_clock::now() < deadline) {
        const auto start = std::chrono::steady_clock::now();
        (void)link->FirmwareVersion();
        (void)link->IsConnected();
        // Keeps the longest single round of the two getters. One round that had to wait for the
        // link's talk with the module would stand out here, where an average would hide it.
        longestGetter = std::max(longestGetter, std::chrono::steady_clock::now() - start);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(link->State(), LinkState::Running) << "the run on the silent module";
    // Recorded in microseconds, since a getter that takes 40 of them would come out as 0 in
    // milliseconds.
    RecordProperty("longest_getter_while_reconnecting_us",
                   int(std::chrono::duration_cast<std::chrono::microseconds>(longestGetter).count()));
    using S = LinkState;
    EXPECT_EQ(changes.Steps(before),
              (std::vector<Step>{{S::WaitingForDevice, S::Reconnecting, LinkCause::PortBack},
                                 {S::Reconnecting, S::Running, LinkCause::DeviceBack}}));
    EXPECT_FALSE(changes.Changes().back().versionAnswered);
    EXPECT_EQ(link->FirmwareVersion(), "Unknown");
    const std::vector<std::uint16_t> commands = silent.ReceivedCommands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), proto::CmdReadVersion);
    // The log's exact length is left open because unanswered commands may be repeated. What counts
    // is that the version came first and that the start was sent in spite of the silence.
    EXPECT_NE(std::find(commands.begin(), commands.end(), proto::CmdStartReport), commands.end());
}

// The parameter dialog's side of a read, without a dialog: its owner stops detection through the
// link, as the main window does.
class LinkOwner final : public IToolDlgInterface, public IParamSequenceUi {
public:
    // Plays both parts that a sequence talks to, the dialog and the dialog's owner, which is why
    // GetOwner returns the object itself. It must not outlive the link it refers to.
    explicit LinkOwner(CRadarConnection& link) : m_link(link) {}
    void SetDefaultParameter() override {}
    // Goes to the link under test, so a stop that a sequence asks for travels over the line and
    // shows in the module's log.
    void StopDetection() override { m_link.StopDetection(); }
    // Keeps the ids in order in place of showing a box, so a test can check which messages came
    // and that no other did.
    void ShowMessage(std::uint32_t id, bool) override { messages.push_back(id); }
    void ShowParam() override {}
    void ShowNotFiniteField(float RadarParam::*) override {}
    bool ReadEditValues(RadarParam&) override { return true; }
    IToolDlgInterface* GetOwner() override { return this; }
    std::vector<std::uint32_t> messages;

private:
    CRadarConnection& m_link;
};

TEST_F(RadarConnectionTest, TheStopCommandGoesOutBeforeAParameterReadAndAtACloseWithNoRunBefore) {
    // A module left reporting by a tool that was killed.
    StartModule("V1 (first)", true);
    Connect();
    ASSERT_TRUE(Sim().WaitForFrames(3, 3000)) << "the module reporting";
    // Drops the connect's version query, so the list below holds the read's commands alone.
    Sim().ClearReceived();

    RadarParam record{};
    LinkOwner owner(*link);
    CLinkParamLine line(*link);
    // Declared before the sequences that refer to it, and so destroyed after them.
    const std::unique_ptr<IParamDevice> device = line.BeginParamExchange();
    ASSERT_NE(device, nullptr);
    CParamSequences sequences(*device, owner, record);
    EXPECT_TRUE(sequences.ReadParam());
    EXPECT_EQ(Sim().ReceivedCommands(),
              (std::vector<std::uint16_t>{proto::CmdStopReport, proto::CmdEnterCommandMode, proto::CmdReadAll,
                                          proto::CmdLeaveCommandMode}));
    // The log proves that the stop was sent; this proves that the module obeyed it.
    EXPECT_FALSE(Sim().IsReporting());

    // The window's close: stop detection, then close the port, with no run ever started.
    Sim().SetReporting(true);
    Sim().ClearReceived();
    // The link has started no run, yet the stop must go out, because the module reports from an
    // earlier time. The close adds no second one: the log below holds exactly one command.
    link->StopDetection();
    link->Close();
    EXPECT_EQ(Sim().ReceivedCommands(), (std::vector<std::uint16_t>{proto::CmdStopReport}));
    EXPECT_FALSE(Sim().IsReporting());
}

TEST_F(RadarConnectionTest, AParameterReadDuringAReconnectionIsAnsweredNotConnectedAndSendsNothing) {
    StartModule("V1 (first)");
    Connect();
    Sim().VanishPort();
    ASSERT_TRUE(changes.WaitForState(LinkState::WaitingForDevice)) << "the link to notice the idle unplug";
    // The returned module keeps the link reconnecting while it waits for the version's answer.
    zelk::sim::RadarSimulator& returned = StartModule("V2 (slow)");
    returned.SetReplyFault(proto::CmdReadVersion, zelk::sim::ReplyFault::Silent);
    // Any Reconnecting since the start will do, as this test has no earlier one. WaitForState
    // could miss it if the link had already moved on.
    ASSERT_TRUE(changes.WaitForStateAfter(0, LinkState::Reconnecting)) << "the returned port, reopened";

    RadarParam record{};
    LinkOwner owner(*link);
    CLinkParamLine line(*link);
    const std::unique_ptr<IParamDevice> device = line.BeginParamExchange();
    // The exchange has to be an object even though the owner has no open port. The refusal then
    // comes from the sequence, as one message, and not from a null pointer.
    EXPECT_FALSE(CParamSequences(*device, owner, record).ReadParam());
    EXPECT_EQ(owner.messages, (std::vector<std::uint32_t>{kMsgNotConnected}));

    // The log is read after the reconnection has ended, so a command that was merely late would be
    // in it too.
    ASSERT_TRUE(changes.WaitForState(LinkState::Connected)) << "the reconnection's end";
    for (const std::uint16_t command : returned.ReceivedCommands()) {
        EXPECT_EQ(command, proto::CmdReadVersion) << "only the reconnection spoke on the returned line";
    }
}

TEST_F(RadarConnectionTest, ASequenceSendsNothingOnceAnotherSequenceTookTheLine) {
    StartModule("V1 (first)");
    Connect();
    // One parameter to make a well-formed call. Its values do not matter, since the call is
    // refused before anything reaches the module.
    const std::uint16_t ids[] = {1};
    const std::uint32_t values[] = {0};
    // Each case: what takes the line from an exchange that has entered command mode.
    const struct {
        const char* taker;
        std::function<void()> take;
        // What the taker itself puts on the line. It is expected right after the command-mode
        // entry, with nothing of the old exchange in between.
        std::vector<std::uint16_t> takerCommands;
    } cases[] = {
        {"another exchange", [&] { (void)link->BeginExchange(); }, {}},
        {"a run's start",
         [&] {
             // This ASSERT leaves the lambda and not the test. The stop after it brings the link
             // back to Connected, so the next exchange can begin.
             ASSERT_TRUE(link->StartRun(RunSettings()));
             link->StopDetection();
         },
         {proto::CmdEnterCommandMode, proto::CmdStartReport, proto::CmdLeaveCommandMode, proto::CmdStopReport}},
        {"a reopen", [&] { ASSERT_TRUE(link->OpenPath(Sim().PublishedPath(), 256000)); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taker);
        const std::unique_ptr<CLineExchange> exchange = link->BeginExchange();
        ASSERT_NE(exchange, nullptr);
        Sim().ClearReceived();
        // Succeeds while the exchange still holds the line, so the refusals below are due to the
        // taker and not to an exchange that never worked.
        EXPECT_EQ(exchange->StartCmdMode(0, 150), 1);
        c.take();
        // The link has an open port at this point; it is this exchange that has lost it, for good.
        EXPECT_FALSE(exchange->IsConnected());
        EXPECT_EQ(exchange->SetParameter(0x67, 1, ids, values, 150), 0);
        EXPECT_EQ(exchange->SendCommand(proto::CmdReadAll, nullptr, 0, nullptr, nullptr, 150), ZELK_SEND_NOT_CONNECTED);
        // Even leaving command mode is refused. A leave from the old holder could otherwise take
        // the module out of command mode in the middle of the new holder's sequence.
        EXPECT_EQ(exchange->StopCmdMode(), 0);
        // For the run's start this grows to five commands: the exchange's entry, then the run's
        // entry, start and leave, and the stop. The three refused calls add none.
        std::vector<std::uint16_t> expected{proto::CmdEnterCommandMode};
        expected.insert(expected.end(), c.takerCommands.begin(), c.takerCommands.end());
        EXPECT_EQ(Sim().ReceivedCommands(), expected);
        // Leave command mode for the next case.
        const std::unique_ptr<CLineExchange> next = link->BeginExchange();
        ASSERT_NE(next, nullptr);
        // Needed after the cases whose taker sends nothing, where the module is still in command
        // mode. After the run's start it has already left, and the additional leave does no harm.
        next->StopCmdMode();
    }
    link->Close();
    EXPECT_EQ(link->BeginExchange(), nullptr) << "no exchange without an open port";
}

TEST_F(RadarConnectionTest, APortLostBetweenTheStartCommandsAndTheReaderStartsNoRun) {
    StartModule("V1 (first)");
    Connect();
    // The last start command goes unanswered; the port goes while the link waits for its answer.
    Sim().SetReplyFault(proto::CmdLeaveCommandMode, zelk::sim::ReplyFault::Silent);
    // The count of three below starts from here. With the connect's version query still in the
    // log, the third command would be the start and the port would go one command too early.
    Sim().ClearReceived();
    // A thread of its own, because StartRun holds the test's thread while it waits for the answer
    // that does not come.
    std::thread unplug([&] {
        if (Sim().WaitForCommands(3, 5000)) {
            Sim().VanishPort();
        }
    });
    // Kept in a variable and checked after the join: a test that returned early with the thread
    // still joinable would end the whole program.
    const bool began = link->StartRun(RunSettings());
    unplug.join();
    ASSERT_TRUE(Sim().IsVanished()) << "the unplug during the start commands";
    EXPECT_FALSE(began);
    EXPECT_EQ(link->Run().GetReadCount(), 0u) << "no reader on the lost port";
    ASSERT_TRUE(changes.WaitForState(LinkState::WaitingForDevice)) << "the loss, seen by the watch";
    // Goes through the whole history, because a run that began and was lost at once would not show
    // in the final state.
    for (const Step& step : changes.Steps()) {
        EXPECT_NE(step.to, LinkState::Running) << step;
    }
}

TEST_F(RadarConnectionTest, ACloseAtAnyMomentOfAReconnectionEndsNotConnectedWithoutALoss) {
    // The close comes at growing delays after the port is back, through the reconnection's version
    // query, start commands and its completion.
    StartModule("V1 (first)");
    Connect();
    ASSERT_TRUE(link->StartRun(RunSettings()));
    // The delays sample the reconnection at different points, and the test does not say which
    // point each one hits. The outcome has to be the same for all of them.
    for (const int delayMs : {0, 200, 400, 600, 800}) {
        SCOPED_TRACE("close " + std::to_string(delayMs) + " ms after the port is back");
        Sim().VanishPort();
        ASSERT_TRUE(changes.WaitForState(LinkState::WaitingForDevice)) << "the unplug";
        // Marks this round. From index 0 the wait below would be satisfied by the Reconnecting of
        // an earlier round.
        const std::size_t lost = changes.Count();
        StartModule("V2 (back)");
        ASSERT_TRUE(changes.WaitForStateAfter(lost, LinkState::Reconnecting)) << "the port back";
        // Taken after the unplug has been told, so the DeviceLost that belongs to it stays out of
        // the range searched below.
        const std::size_t before = changes.Count();
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs)); // a moment of the reconnection, not an event
        link->Close();
        EXPECT_EQ(link->State(), LinkState::NotConnected);
        const std::vector<LinkChange> all = changes.Changes();
        for (auto change = all.begin() + long(before); change != all.end(); ++change) {
            EXPECT_NE(change->cause, LinkCause::DeviceLost) << "a close is no loss";
        }
        // Connected and running again for the next delay.
        ASSERT_TRUE(link->OpenPath(Sim().PublishedPath(), 256000));
        ASSERT_TRUE(link->StartRun(RunSettings()));
    }
}

} // namespace

namespace {

TEST_F(RadarConnectionTest, ADisconnectDuringTheResumedStartCommandsLeavesTheModuleOutOfCommandMode) {
    StartModule("V1 (first)");
    Connect();
    ASSERT_TRUE(link->StartRun(RunSettings()));
    ASSERT_TRUE(changes.WaitForFrames(2)) << "reports before the unplug";
    Sim().VanishPort();
    ASSERT_TRUE(changes.WaitForState(LinkState::WaitingForDevice)) << "the link to notice the unplug";
    const std::size_t lost = changes.Count();

    // The returned module enters command mode and leaves the start command unanswered: the
    // Disconnect lands while the module is in command mode.
    zelk::sim::RadarSimulator& returned = StartModule("V2 (back)");
    // The unanswered start holds the link between the entry and the leave, the stretch in which
    // the module is in command mode.
    returned.SetReplyFault(proto::CmdStartReport, zelk::sim::ReplyFault::Silent);
    ASSERT_TRUE(returned.WaitForCommands(3, 15000)) << "the version, the command-mode entry and the start";
    // Without this the check after the close could pass for a module that had not been in command
    // mode at that time.
    ASSERT_TRUE(returned.InCommandMode());
    const auto pressed = std::chrono::steady_clock::now();
    link->Close();
    RecordProperty("disconnect_in_resumed_start_ms", Milliseconds(std::chrono::steady_clock::now() - pressed));

    EXPECT_EQ(link->State(), LinkState::NotConnected);
    // Asked as soon as Close returns, so leaving command mode is part of the close and not
    // something that follows later.
    EXPECT_FALSE(returned.InCommandMode()) << "the module was left in command mode";
    EXPECT_FALSE(returned.IsReporting());
    const std::vector<LinkChange> all = changes.Changes();
    for (auto change = all.begin() + long(lost); change != all.end(); ++change) {
        EXPECT_NE(change->to, LinkState::Running) << "a given-up reconnection starts no run";
        EXPECT_NE(change->cause, LinkCause::DeviceLost) << "a Disconnect is no loss";
    }
    const std::vector<std::uint16_t> commands = returned.ReceivedCommands();
    // Three commands were there before the close, so a fourth shows that the close itself spoke to
    // the module. How many it sends is left open; the last one is what matters.
    ASSERT_GE(commands.size(), 4u);
    EXPECT_EQ(commands.back(), proto::CmdStopReport) << "the reports stopped last";

    // The next connect's version query meets a module that answers it.
    ASSERT_TRUE(link->OpenPath(returned.PublishedPath(), 256000));
    EXPECT_TRUE(link->ReadVersion());
    EXPECT_EQ(link->FirmwareVersion(), "V2 (back)");
}

TEST_F(RadarConnectionTest, TheOwnersStartAndReadWhileTheLinkReconnectsWaitForNothingAndTheResumedRunReads) {
    StartModule("V1 (first)");
    Connect();
    ASSERT_TRUE(link->StartRun(RunSettings()));
    ASSERT_TRUE(changes.WaitForFrames(2)) << "reports before the unplug";
    Sim().VanishPort();
    ASSERT_TRUE(changes.WaitForState(LinkState::WaitingForDevice)) << "the link to notice the unplug";
    const std::size_t lost = changes.Count();

    // A slow module keeps the reconnection going for about 0.75 s: the version query and the
    // command-mode entry go unanswered.
    zelk::sim::RadarSimulator& returned = StartModule("V2 (slow)");
    returned.SetReplyFault(proto::CmdReadVersion, zelk::sim::ReplyFault::Silent);
    returned.SetReplyFault(proto::CmdEnterCommandMode, zelk::sim::ReplyFault::Silent);
    ASSERT_TRUE(changes.WaitForStateAfter(lost, LinkState::Reconnecting)) << "the returned port, reopened";

    EXPECT_FALSE(link->IsConnected()) << "the reconnection's port is not the owner's yet";
    // Must return false while the reconnection keeps the line, and must send nothing: a start that
    // got through would put a second CmdStartReport in the log compared at the end.
    EXPECT_FALSE(link->StartRun(RunSettings())) << "a start pressed during the reconnection";
    RadarParam record{};
    LinkOwner owner(*link);
    CLinkParamLine line(*link);
    const std::unique_ptr<IParamDevice> device = line.BeginParamExchange();
    EXPECT_FALSE(CParamSequences(*device, owner, record).ReadParam());
    EXPECT_EQ(owner.messages, (std::vector<std::uint32_t>{kMsgNotConnected}));
    // Confirms that the refusals above were given during the reconnection. On a machine so slow
    // that it was already over, the test stops here instead of judging the wrong moment.
    ASSERT_EQ(link->State(), LinkState::Reconnecting) << "the presses came while the link reconnected";

    // The first run's Running lies before the index taken at the loss, so the one found here is
    // the resumed run's.
    ASSERT_TRUE(changes.WaitForStateAfter(lost, LinkState::Running)) << "the resumed run";
    const std::size_t frames = changes.Frames();
    EXPECT_TRUE(changes.WaitForFrames(frames + 3)) << "reports of the resumed run";
    EXPECT_EQ(link->State(), LinkState::Running);
    EXPECT_TRUE(link->IsConnected());
    // On the line only the reconnection: two version queries, three entries, the start, the leave.
    EXPECT_EQ(returned.ReceivedCommands(),
              (std::vector<std::uint16_t>{proto::CmdReadVersion, proto::CmdReadVersion, proto::CmdEnterCommandMode,
                                          proto::CmdEnterCommandMode, proto::CmdEnterCommandMode,
                                          proto::CmdStartReport, proto::CmdLeaveCommandMode}));
    // Comes after the comparison of the log, to which it would add a stop command.
    link->StopDetection();
}

// A run lost and its module back but slow to answer the version: a Disconnect during the version
// query ends the reconnection after the request under way; no second request goes out, and the
// getters answer meanwhile (the close is a job of the link's own thread, no lock of theirs held).
TEST_F(RadarConnectionTest, ADisconnectDuringTheVersionQueryOfAReconnectionEndsItAfterTheRequestUnderWay) {
    StartModule("V1 (first)");
    Connect();
    ASSERT_TRUE(link->StartRun(RunSettings()));
    ASSERT_TRUE(changes.WaitForFrames(2)) << "reports before the unplug";
    Sim().VanishPort();
    ASSERT_TRUE(changes.WaitForState(LinkState::WaitingForDevice)) << "the link to notice the unplug";
    zelk::sim::RadarSimulator& slow = StartModule("V2 (slow)");
    slow.SetReplyFault(proto::CmdReadVersion, zelk::sim::ReplyFault::Silent);
    ASSERT_TRUE(slow.WaitForCommands(1, int(std::chrono::milliseconds(kWaitLimit).count())))
        << "the reconnection's version request";
    EXPECT_EQ(link->State(), LinkState::Reconnecting);

    auto closed = std::async(std::launch::async, [this] { link->Close(); });
    EXPECT_EQ(link->PortPath(), slow.PublishedPath()) << "a getter during the close";
    ASSERT_EQ(closed.wait_for(kWaitLimit), std::future_status::ready) << "the close";
    EXPECT_EQ(link->State(), LinkState::NotConnected);
    EXPECT_EQ(slow.ReceivedCommands(), (std::vector<std::uint16_t>{proto::CmdReadVersion}))
        << "the reconnection went on after the Disconnect";
}

// Three runs in one session, with a loss and a return and a Disconnect and Connect between them:
// each recording's frames are counted from 0, so a mark taken at a run's frame lies within that
// run's recording.
TEST_F(RadarConnectionTest, EveryRecordingCountsItsFramesFromZero) {
    StartModule("V1 (first)");
    Connect();
    const auto runFor = [&](std::size_t frames) {
        const std::size_t until = changes.Frames() + frames;
        ASSERT_TRUE(changes.WaitForFrames(until)) << frames << " reports";
    };
    std::vector<std::string> recordings;
    // The first run, then one a reconnection resumes, then one after Disconnect and Connect.
    ASSERT_TRUE(link->StartRun(RunSettings()));
    runFor(5);
    EXPECT_GE(link->Run().GetRecordingFrameCount(), 5u);
    recordings.push_back(link->RecordingPath());
    Sim().VanishPort();
    ASSERT_TRUE(changes.WaitForState(LinkState::WaitingForDevice)) << "the unplug";
    const std::size_t lost = changes.Count();
    StartModule("V2 (back)");
    ASSERT_TRUE(changes.WaitForStateAfter(lost, LinkState::Running)) << "the resumed run";
    const std::uint64_t atResume = link->Run().GetRecordingFrameCount();
    EXPECT_LT(atResume, link->Run().GetFrameCount()) << "the resumed run counts from its own start";
    runFor(5);
    recordings.push_back(link->RecordingPath());
    link->StopDetection();
    link->Close();
    Connect();
    ASSERT_TRUE(link->StartRun(RunSettings()));
    EXPECT_LT(link->Run().GetRecordingFrameCount(), 5u) << "the third run counts from its own start";
    runFor(5);
    recordings.push_back(link->RecordingPath());
    const std::uint64_t third = link->Run().GetRecordingFrameCount();
    link->StopDetection();
    EXPECT_EQ(std::set<std::string>(recordings.begin(), recordings.end()).size(), 3u) << "three recordings";
    // What the third recording holds is the third run's count of frames, no more.
    std::error_code error;
    const auto bytes = std::filesystem::file_size(recordings.back(), error);
    ASSERT_FALSE(error) << recordings.back();
    EXPECT_GE(bytes / std::uintmax_t(kReportFrameSize), third);
}

// A run whose reads wait behind other work of the link's thread (here a job the test holds) while
// the module goes on reporting: the stop that follows finds those reports on the line ahead of
// the module's answer, and they are recorded, not passed over.
TEST_F(RadarConnectionTest, AStopKeepsEveryReportTheModuleSentBeforeItsAnswer) {
    zelk::sim::RadarSimulator& sim = StartModule("V1");
    Connect();
    ASSERT_TRUE(link->StartRun(RunSettings()));
    ASSERT_TRUE(changes.WaitForFrames(5)) << "the run's first reports";
    std::promise<void> release;
    link->Post([held = release.get_future().share()] { held.wait(); });
    const std::uint64_t sentBefore = sim.FramesSent();
    ASSERT_TRUE(sim.WaitForFrames(sentBefore + 20, int(std::chrono::milliseconds(kWaitLimit).count())))
        << "reports sent while the link's thread is held";
    auto stop = std::async(std::launch::async, [this] { link->StopDetection(); });
    ASSERT_TRUE(WaitFor([this] { return link->WaitingJobs() >= 1; })) << "the stop, posted behind the held job";
    release.set_value();
    ASSERT_EQ(stop.wait_for(kWaitLimit), std::future_status::ready) << "the stop";

    const std::vector<std::uint8_t> sent = sim.SentReportBytes();
    std::ifstream file(link->RecordingPath(), std::ios::binary);
    const std::vector<std::uint8_t> recorded{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(recorded.size(), sent.size()) << "bytes recorded and sent";
    EXPECT_TRUE(recorded == sent) << "the recording is not what the module sent";
}

// Asked to, every start reads the module's parameters inside its own command mode, the start's
// commands otherwise as they are; a run a reconnection resumes reads those of the module that came
// back. Not asked, the start sends its four commands alone.
TEST_F(RadarConnectionTest, AStartAskedForTheParametersReadsThemInsideItsOwnCommandMode) {
    using C = std::vector<std::uint16_t>;
    zelk::sim::SimParams first;
    first.nOffTime = 33;
    StartModule("V1", false, first);
    Connect();
    link->SetReadParametersAtStart(true);
    ASSERT_TRUE(link->StartRun(RunSettings()));
    std::optional<StartParameterRead> read = link->StartParameters();
    ASSERT_TRUE(read) << "the parameters of the start";
    EXPECT_EQ(read->values.nOffTime, 33);
    EXPECT_GT(read->unixMs, 0);
    EXPECT_EQ(Sim().ReceivedCommands(), (C{proto::CmdReadVersion, proto::CmdEnterCommandMode, proto::CmdReadAll,
                                           proto::CmdStartReport, proto::CmdLeaveCommandMode}));
    ASSERT_TRUE(changes.WaitForFrames(3)) << "reports after the read";

    zelk::sim::SimParams back;
    back.nOffTime = 44;
    Sim().VanishPort();
    ASSERT_TRUE(changes.WaitForState(LinkState::WaitingForDevice)) << "the unplug";
    EXPECT_FALSE(link->StartParameters()) << "the lost run's read outlived it";
    const std::size_t lost = changes.Count();
    zelk::sim::RadarSimulator& returned = StartModule("V2", false, back);
    ASSERT_TRUE(changes.WaitForStateAfter(lost, LinkState::Running)) << "the resumed run";
    read = link->StartParameters();
    ASSERT_TRUE(read) << "the resumed run's parameters";
    EXPECT_EQ(read->values.nOffTime, 44) << "the module that came back holds its own";
    EXPECT_EQ(returned.ReceivedCommands(), (C{proto::CmdReadVersion, proto::CmdEnterCommandMode, proto::CmdReadAll,
                                              proto::CmdStartReport, proto::CmdLeaveCommandMode}));
    link->StopDetection();
    EXPECT_FALSE(link->StartParameters()) << "a stopped run's read";

    link->SetReadParametersAtStart(false);
    returned.ClearReceived();
    ASSERT_TRUE(link->StartRun(RunSettings()));
    EXPECT_FALSE(link->StartParameters());
    link->StopDetection();
    EXPECT_EQ(returned.ReceivedCommands(), (C{proto::CmdEnterCommandMode, proto::CmdStartReport,
                                              proto::CmdLeaveCommandMode, proto::CmdStopReport}));
}

// A module that does not answer the read, or not even the way into command mode (it is then not
// asked for them): the run starts all the same, without parameters.
TEST_F(RadarConnectionTest, AStartWhoseReadIsNotAnsweredRunsWithoutParameters) {
    using C = std::vector<std::uint16_t>;
    struct Case {
        const char* name;
        std::uint16_t silent;
        C afterVersion;
    };
    const Case cases[] = {
        {"the read unanswered", proto::CmdReadAll,
         C{proto::CmdEnterCommandMode, proto::CmdReadAll, proto::CmdStartReport, proto::CmdLeaveCommandMode,
           proto::CmdStopReport}},
        {"command mode unanswered", proto::CmdEnterCommandMode,
         C{proto::CmdEnterCommandMode, proto::CmdEnterCommandMode, proto::CmdEnterCommandMode,
           proto::CmdStartReport, proto::CmdLeaveCommandMode, proto::CmdStopReport}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link = std::make_unique<CRadarConnection>(&changes);
        zelk::sim::RadarSimulator& sim = StartModule("V1");
        Connect();
        sim.SetReplyFault(c.silent, zelk::sim::ReplyFault::Silent);
        sim.ClearReceived();
        link->SetReadParametersAtStart(true);
        const std::size_t frames = changes.Frames();
        ASSERT_TRUE(link->StartRun(RunSettings()));
        EXPECT_FALSE(link->StartParameters());
        ASSERT_TRUE(changes.WaitForFrames(frames + 3)) << "reports of the run";
        link->StopDetection();
        EXPECT_EQ(sim.ReceivedCommands(), c.afterVersion);
        link.reset();
        sims.clear();
    }
}

} // namespace
