// The device library against the simulated module over a real pseudo-terminal: opening, the
// version, command mode, the parameter read and the group writes.
#include <bit>
#include <cerrno>
#include <cstring>

#include "DeviceFixture.h"
#include "device/RadarProtocol.h"

using namespace zelk;
using zelk::test::DeviceOnSimulator;
using zelk::test::kReplyMs;

namespace {

// What the parameter read's callback saw.
struct ReadAnswer {
    // Stays 0 when the library ends a command without handing over an answer, which the time-out
    // and bad-reply checks rely on.
    int calls = 0;
    // -1 means the callback has not run, as distinct from the 0 or 1 it may be given.
    int hasStatus = -1;
    std::vector<std::uint8_t> bytes;
    std::uint16_t result = 0; // what the callback returns
};

// Behaves as the tool's parameter callback: 52 bytes or 0xA004, then the status word.
std::uint16_t RecordAnswer(int hasStatus, const std::uint8_t* data, int length, void* context) {
    // The context is the address of the test's ReadAnswer, which must therefore outlive the
    // SendCommand call.
    auto* answer = static_cast<ReadAnswer*>(context);
    ++answer->calls;
    answer->hasStatus = hasStatus;
    // Copied before the length is judged, so a test can also inspect an answer that was refused.
    // Each call replaces the bytes of the one before.
    answer->bytes.assign(data, data + length);
    // 52 is the 2-byte status word plus 50 parameter bytes. The length is checked first, so a bare
    // status word yields 0xA004 and not the status it carries.
    if (length != 52) {
        return 0xA004;
    }
    if (hasStatus != 0 && proto::GetU16(data) != 0) {
        return proto::GetU16(data);
    }
    return answer->result;
}

// Sends the read command without a payload. Once an answer has been delivered, the result is
// whatever RecordAnswer returned.
std::uint16_t ReadAll(ZELK_HANDLE h, ReadAnswer& answer) {
    return ZELK_Interface_RadarDevice_Protocol_SendCommand(h, 115, nullptr, 0, RecordAnswer, &answer, 2000);
}

// The line is cleaned only after the module has accepted command mode, so bytes left from before
// cannot precede the next answer.
bool EnterCommandMode(ZELK_HANDLE h) {
    return ZELK_Interface_RadarDevice_StartCmdMode(h, 2, kReplyMs) &&
           ZELK_Interface_RadarDevice_Protocol_CleanData(h, 500);
}

} // namespace

TEST_F(DeviceOnSimulator, OpensAsksTheVersionAndCloses) {
    ASSERT_TRUE(Open());
    EXPECT_EQ(ZELK_Interface_RadarDevice_IsConnected(handle), 1);
    EXPECT_EQ(ZELK_Interface_RadarDevice_GetLastOpenErrno(handle), 0);
    EXPECT_STREQ(ZELK_Interface_RadarDevice_GetLastOpenErrorText(handle), "");

    CBaseStringA version("Unknown");
    ASSERT_TRUE(ZELK_Interface_RadarDevice_GetVersion(handle, &version));
    EXPECT_STREQ(version.GetString(), "Drelo7-Pem4 V1.0.3 (simulated)");
    // The x after \xFF is no hex digit, so it ends the escape and the text is five characters
    // long. The two unprintable ones each come back as a question mark.
    sim.SetVersion("V2\x01\xFFx");
    ASSERT_TRUE(ZELK_Interface_RadarDevice_GetVersion(handle, &version));
    EXPECT_STREQ(version.GetString(), "V2??x");

    EXPECT_TRUE(ZELK_Interface_RadarDevice_Serial_Close(handle));
    EXPECT_EQ(ZELK_Interface_RadarDevice_IsConnected(handle), 0);
    EXPECT_FALSE(ZELK_Interface_RadarDevice_GetVersion(handle, &version));
    // A failed query leaves the caller's string as it was, so the earlier version is still there.
    EXPECT_STREQ(version.GetString(), "V2??x");
    // The handle opens again after a close, as the connect button expects.
    ASSERT_TRUE(Open());
    EXPECT_EQ(ZELK_Interface_RadarDevice_IsConnected(handle), 1);
}

