// Read, write and restore of the parameter record against a fake module and a fake dialog: which
// device calls are made in which order, which message shows, and when the record changes.
#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "ParamRecordSupport.h"
#include "params/ParamSequences.h"

namespace {

using Events = std::vector<std::string>;
using zelk::test::RecordWithNoFieldAtDefault;

// The module end: answers the read with a canned block and refuses chosen groups.
class FakeDevice final : public IParamDevice {
public:
    // The device, the owner and the dialog all append to the same list. Only that lets a test
    // check the order of calls across the three of them.
    explicit FakeDevice(Events& events) : m_events(events) {}

    bool connected = true;
    // Handed unchanged to the reply callback as its first argument.
    int readHasStatus = 1;
    std::vector<std::uint8_t> readAnswer; // empty: no answer, the call times out
    std::uint16_t refusedGroup = 0;       // 0: every group is taken
    std::map<std::uint16_t, std::vector<std::uint32_t>> sentGroups;
    std::vector<std::uint16_t> sentOrder;
    // Runs inside StartCmdMode, before any group is sent, so a test can look at the record at that
    // moment.
    std::function<void()> onStartCmdMode;

    bool IsConnected() override {
        m_events.push_back("IsConnected");
        return connected;
    }
    void StartCmdMode(int retries, int timeoutMs) override {
        m_events.push_back("StartCmdMode(" + std::to_string(retries) + "," + std::to_string(timeoutMs) + ")");
        if (onStartCmdMode) {
            onStartCmdMode();
        }
    }
    void CleanData(int ms) override { m_events.push_back("CleanData(" + std::to_string(ms) + ")"); }
    // The callback runs before this call returns, and its result becomes the result of the
    // command. The sequence can therefore judge the answer right after SendCommand.
    std::uint16_t SendCommand(std::uint16_t command, ParamReplyCallback callback, void* context,
                              int timeoutMs) override {
        m_events.push_back("SendCommand(" + std::to_string(command) + "," + std::to_string(timeoutMs) + ")");
        if (readAnswer.empty()) {
            return 0xA001; // no answer within the time-out
        }
        return callback(readHasStatus, readAnswer.data(), int(readAnswer.size()), context);
    }
    int SetParameter(std::uint16_t group, int count, const std::uint16_t* ids, const std::uint32_t* values,
                     int timeoutMs) override {
        m_events.push_back("SetParameter(" + std::to_string(group) + "," + std::to_string(timeoutMs) + ")");
        for (int i = 0; i < count; ++i) {
            // The ids within a group must count up from 0 without gaps.
            EXPECT_EQ(ids[i], i);
        }
        // The group is recorded before the refusal is decided, so a refused group is the last
        // entry of sentOrder. The values are copied, as the caller's array need not outlive the
        // call.
        sentOrder.push_back(group);
        sentGroups[group].assign(values, values + count);
        return group == refusedGroup ? 0 : 1;
    }
    void StopCmdMode() override { m_events.push_back("StopCmdMode"); }

private:
    Events& m_events;
};

// The main window behind the dialog.
class FakeOwner final : public IToolDlgInterface {
public:
    FakeOwner(Events& events, RadarParam& record) : m_events(events), m_record(record) {}
    void SetDefaultParameter() override {
        m_events.push_back("SetDefaultParameter");
        // Works on the record of the test itself, so the sequence finds the defaults there as soon
        // as the call returns.
        SetDefaultRadarParam(m_record);
    }
    void StopDetection() override { m_events.push_back("StopDetection"); }

private:
    Events& m_events;
    RadarParam& m_record;
};

// The dialog: what the user typed, and the boxes it shows.
class FakeUi final : public IParamSequenceUi {
public:
    // The owner may be null, which stands for a dialog without a main window.
    FakeUi(Events& events, IToolDlgInterface* owner) : m_events(events), m_owner(owner) {}

    RadarParam typed;
    bool boxesHoldNumbers = true; // false: a box holds no number (the dialog has named it)

