// The report-frame parser over tables of received blocks: which frames each block gives, which
// headers are logged as having a wrong tailer, and which bytes wait for the next read.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "common/DbgOutput.h"
#include "session/ReportFrameParser.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Events = std::vector<std::string>;

// Both arguments are int, so a state byte prints as a number and not as a character. Sinks and
// expected tables build their text through this one function, so a mismatch means different
// values, never different wording.
std::string Frame(int state, int distance) {
    return "frame " + std::to_string(state) + " " + std::to_string(distance);
}
const std::string kTail = "tailer invalid";

class RecordingSink final : public IReportFrameSink {
public:
    Events events;
    void OnReportFrame(std::uint8_t state, std::uint16_t distance) override {
        events.push_back(Frame(state, distance));
    }
    void OnTailerInvalid() override { events.push_back(kTail); }
};

// The events of a read are compared on their own, but the bytes left over are the whole buffer,
// including what earlier reads of the same case left there.
struct Read {
    Bytes bytes;
    Events expected; // what this read gives
    Bytes left;      // what waits in the buffer afterwards
};

struct ParserCase {
    const char* name;
    std::vector<Read> reads;
};

// A frame is seven bytes: AA AA, state, distance low byte first, 55 55. A wrong tailer drops a
// single byte, so a frame overlapping the false header is still found. In the run of eight AA
// bytes, the seven-byte windows starting at bytes 0 to 5 all end in something other than 55 55,
// giving six tailer events; the window at byte 6 gives state 1, distance 0. Fewer than seven bytes
// wait untouched, even when none of them is a header byte.
std::vector<ParserCase> ParserCases() {
    const Bytes frame300 = {0xAA, 0xAA, 0x01, 0x2C, 0x01, 0x55, 0x55};
    // State 1; distance 0x2C + 0x01 * 256 = 300.
    return {
        {"one_frame", {{frame300, {Frame(1, 300)}, {}}}},
        {"distance_5", {{{0xAA, 0xAA, 0x00, 0x05, 0x00, 0x55, 0x55}, {Frame(0, 5)}, {}}}},
        {"wrong_tailer_resyncs_one_byte_later",
         {{{0xAA, 0xAA, 0xAA, 0x01, 0x00, 0x01, 0x55, 0x55}, {kTail, Frame(1, 256)}, {}}}},
        {"frame_split_4_then_3",
         {{{0xAA, 0xAA, 0x01, 0x2C}, {}, {0xAA, 0xAA, 0x01, 0x2C}},
          {{0x01, 0x55, 0x55}, {Frame(1, 300)}, {}}}},
        {"garbage_before_a_frame_is_skipped_silently",
         {{{0x01, 0x02, 0x55, 0xAA, 0x00, 0xAA, 0xAA, 0x02, 0x10, 0x00, 0x55, 0x55}, {Frame(2, 16)}, {}}}},
        {"fewer_than_7_bytes_wait",
         {{{0xAA, 0xAA, 0x01, 0x2C, 0x01, 0x55}, {}, {0xAA, 0xAA, 0x01, 0x2C, 0x01, 0x55}}}},
        {"state_7_passes_through", {{{0xAA, 0xAA, 0x07, 0x64, 0x00, 0x55, 0x55}, {Frame(7, 100)}, {}}}},
        {"two_frames_in_one_read",
         {{{0xAA, 0xAA, 0x01, 0x2C, 0x01, 0x55, 0x55, 0xAA, 0xAA, 0x02, 0xFF, 0xFF, 0x55, 0x55},
           {Frame(1, 300), Frame(2, 65535)},
           {}}}},
        {"header_bytes_inside_a_frame",
         {{{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x55, 0x55}, {Frame(0xAA, 0xAAAA)}, {}}}},
        {"run_of_AA_before_a_frame",
         {{{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x01, 0x00, 0x00, 0x55, 0x55},
           {kTail, kTail, kTail, kTail, kTail, kTail, Frame(1, 0)},
           {}}}},
        {"run_of_AA_across_two_reads",
         {{Bytes(10, 0xAA), {kTail, kTail, kTail, kTail}, Bytes(6, 0xAA)},
          {{0x01, 0x00, 0x00, 0x55, 0x55}, {kTail, kTail, kTail, kTail, Frame(1, 0)}, {}}}},
        {"header_at_the_very_end_of_a_block",
         {{{0, 0, 0, 0, 0, 0, 0, 0, 0xAA, 0xAA}, {}, {0, 0, 0, 0, 0xAA, 0xAA}},
          {{0x01, 0x2C, 0x01, 0x55, 0x55}, {Frame(1, 300)}, {}}}},
        {"single_header_byte_after_a_frame",
         {{{0xAA, 0xAA, 0x01, 0x2C, 0x01, 0x55, 0x55, 0xAA}, {Frame(1, 300)}, {0xAA}}}},
        {"one_tailer_byte_wrong",
         {{{0xAA, 0xAA, 0x01, 0x00, 0x00, 0x55, 0x54}, {kTail}, {0xAA, 0x01, 0x00, 0x00, 0x55, 0x54}}}},
        {"only_garbage_keeps_six_bytes",
         {{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}, {7, 8, 9, 10, 11, 12}}}},
        {"empty_read", {{{}, {}, {}}}},
    };
}