TEST_F(DeviceOnSimulator, EntersAndLeavesCommandMode) {
    ASSERT_TRUE(Open());
    ASSERT_TRUE(ZELK_Interface_RadarDevice_StartCmdMode(handle, 2, kReplyMs));
    EXPECT_TRUE(sim.InCommandMode());
    ASSERT_TRUE(ZELK_Interface_RadarDevice_StopCmdMode(handle));
    EXPECT_FALSE(sim.InCommandMode());
    // Exactly one command each way: the two repeats allowed above are not used when the module
    // answers the first try.
    EXPECT_EQ(sim.ReceivedCommands(),
              (std::vector<std::uint16_t>{proto::CmdEnterCommandMode, proto::CmdLeaveCommandMode}));

    // A module that never answers: every try is made, and the call fails.
    sim.ClearReceived();
    sim.SetReplyFault(proto::CmdEnterCommandMode, sim::ReplyFault::Silent);
    // The 2 counts repeats after the first try, so a silent module receives 1 + 2 = 3 commands.
    // The short wait of 50 ms keeps the test quick.
    EXPECT_FALSE(ZELK_Interface_RadarDevice_StartCmdMode(handle, 2, 50));
    EXPECT_EQ(sim.ReceivedCommands().size(), 3u);
}

TEST_F(DeviceOnSimulator, ReadsAllParametersAs52BytesBehindTheStatusWord) {
    // Only some fields are changed. The other values expected below, such as 30 and 425, are the
    // defaults of SimParams.
    sim::SimParams params;
    params.nMotionRangeMax = 600;
    params.nMotionlessRangeMin = 45;
    params.nMotionlessIIR = 9;
    params.fKalman3 = 0.85f;
    params.nDistanceCalibration = -12;
    sim.SetParams(params);
    ASSERT_TRUE(Open());
    ASSERT_TRUE(EnterCommandMode(handle));

    ReadAnswer answer;
    EXPECT_EQ(ReadAll(handle, answer), 0);
    ASSERT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.hasStatus, 1);
    ASSERT_EQ(answer.bytes.size(), 52u);
    // Offsets from here on count from the first parameter byte, behind the status word.
    const std::uint8_t* p = answer.bytes.data() + 2; // the 50 parameter bytes
    EXPECT_EQ(proto::GetU16(answer.bytes.data()), 0);
    EXPECT_EQ(proto::GetU16(p + 0), 600);
    EXPECT_EQ(proto::GetU16(p + 2), 30);
    EXPECT_EQ(proto::GetU16(p + 4), 425);
    EXPECT_EQ(proto::GetU16(p + 6), 45);
    EXPECT_EQ(proto::GetU16(p + 8), 20);
    // Floats travel as their 32-bit pattern, so the bits are reinterpreted and not converted as a
    // number.
    EXPECT_EQ(std::bit_cast<float>(proto::GetU32(p + 10)), 40.0f);
    EXPECT_EQ(std::bit_cast<float>(proto::GetU32(p + 22)), 9.0f);
    // These two filter values take a single byte each, unlike the 16-bit ranges before them.
    EXPECT_EQ(p[26], 2);
    EXPECT_EQ(p[27], 9);
    // The bit pattern of 0.85f, compared raw so that no rounding can hide a changed bit.
    EXPECT_EQ(proto::GetU32(p + 38), 0x3F59999Au);
    // A signed value read through the unsigned getter: -12 arrives as 0xFFFFFFF4. Its four bytes
    // at offset 46 end exactly at the block's 50.
    EXPECT_EQ(std::bit_cast<std::int32_t>(proto::GetU32(p + 46)), -12);

    // The callback's own refusal is the call's result.
    answer.result = 7;
    EXPECT_EQ(ReadAll(handle, answer), 7);
}