    void ShowMessage(std::uint32_t id, bool isError) override {
        m_events.push_back("Message(" + std::to_string(id) + (isError ? ",error)" : ",info)"));
    }
    void ShowParam() override { m_events.push_back("ShowParam"); }
    void ShowNotFiniteField(float RadarParam::*field) override {
        // Turns the member pointer into its position in kRadarParamFloatFields, because a member
        // pointer has no readable text for the event list. A field missing from the table would
        // give the table's length.
        const auto* first = std::begin(kRadarParamFloatFields);
        const auto index = std::find(first, std::end(kRadarParamFloatFields), field) - first;
        m_events.push_back("NotFinite(" + std::to_string(index) + ")");
    }
    bool ReadEditValues(RadarParam& out) override {
        m_events.push_back("ReadEditValues");
        // The values are filled in even when the function then returns false, so a write that
        // ignored the result would have something to send and be caught.
        CopyModuleFields(out, typed);
        return boxesHoldNumbers;
    }
    IToolDlgInterface* GetOwner() override { return m_owner; }

private:
    Events& m_events;
    IToolDlgInterface* m_owner;
};

// A 52-byte answer (status 0) carrying nMotionRangeMax 600 and fKalman3 0.85, all else zero.
std::vector<std::uint8_t> ReadAnswer(std::uint16_t status) {
    // Two status bytes are followed by 50 bytes of parameters, all with the low byte first. 600 is
    // 0x0258 and is stored as 58 02 in bytes 2 and 3.
    std::vector<std::uint8_t> b(52, 0);
    b[0] = std::uint8_t(status);
    b[1] = std::uint8_t(status >> 8);
    b[2] = 600 & 0xFF;
    b[3] = 600 >> 8;
    const std::uint32_t kalman3 = 0x3F59999A;
    for (int i = 0; i < 4; ++i) {
        // The 2 skips the status and 38 is the offset of fKalman3 among the parameters, so bytes
        // 40 to 43 become 9A 99 59 3F.
        b[2 + 38 + i] = std::uint8_t(kalman3 >> (8 * i));
    }
    return b;
}

class ParamSequencesTest : public ::testing::Test {
protected:
    // Declared first because the members below keep references to it. For the same reason the
    // record comes before the owner, and `sequences` comes last.
    Events events;
    // No field is at its default, so both a reset and a partial overwrite show up in a comparison.
    RadarParam record = RecordWithNoFieldAtDefault();
    FakeDevice device{events};
    FakeOwner owner{events, record};
    FakeUi ui{events, &owner};
    CParamSequences sequences{device, ui, record};

    // The steps into command mode as read and write take them. A restore does not use this list,
    // since it shows the defaults between StopDetection and StartCmdMode.
    const Events kEnter = {"StopDetection", "StartCmdMode(2,150)", "CleanData(500)"};
    const Events kAllGroups = {"SetParameter(103,2000)", "SetParameter(104,2000)", "SetParameter(105,2000)",
                               "SetParameter(112,2000)", "SetParameter(113,2000)", "SetParameter(114,2000)"};

