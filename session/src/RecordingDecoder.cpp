/*
 * Turns recorded bytes into report frames and the counts that describe a recording. DecodeStream
 * and DecodeFile read blocks until a read gives none; Feed appends each to m_pending and
 * ParseReportFrames calls back into the decoder, which counts and passes frames on to the sink.
 * Bytes of an unfinished frame stay in m_pending, so a frame split between two blocks is still
 * found.
 */
#include "session/RecordingDecoder.h"

#include <vector>

namespace {

// Large reads: the parser's cost per byte is far below that of a read call.
constexpr std::size_t kReadBlockSize = 1 << 20;

} // namespace

void CRecordingDecoder::Feed(const std::uint8_t* data, std::size_t size) {
    m_summary.bytes += size;
    m_pending.AppendBuffer(data, size);
    ParseReportFrames(m_pending, *this);
}

// Skipped bytes are derived, not counted: whatever is not part of a whole frame, including an
// unfinished frame still waiting in m_pending.
DecodeSummary CRecordingDecoder::Summary() const {
    DecodeSummary summary = m_summary;
    summary.skipped = summary.bytes - summary.frames * kReportFrameSize;
    return summary;
}

void CRecordingDecoder::OnReportFrame(std::uint8_t state, std::uint16_t distance) {
    ++m_summary.frames;
    m_sink.Frame(m_summary.frames, state, distance);
}

void CRecordingDecoder::OnTailerInvalid() {
    ++m_summary.wrongTails;
    m_sink.TailerInvalid();
}

bool DecodeStream(std::FILE* input, IRecordingFrameSink& sink, DecodeSummary& summary) {
    CRecordingDecoder decoder(sink);
    std::vector<std::uint8_t> block(kReadBlockSize);
    std::size_t n = 0;
    while ((n = std::fread(block.data(), 1, block.size(), input)) > 0) {
        decoder.Feed(block.data(), n);
    }
    summary = decoder.Summary();
    // fread returns 0 both at the end and on an error; ferror tells them apart.
    return std::ferror(input) == 0;
}

std::string NoReportFrameReason(const std::string& name, const DecodeSummary& summary) {
    return name + ": no report frame in " + std::to_string(summary.bytes) +
           " bytes (not a recording of the module's reports)";
}

bool DecodeFile(CRegularFileReader& input, IRecordingFrameSink& sink, DecodeSummary& summary) {
    CRecordingDecoder decoder(sink);
    std::vector<std::uint8_t> block(kReadBlockSize);
    long long n = 0;
    while ((n = input.Read(block.data(), block.size())) > 0) {
        decoder.Feed(block.data(), std::size_t(n));
    }
    summary = decoder.Summary();
    // A negative n also ends the loop, but counts as failure.
    return n == 0;
}

std::string DescribeSummary(const std::string& name, const DecodeSummary& summary) {
    return name + ": " + std::to_string(summary.frames) + " frames, " + std::to_string(summary.skipped) +
           " bytes skipped, " + std::to_string(summary.wrongTails) + " wrong tails";
}