TEST_F(DeviceOnSimulator, ParameterReadFailsWheneverTheCallbackDidNotTakeTheAnswer) {
    ASSERT_TRUE(Open());
    ReadAnswer outside;
    // Outside command mode the module answers status 4 with no block: the callback refuses it.
    EXPECT_NE(ReadAll(handle, outside), 0);
    EXPECT_EQ(outside.bytes.size(), 2u);

    ASSERT_TRUE(EnterCommandMode(handle));
    sim.SetReplyFault(proto::CmdReadAll, sim::ReplyFault::Short);
    ReadAnswer shortAnswer;
    // A cut block still reaches the callback, and it is the callback's length check, 22 against
    // 52, that produces this result.
    EXPECT_EQ(ReadAll(handle, shortAnswer), 0xA004);
    EXPECT_EQ(shortAnswer.bytes.size(), 22u);

    sim.SetReplyFault(proto::CmdReadAll, sim::ReplyFault::Silent);
    ReadAnswer silent;
    // Calls the library directly because ReadAll would sit out its full 2000 ms on a silent
    // module.
    EXPECT_EQ(
        ZELK_Interface_RadarDevice_Protocol_SendCommand(handle, 115, nullptr, 0, RecordAnswer, &silent, 200),
        ZELK_SEND_TIMEOUT);
    EXPECT_EQ(silent.calls, 0);

    // An acknowledgement without its status word never reaches the callback.
    sim.SetReplyFault(proto::CmdReadVersion, sim::ReplyFault::Short);
    ReadAnswer noStatus;
    EXPECT_EQ(ZELK_Interface_RadarDevice_Protocol_SendCommand(handle, proto::CmdReadVersion, nullptr, 0,
                                                              RecordAnswer, &noStatus, 2000),
              ZELK_SEND_BAD_REPLY);
    EXPECT_EQ(noStatus.calls, 0);
    // An unacceptable command number has its own code, so a caller can tell it from a time-out or
    // a bad reply.
    EXPECT_EQ(ZELK_Interface_RadarDevice_Protocol_SendCommand(handle, 0x0100, nullptr, 0, RecordAnswer,
                                                              &noStatus, 200),
              ZELK_SEND_BAD_ARGUMENT);
}

