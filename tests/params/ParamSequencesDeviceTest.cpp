// The parameter sequences through the real device library, against the simulated module on a
// pseudo-terminal: what the module ends up holding, and what the record and the user see.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "SimParamRecord.h"
#include "common/SerialPorts.h"
#include "params/ParamDeviceAdapter.h"
#include "params/ParamMessages.h"
#include "simulator/RadarSimulator.h"

namespace {

using zelk::sim::SimParams;
using zelk::test::RecordWithNoFieldAtDefault;
using zelk::test::ToSim;

// Stands in for the dialog: `typed` plays the edit boxes, and `messages` collects the message ids
// in the order shown. The error flag and the calls to ShowParam are not recorded.
class RecordingUi final : public IParamSequenceUi {
public:
    explicit RecordingUi(RadarParam& record) : m_record(record) {}

    std::vector<std::uint32_t> messages;
    RadarParam typed;

    void ShowMessage(std::uint32_t id, bool) override { messages.push_back(id); }
    void ShowParam() override {}
    // Id 0 marks a report of a non-finite field, so one that was not expected breaks the
    // comparison of the message list.
    void ShowNotFiniteField(float RadarParam::*) override { messages.push_back(0); }
    bool ReadEditValues(RadarParam& out) override {
        CopyModuleFields(out, typed);
        return true;
    }
    IToolDlgInterface* GetOwner() override { return &m_owner; }

private:
    // Resets the very record the test and the sequences work on, because all of them hold
    // references to the same object.
    class Owner final : public IToolDlgInterface {
    public:
        explicit Owner(RadarParam& record) : m_record(record) {}
        void SetDefaultParameter() override { SetDefaultRadarParam(m_record); }
        void StopDetection() override {}

    private:
        RadarParam& m_record;
    };
    RadarParam& m_record;
    // m_record has to be declared before m_owner: members are initialised in declaration order,
    // and the owner takes its reference from it.
    Owner m_owner{m_record};
};

class ParamSequencesOnModule : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(simulator.Start(&error)) << error;
        handle = ZELK_Interface_RadarDevice_Serial_Create();
        // 250 is neither the default period, 50, nor the 120 of RecordWithNoFieldAtDefault, so a
        // sequence that touched the period would be noticed.
        record.ReportTimeMS = 250;
    }
    void TearDown() override {
        ZELK_Interface_RadarDevice_Serial_Destroy(handle);
        simulator.Stop();
    }
    // Kept out of SetUp so that NotConnected can run with a handle that was never opened. The
    // library opens ports by number, so the path of the pseudo-terminal is first turned into one.
    void Connect() {
        const int port = SerialPortNumberForPath(simulator.PublishedPath());
        ASSERT_NE(ZELK_Interface_RadarDevice_Serial_OpenByPortNum(handle, port, 256000, 2, 1, 1, 150), 0);
    }
    // Lists the groups in the order they arrived. A write that the simulator refuses is in the
    // list too, as the test with group 105 shows.
    std::vector<std::uint16_t> GroupsReceived() const {
        std::vector<std::uint16_t> groups;
        for (const auto& write : simulator.ReceivedGroupWrites()) {
            groups.push_back(write.group);
        }
        return groups;
    }

    zelk::sim::RadarSimulator simulator;
    ZELK_HANDLE handle = nullptr;
    RadarParam record;
    // Must follow `record`, to which it keeps a reference.
    RecordingUi ui{record};
};

TEST_F(ParamSequencesOnModule, ReadBringsTheModulesValuesIntoTheRecord) {
    Connect();
    simulator.SetParams(ToSim(RecordWithNoFieldAtDefault()));
    CParamDeviceAdapter adapter(handle);
    CParamSequences read(adapter, ui, record);
    EXPECT_TRUE(read.ReadParam());
    EXPECT_EQ(ui.messages, std::vector<std::uint32_t>{kMsgReadOk});
    RadarParam expected = RecordWithNoFieldAtDefault();
    // The module does not hold the report period, so after a read the record has the module's
    // values for everything else and still its own 250.
    expected.ReportTimeMS = 250;
    EXPECT_EQ(record, expected);
    EXPECT_FALSE(simulator.InCommandMode());
}

