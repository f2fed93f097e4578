#pragma once
// Offline decoding of a recording: the same frame parser the tool runs on the received bytes,
// fed from a file in large blocks, with a count of what it passed over.
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/Containers.h"
#include "common/System.h"
#include "session/RecordingTable.h"
#include "session/ReportFrameParser.h"

// What a decode found.
struct DecodeSummary {
    std::uint64_t bytes = 0;      // bytes read
    std::uint64_t frames = 0;     // frames accepted
    std::uint64_t skipped = 0;    // bytes in no accepted frame (noise, broken frames, an unfinished tail)
    std::uint64_t wrongTails = 0; // headers whose tailer was not 55 55
};

class CRecordingDecoder final : private IReportFrameSink {
public:
    // sink receives every frame (numbered from 1) and wrong tailer; it must outlive the decoder.
    explicit CRecordingDecoder(IRecordingFrameSink& sink) : m_sink(sink) {}

    // Parses the next bytes of the recording, in any split.
    void Feed(const std::uint8_t* data, std::size_t size);
    // The counts so far; bytes still waiting for the rest of a frame count as skipped.
    DecodeSummary Summary() const;

private:
    void OnReportFrame(std::uint8_t state, std::uint16_t distance) override;
    void OnTailerInvalid() override;

    IRecordingFrameSink& m_sink;
    CBaseBuffer m_pending;
    DecodeSummary m_summary;
};

// Decodes the whole stream into sink. False (errno kept) when reading failed.
bool DecodeStream(std::FILE* input, IRecordingFrameSink& sink, DecodeSummary& summary);
// The same for a regular file opened by CRegularFileReader.
bool DecodeFile(CRegularFileReader& input, IRecordingFrameSink& sink, DecodeSummary& summary);

// "<name>: 1204 frames, 31 bytes skipped, 2 wrong tails".
std::string DescribeSummary(const std::string& name, const DecodeSummary& summary);

// Why a file whose decode found no report frame is refused as a recording (a random file, a
// session log, an empty file): "<name>: no report frame in 5000 bytes (not a recording of the
// module's reports)".
std::string NoReportFrameReason(const std::string& name, const DecodeSummary& summary);