TEST_F(DeviceOnSimulator, WritesGroupsAndReportsARefusedGroup) {
    ASSERT_TRUE(Open());
    // Shared by all the writes below. The count argument decides how many entries are used: five
    // for the ranges, four for the noise values, two for the filters.
    const std::uint16_t ids[] = {0, 1, 2, 3, 4};
    const std::uint32_t ranges[] = {650, 35, 410, 32, 25};
    // Outside command mode the module takes no parameters.
    EXPECT_EQ(ZELK_Interface_RadarDevice_Protocol_SetParameter(handle, 103, 5, ids, ranges, 2000), 0);

    ASSERT_TRUE(EnterCommandMode(handle));
    sim.RefuseGroup(105);
    // The interface takes 32-bit integers, so a float is passed as its bits: 41.5f becomes
    // 0x42260000. An ordinary cast would send 41.
    const std::uint32_t noise[] = {std::bit_cast<std::uint32_t>(41.5f), std::bit_cast<std::uint32_t>(6.25f),
                                   std::bit_cast<std::uint32_t>(39.0f), std::bit_cast<std::uint32_t>(8.5f)};
    const std::uint32_t iir[] = {4, 7};
    // More than 65535, the largest value that fits the 16 bits this parameter has in the read
    // block.
    const std::uint32_t tooWide[] = {70000};
    // Empties the record, so the write tried outside command mode cannot count among the four
    // expected below.
    sim.ClearReceived();
    EXPECT_EQ(ZELK_Interface_RadarDevice_Protocol_SetParameter(handle, 103, 5, ids, ranges, 2000), 1);
    EXPECT_EQ(ZELK_Interface_RadarDevice_Protocol_SetParameter(handle, 104, 4, ids, noise, 2000), 1);
    EXPECT_EQ(ZELK_Interface_RadarDevice_GetLastCommandResult(handle), 0);
    EXPECT_EQ(ZELK_Interface_RadarDevice_Protocol_SetParameter(handle, 105, 2, ids, iir, 2000), 0);
    // The plain 0 does not say why; the library keeps the module's answer.
    EXPECT_EQ(ZELK_Interface_RadarDevice_GetLastCommandResult(handle), proto::StatusRefused);
    // The library does send this value. It is the module that turns it down, which is why the
    // write appears in the record with its status.
    EXPECT_EQ(ZELK_Interface_RadarDevice_Protocol_SetParameter(handle, 103, 1, ids, tooWide, 2000), 0);
    EXPECT_EQ(ZELK_Interface_RadarDevice_GetLastCommandResult(handle), proto::StatusOutOfRange);

    const sim::SimParams held = sim.GetParams();
    // Still 650, although the last write offered 70000 for the same id.
    EXPECT_EQ(held.nMotionRangeMax, 650);
    EXPECT_EQ(held.nMotionRangeMin, 35);
    EXPECT_EQ(held.nMotionlessRangeMax, 410);
    EXPECT_EQ(held.nMotionlessRangeMin, 32);
    EXPECT_EQ(held.nOffTime, 25);
    EXPECT_EQ(held.fMotionlessNearEndCoef, 39.0f);
    EXPECT_EQ(held.nMotionIIR, 2) << "a refused group changes nothing";
    const auto writes = sim.ReceivedGroupWrites();
    // Writes that were turned down are recorded too, in the order sent. The size is asserted
    // because the checks below index up to 3.
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0].group, 103);
    EXPECT_EQ(writes[0].items, (std::vector<std::pair<std::uint16_t, std::uint32_t>>{
                                   {0, 650}, {1, 35}, {2, 410}, {3, 32}, {4, 25}}));
    EXPECT_EQ(writes[1].group, 104);
    EXPECT_EQ(writes[2].group, 105);
    EXPECT_EQ(writes[2].status, proto::StatusRefused);
    EXPECT_EQ(writes[3].status, proto::StatusOutOfRange);

    // Arguments that cannot be sent never reach the line.
    EXPECT_EQ(ZELK_Interface_RadarDevice_Protocol_SetParameter(handle, 103, 0, ids, ranges, 2000), 0);
    EXPECT_EQ(ZELK_Interface_RadarDevice_Protocol_SetParameter(handle, 103, 5, nullptr, ranges, 2000), 0);
    EXPECT_EQ(ZELK_Interface_RadarDevice_GetLastCommandResult(handle), ZELK_SEND_BAD_ARGUMENT);
    // Still the four from before, so neither of the two calls above sent anything.
    EXPECT_EQ(sim.ReceivedGroupWrites().size(), 4u);

    // A module that says nothing is told apart from one that refuses.
    sim.SetReplyFault(104, sim::ReplyFault::Silent);
    // Uses the short reply time because the call has to wait all of it out.
    EXPECT_EQ(ZELK_Interface_RadarDevice_Protocol_SetParameter(handle, 104, 4, ids, noise, kReplyMs), 0);
    EXPECT_EQ(ZELK_Interface_RadarDevice_GetLastCommandResult(handle), ZELK_SEND_TIMEOUT);
}

TEST_F(DeviceOnSimulator, ASecondOpenOfTheSamePortFailsWithAReason) {
    ASSERT_TRUE(Open());
    // The fixture destroys only its own handle, so this one has to be destroyed at the end of the
    // test.
    ZELK_HANDLE other = ZELK_Interface_RadarDevice_Serial_Create();
    EXPECT_FALSE(Open(other));
    EXPECT_EQ(ZELK_Interface_RadarDevice_GetLastOpenErrno(other), EBUSY);
    EXPECT_NE(
        std::strstr(ZELK_Interface_RadarDevice_GetLastOpenErrorText(other), "in use by another program"),
        nullptr);
    // The first holder is undisturbed.
    CBaseStringA version;
    EXPECT_TRUE(ZELK_Interface_RadarDevice_GetVersion(handle, &version));

    // Closing gives up the hold on the port, so the other handle can open it. That success also
    // resets the error it kept from its failed try.
    ZELK_Interface_RadarDevice_Serial_Close(handle);
    EXPECT_TRUE(Open(other));
    EXPECT_EQ(ZELK_Interface_RadarDevice_GetLastOpenErrno(other), 0);
    ZELK_Interface_RadarDevice_Serial_Destroy(other);
}