TEST_F(ParamSequencesOnModule, AcceptedWriteLeavesExactlyTheSentValuesOnTheModule) {
    Connect();
    CParamDeviceAdapter adapter(handle);
    CParamSequences write(adapter, ui, record);
    ui.typed = RecordWithNoFieldAtDefault();
    ui.typed.fKalman3 = 0.85f; // no float holds 0.85 exactly: the module gets the nearest one
    EXPECT_TRUE(write.WriteParam());
    EXPECT_EQ(ui.messages, std::vector<std::uint32_t>{kMsgWriteOk});
    EXPECT_EQ(GroupsReceived(), (std::vector<std::uint16_t>{103, 104, 105, 112, 113, 114}));
    EXPECT_EQ(simulator.GetParamWord(zelk::sim::ParamField::Kalman3), 0x3F59999Au);
    // The calibration is signed and travels as a 32-bit two's complement word: -12 becomes
    // 0xFFFFFFF4.
    EXPECT_EQ(simulator.GetParamWord(zelk::sim::ParamField::DistanceCalibration), 0xFFFFFFF4u);
    // The module is read back into a second record, which leaves `record` as the write stored it
    // for the comparison.
    RadarParam onModule = record;
    ui.typed = RadarParam{};
    CParamSequences(adapter, ui, onModule).ReadParam();
    EXPECT_EQ(onModule, record);
    EXPECT_EQ(record.ReportTimeMS, 250);
    EXPECT_FALSE(simulator.InCommandMode());
}

TEST_F(ParamSequencesOnModule, RefusedGroup105StopsTheWriteAndKeepsTheRecord) {
    Connect();
    simulator.RefuseGroup(105);
    CParamDeviceAdapter adapter(handle);
    CParamSequences write(adapter, ui, record);
    ui.typed = RecordWithNoFieldAtDefault();
    const RadarParam before = record;
    EXPECT_FALSE(write.WriteParam());
    EXPECT_EQ(ui.messages, std::vector<std::uint32_t>{kMsgWriteIirFailed});
    EXPECT_EQ(GroupsReceived(), (std::vector<std::uint16_t>{103, 104, 105}));
    // Nothing is rolled back: the module keeps the groups accepted before the refusal, here 650 in
    // place of the default 717. Group 112 still has the default 5, not the typed 6, and the record
    // takes over none of the typed values.
    EXPECT_EQ(simulator.GetParams().nMotionRangeMax, 650);  // group 103 arrived
    EXPECT_EQ(simulator.GetParams().nMotionWindowRange, 5); // group 112 never sent
    EXPECT_EQ(record, before);
    EXPECT_FALSE(simulator.InCommandMode());
}

TEST_F(ParamSequencesOnModule, RestoreConnectedPutsTheDefaultsOnTheModule) {
    Connect();
    // Both the module and the record start away from the defaults, so the restore has something to
    // change on each side.
    simulator.SetParams(ToSim(RecordWithNoFieldAtDefault()));
    record = RecordWithNoFieldAtDefault();
    record.ReportTimeMS = 250;
    CParamDeviceAdapter adapter(handle);
    CParamSequences restore(adapter, ui, record);
    EXPECT_TRUE(restore.RestoreDefault());
    EXPECT_EQ(ui.messages, std::vector<std::uint32_t>{kMsgRestoreOk});
    // Comparing the words checks every parameter at once, floats by their exact bits.
    EXPECT_EQ(zelk::sim::ToWords(simulator.GetParams()), zelk::sim::ToWords(SimParams{}));
    RadarParam defaults;
    defaults.ReportTimeMS = 250;
    EXPECT_EQ(record, defaults);
}

TEST_F(ParamSequencesOnModule, NotConnected) {
    CParamDeviceAdapter adapter(handle); // never opened
    CParamSequences sequences(adapter, ui, record);
    // The sequences refer to `record`, so assigning it after they were constructed still takes
    // effect. It also replaces the 250 of SetUp by the period of this record.
    record = RecordWithNoFieldAtDefault();
    EXPECT_FALSE(sequences.ReadParam());
    EXPECT_FALSE(sequences.WriteParam());
    EXPECT_FALSE(sequences.RestoreDefault()); // no connection test: the first group fails
    EXPECT_EQ(ui.messages,
              (std::vector<std::uint32_t>{kMsgNotConnected, kMsgNotConnected, kMsgWriteGeneralFailed}));
    RadarParam defaults;
    defaults.ReportTimeMS = RecordWithNoFieldAtDefault().ReportTimeMS; // a restore keeps the period
    // The restore resets the record before it sends anything, so the defaults stay in place even
    // though the first group failed.
    EXPECT_EQ(record, defaults);
    EXPECT_TRUE(simulator.ReceivedCommands().empty());
}

} // namespace