    // Chains the parts into one expected list, so shared stretches such as kEnter and kAllGroups
    // are spelled out only once.
    static Events Join(std::initializer_list<Events> parts) {
        Events all;
        for (const Events& part : parts) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }
};

TEST_F(ParamSequencesTest, ReadAndWriteWhileNotConnectedOnlySayITheModuleIsNotConnected) {
    device.connected = false;
    EXPECT_FALSE(sequences.ReadParam());
    EXPECT_FALSE(sequences.WriteParam());
    // The connection is tested before anything else: the boxes are not read, detection is not
    // stopped and command mode is not entered.
    EXPECT_EQ(events, (Events{"IsConnected", "Message(50043,error)", "IsConnected", "Message(50043,error)"}));
    EXPECT_EQ(record, RecordWithNoFieldAtDefault());
}

TEST_F(ParamSequencesTest, ReadTakesTheAnswerShowsItThenLeavesCommandMode) {
    device.readAnswer = ReadAnswer(0);
    EXPECT_TRUE(sequences.ReadParam());
    // After a read the message comes before StopCmdMode, so the module stays in command mode while
    // the box is open. A successful write does it the other way round.
    EXPECT_EQ(events, Join({{"IsConnected"},
                            kEnter,
                            {"SendCommand(115,2000)", "ShowParam", "Message(50020,info)", "StopCmdMode"}}));
    EXPECT_EQ(record.nMotionRangeMax, 600);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(record.fKalman3), 0x3F59999Au);
    // A zero in the answer counts as a value and replaces the old one. The period is not part of
    // the answer and stays at 120.
    EXPECT_EQ(record.nMotionlessRangeMin, 0);
    EXPECT_EQ(record.ReportTimeMS, 120);
}

struct FailedRead {
    const char* name;
    std::vector<std::uint8_t> answer;
};

// Joins the shared fixture with one failing answer per run.
class ParamReadFailure : public ParamSequencesTest, public ::testing::WithParamInterface<FailedRead> {};

TEST_P(ParamReadFailure, ShowsReadFailedAndKeepsTheRecord) {
    device.readAnswer = GetParam().answer;
    EXPECT_FALSE(sequences.ReadParam());
    // Whatever the cause, a failed read still leaves command mode, and ShowParam is not called
    // because the record has not changed.
    EXPECT_EQ(
        events,
        Join({{"IsConnected"}, kEnter, {"SendCommand(115,2000)", "Message(50021,error)", "StopCmdMode"}}));
    EXPECT_EQ(record, RecordWithNoFieldAtDefault());
}

