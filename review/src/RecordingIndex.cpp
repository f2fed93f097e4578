/*
 * Decodes a recording into columns and presence runs, then answers lookups from them. Load, which
 * reads a file block by block, and LoadBytes, which takes memory, both clear the old content, feed
 * a decoder that passes its frames to Collector, and fetch the counts after the last block. The
 * lookups rely on Collector adding to both columns for each frame and on the runs following one
 * another without gaps.
 */
#include "review/RecordingIndex.h"

#include "common/HeldFiles.h"
#include "common/System.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Reads in large blocks: a day of reports is about 12 MB.
constexpr std::size_t kReadBlockSize = 1 << 20;

} // namespace

PresenceKind PresenceKindOf(int state) {
    return state == 1 ? PresenceKind::Moving : state == 2 ? PresenceKind::Motionless : PresenceKind::Nobody;
}

// Stores each decoded frame in the columns and extends or starts the run of its kind.
class CRecordingIndex::Collector final : public IRecordingFrameSink {
public:
    explicit Collector(CRecordingIndex& index) : m_index(index) {}
    void Frame(std::uint64_t number, int state, int distance) override {
        // The casts keep one byte of the state and two of the distance; a larger value would wrap.
        m_index.m_states.push_back(std::uint8_t(state));
        m_index.m_distances.push_back(std::uint16_t(distance));
        const PresenceKind kind = PresenceKindOf(state);
        std::vector<PresenceRun>& runs = m_index.m_runs;
        // Kinds are compared, not states, so states 0 and 3 share a run. States 0, 0, 1, 1, 1, 0
        // give three runs, starting at 0, 2 and 5 with counts 2, 3 and 1.
        if (!runs.empty() && runs.back().kind == kind) {
            ++runs.back().count;
        } else {
            // Frame numbers start at 1, but runs count from 0 like the columns.
            runs.push_back(PresenceRun{number - 1, 1, kind});
        }
    }
    void TailerInvalid() override {}

private:
    CRecordingIndex& m_index;
};

void CRecordingIndex::Clear() {
    m_states.clear();
    m_distances.clear();
    m_runs.clear();
    m_summary = DecodeSummary{};
}

bool CRecordingIndex::Load(const std::string& path, std::string& error, RecordingLoadProgress* progress) {
    // Clearing before anything can fail leaves the index empty when the open is refused.
    Clear();
    // The recording may be the one this process is writing, its session log the one open: both
    // hold their newest bytes for a moment, and all of them are read.
    WriteOutHeldFiles();
    CRegularFileReader file;
    std::string notRegular;
    if (!file.Open(path, notRegular)) {
        // An empty notRegular means the refusal came from the system, with its reason in errno.
        error = notRegular.empty()
                    ? path + ": cannot be read (" + std::strerror(errno) + ")"
                    : path + ": cannot be read (" + notRegular + ", not a recording; only a regular file is opened)";
        return false;
    }
    if (progress) {
        progress->bytesTotal.store(file.Size());
    }
    // Room for a clean recording's frames up front: no column is copied while it grows.
    const std::size_t expected = std::size_t(file.Size()) / kReportFrameSize + 1;
    m_states.reserve(expected);
    m_distances.reserve(expected);
    Collector collector(*this);
    // One decoder takes all blocks in file order, so its summary covers the whole file.
    CRecordingDecoder decoder(collector);
    std::vector<std::uint8_t> block(kReadBlockSize);
    std::uint64_t done = 0;
    for (;;) {
        // Asked before each read, so a wish set before the first block ends the load with nothing
        // read.
        if (progress && progress->cancelRequested.load()) {
            Clear();
            error = path + ": the opening was cancelled";
            return false;
        }
        const long long n = file.Read(block.data(), block.size());
        if (n < 0) {
            // errno is saved first, because the clean-up and the building of the message may
            // change it.
            const int readError = errno;
            Clear();
            error = path + ": read error (" + std::strerror(readError) + ")";
            return false;
        }
        if (n == 0) {
            break;
        }
        decoder.Feed(block.data(), std::size_t(n));
        done += std::uint64_t(n);
        if (progress) {
            progress->bytesDone.store(done);
        }
    }
    m_summary = decoder.Summary();
    // Gives back the room reserved for frames that did not come, as in a file with many broken
    // bytes.
    m_states.shrink_to_fit();
    m_distances.shrink_to_fit();
    return true;
}

void CRecordingIndex::LoadBytes(std::span<const std::uint8_t> bytes) {
    Clear();
    Collector collector(*this);
    CRecordingDecoder decoder(collector);
    for (std::size_t at = 0; at < bytes.size(); at += kReadBlockSize) {
        decoder.Feed(bytes.data() + at, std::min(kReadBlockSize, bytes.size() - at));
    }
    m_summary = decoder.Summary();
}

std::size_t CRecordingIndex::RunIndexOf(std::size_t index) const {
    if (m_runs.empty()) {
        return 0;
    }
    // Finds the first run that starts after the frame; the one before it holds the frame. With
    // runs starting at 0, 2 and 5, frame 4 finds the run at 5 and returns 1. The first run starts
    // at frame 0, so the subtraction cannot go below zero.
    auto after =
        std::upper_bound(m_runs.begin(), m_runs.end(), std::uint64_t(index),
                         [](std::uint64_t frame, const PresenceRun& run) { return frame < run.first; });
    return std::size_t(after - m_runs.begin()) - 1;
}

void CRecordingIndex::CopyDistances(std::int64_t first, std::span<std::int32_t> out) const {
    const std::int64_t count = std::int64_t(m_distances.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Signed, so that places before the recording stay negative: first = -3 with five places
        // gives three zeros and then frames 0 and 1. Places past the last frame get 0 too.
        const std::int64_t frame = first + std::int64_t(i);
        out[i] = (frame >= 0 && frame < count) ? m_distances[std::size_t(frame)] : 0;
    }
}