TEST_F(DeviceOnSimulator, AnOpenPortTakesAnotherRateAndStaysHeld) {
    EXPECT_EQ(ZELK_Interface_RadarDevice_Serial_SetBaudRate(handle, zelk::test::kBaud), 0) << "a rate for a closed port";
    // Opening succeeds even at a rate the module does not use, since the mismatch shows only when
    // a command gets no usable answer.
    ASSERT_EQ(ZELK_Interface_RadarDevice_Serial_OpenByPortNum(handle, port, 115200, 2, 1, 1, kReplyMs), 1);
    CBaseStringA version("Unknown");
    EXPECT_FALSE(ZELK_Interface_RadarDevice_GetVersion(handle, &version)) << "the module understood 115200";

    // A rate of 0 is refused without closing the port, so the next call can still set a valid one.
    EXPECT_EQ(ZELK_Interface_RadarDevice_Serial_SetBaudRate(handle, 0), 0);
    EXPECT_EQ(ZELK_Interface_RadarDevice_Serial_SetBaudRate(handle, zelk::test::kBaud), 1);
    ASSERT_TRUE(ZELK_Interface_RadarDevice_GetVersion(handle, &version));
    EXPECT_STREQ(version.GetString(), "Drelo7-Pem4 V1.0.3 (simulated)");
    EXPECT_EQ(ZELK_Interface_RadarDevice_IsConnected(handle), 1);
    // Still held: nobody else opens it.
    ZELK_HANDLE other = ZELK_Interface_RadarDevice_Serial_Create();
    EXPECT_FALSE(Open(other));
    EXPECT_EQ(ZELK_Interface_RadarDevice_GetLastOpenErrno(other), EBUSY);
    ZELK_Interface_RadarDevice_Serial_Destroy(other);
    EXPECT_EQ(ZELK_Interface_RadarDevice_Serial_SetBaudRate(handle, 115200), 1);
    // Losing the module again shows that the change reached the line and was not merely reported
    // as done.
    EXPECT_FALSE(ZELK_Interface_RadarDevice_GetVersion(handle, &version)) << "the rate did not go back";
}

// All attempts share one handle, so this also shows that a failed open leaves it fit for the next
// try.
TEST_F(DeviceOnSimulator, OpenFailuresSayWhy) {
    struct Case {
        const char* name;
        int port;
        int baud;
        int error;
        // A fragment the error text must contain. For the port cases it is the port number as the
        // user knows it.
        const char* words;
    };
    // The last row uses the real port, so the baud rate is the only thing that can fail there.
    const Case cases[] = {
        {"port number nobody listed", 4242, 256000, ENOENT, "COM4242"},
        {"no port selected", 0, 256000, ENOENT, "COM0"},
        {"baud rate that is not a number", port, 0, EINVAL, "baud rate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZELK_Interface_RadarDevice_Serial_OpenByPortNum(handle, c.port, c.baud, 2, 1, 1, kReplyMs),
                  0);
        EXPECT_EQ(ZELK_Interface_RadarDevice_IsConnected(handle), 0);
        EXPECT_EQ(ZELK_Interface_RadarDevice_GetLastOpenErrno(handle), c.error);
        EXPECT_NE(std::strstr(ZELK_Interface_RadarDevice_GetLastOpenErrorText(handle), c.words), nullptr)
            << ZELK_Interface_RadarDevice_GetLastOpenErrorText(handle);
    }
    // Any rate opens, not only the classic ones.
    EXPECT_EQ(ZELK_Interface_RadarDevice_Serial_OpenByPortNum(handle, port, 256000, 2, 1, 1, kReplyMs), 1);
    // Comes while the handle is still open at 256000, with no close in between, so opening again
    // on the same handle must not fail as busy.
    EXPECT_EQ(ZELK_Interface_RadarDevice_Serial_OpenByPortNum(handle, port, 12345, 2, 1, 1, kReplyMs), 1);
}
