// Offline decoding: the recording decoder must give what the tool's frame parser gives on the
// same bytes, however the file is cut into blocks, and write it in each table format.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "common/System.h"
#include "cli/ReportTable.h"
#include "session/RecordingDecoder.h"
#include "session/ReportFrameParser.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using zelk::cli::ReportFormat;

// Lays out one seven-byte report: header AA AA, state, distance with the low byte first, tail 55
// 55. Distance 300 is 0x012C and so becomes 2C 01. Only the low 16 bits of the distance are kept,
// so 65535 is the largest value that survives.
Bytes FrameBytes(int state, int distance) {
    return {0xAA, 0xAA, std::uint8_t(state), std::uint8_t(distance & 0xFF), std::uint8_t(distance >> 8),
            0x55, 0x55};
}

void Append(Bytes& to, const Bytes& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// A recording with what the line does to it: noise, a broken tail, a header inside noise and an
// unfinished frame at the end.
Bytes DamagedRecording() {
    Bytes r = {0x01, 0x02, 0x03};
    Append(r, FrameBytes(1, 300));
    // This frame is complete but for its tail, so it must give a broken-tail line and no report.
    Append(r, {0xAA, 0xAA, 0x02, 0x10, 0x00, 0x5A, 0x5A}); // wrong tail
    Append(r, FrameBytes(2, 5));
    // A single AA followed by 00 is only half a header and must not start a frame.
    Append(r, {0x55, 0xAA, 0x00});
    Append(r, FrameBytes(0, 65535));
    // Four of seven bytes: no log line may come of them, yet the summary has to count them as
    // skipped.
    Append(r, {0xAA, 0xAA, 0x01, 0x2C});
    return r;
}

// The tool's log lines for bytes parsed in one go: what the run would have logged.
std::string ParserLog(const Bytes& bytes) {
    class LogSink final : public IReportFrameSink {
    public:
        std::string text;
        void OnReportFrame(std::uint8_t state, std::uint16_t distance) override {
            // Pads the distance to at least three digits: 5 gives 005, 300 stays as it is, and
            // 65535 is not cut.
            text += "State=" + std::to_string(state) + ", M_D=" +
                    (distance < 10    ? "00"
                     : distance < 100 ? "0"
                                      : "") +
                    std::to_string(distance) + "\n";
        }
        void OnTailerInvalid() override { text += "Tailer TAG Invalid!\n"; }
    } sink;
    // All bytes go into one buffer and are parsed in a single call, so block borders play no part
    // in the reference text.
    CBaseBuffer buffer;
    buffer.AppendBuffer(bytes.data(), bytes.size());
    ParseReportFrames(buffer, sink);
    return sink.text;
}

// Feeds the bytes in blocks of blockSize, which must be at least 1 because the loop advances by
// it. The inner scope destroys the decoder, table and writer before out.str() is read, so the text
// is complete whatever they still write at their end.
std::string Decode(const Bytes& bytes, ReportFormat format, std::size_t blockSize,
                   DecodeSummary* summary = nullptr) {
    std::ostringstream out;
    {
        zelk::cli::CRowWriter writer(out);
        zelk::cli::CRecordingTable table(writer, format);
        table.Header();
        CRecordingDecoder decoder(table);
        for (std::size_t at = 0; at < bytes.size(); at += blockSize) {
            // The last block may be shorter: 38 bytes in blocks of 5 end with a block of 3.
            decoder.Feed(bytes.data() + at, std::min(blockSize, bytes.size() - at));
        }
        if (summary != nullptr) {
            *summary = decoder.Summary();
        }
    }
    return out.str();
}

TEST(Decode, AnyBlockSizeGivesTheParsersLog) {
    const Bytes recording = DamagedRecording();
    const std::string expected = ParserLog(recording);
    // The literal pins the reference itself, so a mistake shared by parser and decoder cannot pass
    // unnoticed.
    ASSERT_EQ(expected, "State=1, M_D=300\nTailer TAG Invalid!\nState=2, M_D=005\nState=0, M_D=65535\n");
    // Runs from single bytes, where each header and tail is split between calls, up to the whole
    // recording in one block.
    for (std::size_t block = 1; block <= recording.size(); ++block) {
        EXPECT_EQ(Decode(recording, ReportFormat::Log, block), expected) << "blocks of " << block;
    }
}

TEST(Decode, SummaryCountsFramesSkippedBytesAndWrongTails) {
    DecodeSummary summary;
    const Bytes recording = DamagedRecording();
    // Blocks of 5 are shorter than a frame, so each frame crosses a border and must still be
    // counted once. The sums close: 3 frames of 7 bytes and 17 skipped bytes make 38.
    Decode(recording, ReportFormat::Csv, 5, &summary);
    EXPECT_EQ(summary.bytes, recording.size());
    EXPECT_EQ(summary.frames, 3u);
    EXPECT_EQ(summary.wrongTails, 1u);
    // Noise 3 + broken frame 7 + noise 3 + unfinished tail 4.
    EXPECT_EQ(summary.skipped, 17u);
    EXPECT_EQ(DescribeSummary("run.dat", summary), "run.dat: 3 frames, 17 bytes skipped, 1 wrong tails");
}

TEST(Decode, CsvHasAHeaderAndOneRowPerFrame) {
    // Frame numbers count good frames from 1. The frame with the wrong tail takes neither a row
    // nor a number, so the report after it is 2.
    EXPECT_EQ(Decode(DamagedRecording(), ReportFormat::Csv, 4096),
              "frame,state,distance\n1,1,300\n2,2,5\n3,0,65535\n");
}

TEST(Decode, JsonLinesAreObjectsWithFixedKeys) {
    const std::string text = Decode(DamagedRecording(), ReportFormat::Jsonl, 4096);
    std::istringstream lines(text);
    std::string line;
    std::vector<nlohmann::json> rows;
    while (std::getline(lines, line)) {
        // Each line has to parse by itself; a malformed one throws and fails the test.
        rows.push_back(nlohmann::json::parse(line));
    }
    ASSERT_EQ(rows.size(), 3u) << text;
    EXPECT_EQ(rows[2], nlohmann::json({{"frame", 3}, {"state", 0}, {"distance", 65535}}));
    // Comparing parsed objects ignores the order of keys, so the raw text is checked for order and
    // spacing.
    EXPECT_NE(text.find("\n{\"frame\":3,\"state\":0,\"distance\":65535}\n"), std::string::npos) << text;
}

TEST(Decode, AnEmptyRecordingGivesTheHeaderOnly) {
    DecodeSummary summary;
    // With no bytes the feeding loop never runs, so the header comes from the table alone and the
    // summary from a decoder that was fed nothing.
    EXPECT_EQ(Decode({}, ReportFormat::Csv, 16, &summary), "frame,state,distance\n");
    EXPECT_EQ(summary.frames, 0u);
    EXPECT_EQ(summary.skipped, 0u);
}

TEST(LiveTable, RowsCarryTimePortStateAndDistance) {
    // Fixes local time to UTC so the expected texts hold on any machine. The setting stays in
    // force for the rest of the process.
    SetEnvironmentVariableUtf8("TZ", "UTC");
    tzset();
    const std::int64_t ms = 1777644187125; // 2026-05-01 14:03:07.125 UTC
    std::ostringstream out;
    {
        zelk::cli::CRowWriter writer(out);
        for (const ReportFormat format : {ReportFormat::Csv, ReportFormat::Jsonl, ReportFormat::Log}) {
            zelk::cli::CLiveTable table(writer, format);
            table.Header();
            // The comma in the port name is there to force quoting in the CSV row. The other two
            // forms take a plain name, and their Header call adds no line to the expected text.
            table.Frame(ms, format == ReportFormat::Csv ? "/dev/odd,name" : "COM3", 1, 7);
        }
    }
    EXPECT_EQ(out.str(),
              "time,port,state,distance\n"
              "2026-05-01T14:03:07.125+00:00,\"/dev/odd,name\",1,7\n"
              "{\"time\":\"2026-05-01T14:03:07.125+00:00\",\"port\":\"COM3\",\"state\":1,\"distance\":7}\n"
              "[2026-05-01 14:03:07.125] COM3 State=1, M_D=007\n");
}

} // namespace