// The 50-byte answer is all zero, so its status reads as success and only the missing two bytes
// make it fail. The names use underscores because GoogleTest allows only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(Answers, ParamReadFailure,
                         ::testing::Values(FailedRead{"refused_with_status_1", ReadAnswer(1)},
                                           FailedRead{"fifty_bytes", std::vector<std::uint8_t>(50)},
                                           FailedRead{"no_answer", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ParamSequencesTest, WithoutOwnerNoRunIsStopped) {
    // All three sequences run with a null owner, so each of them has to test the pointer before
    // using it.
    FakeUi lonely{events, nullptr};
    CParamSequences alone{device, lonely, record};
    device.readAnswer = ReadAnswer(0);
    alone.ReadParam();
    alone.WriteParam();
    alone.RestoreDefault();
    for (const std::string& event : events) {
        EXPECT_NE(event, "StopDetection");
        EXPECT_NE(event, "SetDefaultParameter");
    }
}

TEST_F(ParamSequencesTest, AcceptedWriteSendsTheTypedValuesThenStoresThemExactlyAsSent) {
    ui.typed = RadarParam{};
    ui.typed.nDistanceCalibration = -7;
    ui.typed.fKalman3 = 0.85f;
    // The record must come out with its own 120, not with this 777.
    ui.typed.ReportTimeMS = 777; // not an edit value of the write
    EXPECT_TRUE(sequences.WriteParam());

    // The boxes are read before detection stops, so bad input costs the user nothing. On success
    // StopCmdMode comes before the message.
    EXPECT_EQ(
        events,
        Join(
            {{"IsConnected", "ReadEditValues"}, kEnter, kAllGroups, {"StopCmdMode", "Message(50022,info)"}}));
    // The group has its own order, with nMotionRangeMax (717) first, unlike the order of the boxes
    // in the dialog.
    EXPECT_EQ(device.sentGroups[103], (std::vector<std::uint32_t>{717, 30, 425, 30, 20}));
    // Floats are sent as their IEEE 754 bit patterns: 0.5 is 0x3F000000, 0.85 is 0x3F59999A and
    // 0.15 is 0x3E19999A. The integer -7 below goes out as 0xFFFFFFF9.
    EXPECT_EQ(device.sentGroups[113],
              (std::vector<std::uint32_t>{0x3F000000, 0x3F000000, 0x3F59999A, 0x3E19999A}));
    EXPECT_EQ(device.sentGroups[114], (std::vector<std::uint32_t>{0xFFFFFFF9}));
    RadarParam expected = ui.typed;
    expected.ReportTimeMS = 120;
    EXPECT_EQ(record, expected);
}

// An infinity or a NaN in any float box (as "1e39" becomes in a float) is named and never sent:
// the run is not stopped, command mode is not entered, and the record keeps its values.
TEST_F(ParamSequencesTest, WriteOfANonFiniteFloatNamesTheFieldAndSendsNothing) {
    const float bad[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};
    for (std::size_t i = 0; i < std::size(kRadarParamFloatFields); ++i) {
        for (const float value : bad) {
            SCOPED_TRACE(testing::Message() << "field " << i << " value " << value);
            // The fixture is shared by all rounds of the two loops, so the events of the previous
            // round have to go.
            events.clear();
            ui.typed = RadarParam{};
            ui.typed.*kRadarParamFloatFields[i] = value;
            // A later bad field is not the one named.
            ui.typed.fKalman4 = i < 7 ? std::numeric_limits<float>::quiet_NaN() : value;
            EXPECT_FALSE(sequences.WriteParam());
            // With i = 2, both field 2 and fKalman4 are bad and the answer must be NotFinite(2):
            // the fields are checked in table order and the first hit ends the check. At i = 7
            // fKalman4 is itself the field under test.
            EXPECT_EQ(events,
                      (Events{"IsConnected", "ReadEditValues", "NotFinite(" + std::to_string(i) + ")"}));
            EXPECT_TRUE(device.sentOrder.empty());
            EXPECT_EQ(record, RecordWithNoFieldAtDefault());
        }
    }
}

// A box without a number ends the write where the boxes are read: nothing is sent, the run goes on
// and the record keeps its values.
TEST_F(ParamSequencesTest, WriteWithABoxWithoutANumberSendsNothing) {
    ui.boxesHoldNumbers = false;
    EXPECT_FALSE(sequences.WriteParam());
    // The sequence adds no message of its own, since the dialog has already told the user which
    // box is wrong.
    EXPECT_EQ(events, (Events{"IsConnected", "ReadEditValues"}));
    EXPECT_TRUE(device.sentOrder.empty());
    EXPECT_EQ(record, RecordWithNoFieldAtDefault());
}

TEST_F(ParamSequencesTest, RestoreWithoutOwnerRefusesARecordWithANonFiniteFloat) {
    FakeUi lonely{events, nullptr};
    CParamSequences alone{device, lonely, record};
    // Without an owner nobody resets the record, so the restore would send whatever it holds,
    // including this infinity.
    record.fMotionFarEndCoef = std::numeric_limits<float>::infinity();
    const RadarParam before = record;
    EXPECT_FALSE(alone.RestoreDefault());
    // The record is shown first, then checked, and the restore ends before StartCmdMode. The 1 is
    // the position of fMotionFarEndCoef in the table of float fields.
    EXPECT_EQ(events, (Events{"ShowParam", "NotFinite(1)"}));
    EXPECT_TRUE(device.sentOrder.empty());
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
}

// One refusal: the group the module turns down, the message that names it, and the groups sent up
// to and including that one.
struct RefusedGroup {
    std::uint16_t group;
    std::uint32_t message;
    std::vector<std::uint16_t> sent;
};

class ParamWriteRefusal : public ParamSequencesTest, public ::testing::WithParamInterface<RefusedGroup> {};

TEST_P(ParamWriteRefusal, NamesTheGroupStopsThereAndKeepsTheRecord) {
    const RefusedGroup& c = GetParam();
    device.refusedGroup = c.group;
    ui.typed = RadarParam{};
    EXPECT_FALSE(sequences.WriteParam());

    EXPECT_EQ(device.sentOrder, c.sent);
    const std::string message = "Message(" + std::to_string(c.message) + ",error)";
    // Guards the index below: with fewer than two events the unsigned subtraction would wrap
    // around.
    ASSERT_GE(events.size(), 2u);
    // The module stays in command mode until the box is closed, then leaves it once.
    EXPECT_EQ(events[events.size() - 2], message);
    EXPECT_EQ(events.back(), "StopCmdMode");
    EXPECT_EQ(std::count(events.begin(), events.end(), "StopCmdMode"), 1);
    // The record is stored only after the last group is accepted, so even a refusal of group 114,
    // with five groups already taken, leaves it alone.
    EXPECT_EQ(record, RecordWithNoFieldAtDefault());
}

// Each group has a message of its own, from 50044 for 103 up to 50049 for 114. Adding or moving a
// group changes the `sent` lists of the groups after it as well as kAllGroups.
INSTANTIATE_TEST_SUITE_P(Groups, ParamWriteRefusal,
                         ::testing::Values(RefusedGroup{103, 50044, {103}},
                                           RefusedGroup{104, 50045, {103, 104}},
                                           RefusedGroup{105, 50046, {103, 104, 105}},
                                           RefusedGroup{112, 50047, {103, 104, 105, 112}},
                                           RefusedGroup{113, 50048, {103, 104, 105, 112, 113}},
                                           RefusedGroup{114, 50049, {103, 104, 105, 112, 113, 114}}));

TEST_F(ParamSequencesTest, RestoreResetsAndShowsTheDefaultsBeforeSendingThem) {
    RadarParam atStart;
    // Takes a copy of the record as command mode begins, which proves that the reset came before
    // the sending and not merely before the end.
    device.onStartCmdMode = [&] { atStart = record; };
    EXPECT_TRUE(sequences.RestoreDefault());

    // There is no IsConnected here, unlike in read and write, and the defaults are already on
    // screen before the module is contacted.
    EXPECT_EQ(events, Join({{"SetDefaultParameter", "StopDetection", "ShowParam", "StartCmdMode(2,150)",
                             "CleanData(500)"},
                            kAllGroups,
                            {"StopCmdMode", "Message(50050,info)"}}));
    RadarParam defaults;
    defaults.ReportTimeMS = 120;
    EXPECT_EQ(atStart, defaults);
    EXPECT_EQ(record, defaults);
    // The four floats are 40, 6, 40 and 9 as bit patterns. Groups 105 and 112 hold integers and
    // are sent as plain numbers.
    EXPECT_EQ(device.sentGroups[104],
              (std::vector<std::uint32_t>{0x42200000, 0x40C00000, 0x42200000, 0x41100000}));
    EXPECT_EQ(device.sentGroups[105], (std::vector<std::uint32_t>{2, 8}));
    EXPECT_EQ(device.sentGroups[112], (std::vector<std::uint32_t>{5, 10}));
}

TEST_F(ParamSequencesTest, RestoreWhileNotConnectedStillShowsTheDefaultsAndReportsTheFirstGroup) {
    device.connected = false;
    // The restore does not ask for the connection, so the fake has to refuse the first group
    // itself to behave like a closed link.
    device.refusedGroup = 103; // a closed link refuses every write
    EXPECT_FALSE(sequences.RestoreDefault());

    EXPECT_EQ(events,
              (Events{"SetDefaultParameter", "StopDetection", "ShowParam", "StartCmdMode(2,150)",
                      "CleanData(500)", "SetParameter(103,2000)", "Message(50044,error)", "StopCmdMode"}));
    RadarParam defaults;
    defaults.ReportTimeMS = 120;
    // Unlike a refused write, a failed restore does change the record: it holds the defaults
    // although the module took none of them. Only the period is kept.
    EXPECT_EQ(record, defaults);
}

} // namespace
