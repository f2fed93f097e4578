/*
 * Produces the bytes of one report per call of Next: optional noise, then an encoded frame or a
 * piece of a recording, with the line faults applied. The last Use call chooses the source, and
 * ReportingStarted rewinds scenes and, if asked, the fixed list, while a recording keeps its
 * place.
 */
#include "ReportStream.h"

#include <algorithm>

namespace zelk::sim {

namespace {
constexpr std::size_t kReplayChunk = 7; // a recording goes out at the pace of report frames
constexpr std::size_t kSplitAt = 4;
} // namespace

void ReportStream::UseScene() {
    m_source = Source::Scene;
    m_sceneFrames = 0;
}

void ReportStream::UseWalkIn() {
    m_source = Source::WalkIn;
    m_sceneFrames = 0;
}

void ReportStream::UseGuided() {
    m_source = Source::Guided;
    m_sceneFrames = 0;
}

void ReportStream::ReportingStarted() {
    // Each start of reporting begins the scene or the list of frames again, so a run's frames can
    // be worked out from its own start.
    m_sceneFrames = 0;
    if (m_fixedFromTheTop) {
        m_fixedNext = 0;
    }
}

void ReportStream::UseFixed(std::vector<ReportFrame> frames, bool fromTheTopAtEachStart) {
    m_fixed = std::move(frames);
    m_fixedNext = 0;
    m_fixedFromTheTop = fromTheTopAtEachStart;
    // An empty list falls back to the scene, which keeps the modulo in NextFrame from dividing by
    // zero.
    m_source = m_fixed.empty() ? Source::Scene : Source::Fixed;
}

void ReportStream::UseReplay(std::vector<std::uint8_t> bytes, bool loop) {
    m_replay = std::move(bytes);
    m_replayPos = 0;
    m_replayLoop = loop;
    m_source = Source::Replay;
}

ReportFrame ReportStream::NextFrame() {
    if (m_source == Source::Fixed) {
        const ReportFrame frame = m_fixed[m_fixedNext];
        m_fixedNext = (m_fixedNext + 1) % m_fixed.size();
        return frame;
    }
    // Scene time comes from the frame count, not a clock: at 50 ms, frame 100 (counting from 0) is
    // second 5.0.
    const double seconds = double(m_sceneFrames++) * m_periodMs / 1000.0;
    switch (m_source) {
    case Source::WalkIn:
        return WalkInSceneAt(seconds, m_holdSeconds);
    case Source::Guided:
        return GuidedSceneAt(seconds, m_holdSeconds);
    default:
        return SceneAt(seconds);
    }
}

void ReportStream::AppendGarbage(std::vector<std::uint8_t>& out) {
    for (int i = 0; i < m_faults.garbageBytes; ++i) {
        // xorshift: repeatable noise that never looks like a header or a tail
        m_noise ^= m_noise << 13;
        m_noise ^= m_noise >> 17;
        m_noise ^= m_noise << 5;
        std::uint8_t byte = std::uint8_t(m_noise >> 24);
        // Flipping the lowest bit gives AB, 54 or FC, none of them in the tested set.
        if (byte == 0xAA || byte == 0x55 || byte == 0xFD) {
            byte ^= 0x01;
        }
        out.push_back(byte);
    }
}

bool ReportStream::Next(ReportUnit& unit) {
    unit.bytes.clear();
    unit.splitAt = 0;
    AppendGarbage(unit.bytes);
    const std::size_t start = unit.bytes.size();
    if (m_source == Source::Replay) {
        if (m_replayPos >= m_replay.size() && m_replayLoop) {
            m_replayPos = 0;
        }
        // Still true after the rewind when the recording is empty, so looping cannot hang or read
        // past the end.
        if (m_replayPos >= m_replay.size()) {
            unit.bytes.clear();
            return false;
        }
        // The last piece may be shorter: 20 bytes go out as 7, 7 and 6.
        const std::size_t n = std::min(kReplayChunk, m_replay.size() - m_replayPos);
        const auto first = m_replay.begin() + std::ptrdiff_t(m_replayPos);
        unit.bytes.insert(unit.bytes.end(), first, first + std::ptrdiff_t(n));
        m_replayPos += n;
    } else {
        const std::vector<std::uint8_t> frame = EncodeReport(NextFrame());
        unit.bytes.insert(unit.bytes.end(), frame.begin(), frame.end());
        ++m_framesMade;
        // With 3, frames 3, 6 and 9 are broken; the count runs on across starts of reporting.
        if (m_faults.wrongTailEvery > 0 && m_framesMade % std::uint64_t(m_faults.wrongTailEvery) == 0) {
            unit.bytes[unit.bytes.size() - 2] = 0x5A;
            unit.bytes[unit.bytes.size() - 1] = 0x5A;
        }
    }
    if (m_faults.splitFrames && unit.bytes.size() - start > kSplitAt) {
        // Counted from the start of the unit: 3 noise bytes give 7, which parts distance-low from
        // distance-high.
        unit.splitAt = start + kSplitAt;
    }
    return true;
}

} // namespace zelk::sim