class ReportFrameParser : public ::testing::TestWithParam<ParserCase> {};

// One buffer serves all reads of a case, so the bytes left by one read begin the next. Clearing it
// between reads would break the split-frame cases; only the sink is emptied.
TEST_P(ReportFrameParser, GivesTheFramesOfEachReadAndKeepsTheRest) {
    CBaseBuffer buffer;
    RecordingSink sink;
    int readNumber = 0;
    for (const Read& read : GetParam().reads) {
        SCOPED_TRACE("read " + std::to_string(++readNumber));
        sink.events.clear();
        // For the empty read, data() may be null and the size is 0.
        buffer.AppendBuffer(read.bytes.data(), read.bytes.size());
        ParseReportFrames(buffer, sink);
        EXPECT_EQ(sink.events, read.expected);
        const std::uint8_t* left = buffer.GetBuffer();
        // Copies exactly the available bytes, so a wrong count fails as well as wrong content.
        EXPECT_EQ(Bytes(left, left + buffer.GetAvailSize()), read.left);
    }
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Blocks, ReportFrameParser, ::testing::ValuesIn(ParserCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Log lines exactly as the session log shows them.
class ReportFrameLog : public ::testing::Test {
protected:
    // Static, because the logger takes a plain function and a context pointer; the context brings
    // back the fixture. The text is cut by the given length, not by a terminator.
    static void Collect(void* context, int level, const char* text, int length) {
        static_cast<ReportFrameLog*>(context)->lines.push_back(std::to_string(level) + ":" +
                                                               std::string(text, length));
    }
    void SetUp() override {
        // Tag, time and process/thread ids are set to 0 so that each collected line is only the
        // level and the message, which the test compares in full.
        DbgOutputSetTag(0, 0);
        DbgOutputSetTimeType(0);
        DbgOutputSetIncludePIDTID(0);
        ASSERT_TRUE(DbgOutputAddCallback(&Collect, this));
    }
    // Removal takes the same function and context pair as the registration. It must happen before
    // the fixture is destroyed, or a later log line would be written into a dead object.
    void TearDown() override { DbgOutputDelCallback(&Collect, this); }

    Events lines;
};

// A sink that logs each event as it comes: the lines themselves, whoever writes them (a run
// gathers a block's lines and writes them at once).
class LoggingSink final : public IReportFrameSink {
public:
    void OnReportFrame(std::uint8_t state, std::uint16_t distance) override {
        LogReportFrame(state, distance);
    }
    void OnTailerInvalid() override { LogTailerInvalid(); }
};

// The first eight bytes give a wrong tailer and then, one byte later, state 1 with distance 256.
// The distance is padded to at least three digits, so 5 prints as 005, while 0xD2 + 0x04 * 256 =
// 1234 keeps all four.
TEST_F(ReportFrameLog, LinesOfAcceptedFramesAndWrongTailers) {
    CBaseBuffer buffer;
    const Bytes stream = {0xAA, 0xAA, 0xAA, 0x01, 0x00, 0x01, 0x55, 0x55, 0xAA, 0xAA, 0x00,
                          0x05, 0x00, 0x55, 0x55, 0xAA, 0xAA, 0x07, 0xD2, 0x04, 0x55, 0x55};
    buffer.AppendBuffer(stream.data(), stream.size());
    LoggingSink sink;
    ParseReportFrames(buffer, sink);
    EXPECT_EQ(lines, (Events{"2:Tailer TAG Invalid!\r\n", "2:State=1, M_D=256\r\n", "2:State=0, M_D=005\r\n",
                             "2:State=7, M_D=1234\r\n"}));
}

} // namespace
