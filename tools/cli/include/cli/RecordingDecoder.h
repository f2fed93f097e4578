#pragma once
// Offline decoding of a recording: the same frame parser the tool runs on the received bytes,
// fed from a file in large blocks, with a count of what it passed over.
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/ReportTable.h"
#include "common/Containers.h"
#include "session/ReportFrameParser.h"

namespace zelk::cli {

// What a decode found.
struct DecodeSummary {
    std::uint64_t bytes = 0;      // bytes read
    std::uint64_t frames = 0;     // frames accepted
    std::uint64_t skipped = 0;    // bytes in no accepted frame (noise, broken frames, an unfinished tail)
    std::uint64_t wrongTails = 0; // headers whose tailer was not 55 55
};

class CRecordingDecoder final : private IReportFrameSink {
public:
    explicit CRecordingDecoder(CRecordingTable& table) : m_table(table) {}

    // Parses the next bytes of the recording, in any split.
    void Feed(const std::uint8_t* data, std::size_t size);
    // The counts so far; bytes still waiting for the rest of a frame count as skipped.
    DecodeSummary Summary() const;

private:
    void OnReportFrame(std::uint8_t state, std::uint16_t distance) override;
    void OnTailerInvalid() override;

    CRecordingTable& m_table;
    CBaseBuffer m_pending;
    DecodeSummary m_summary;
};

// Decodes the whole stream into table. False (errno kept) when reading failed.
bool DecodeStream(std::FILE* input, CRecordingTable& table, DecodeSummary& summary);

// "<name>: 1204 frames, 31 bytes skipped, 2 wrong tails".
std::string DescribeSummary(const std::string& name, const DecodeSummary& summary);

} // namespace zelk::cli
