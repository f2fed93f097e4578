#pragma once
// A recording decoded once, for looking back at it: each accepted frame's state and distance in
// compact columns (3 bytes a frame, a day at 20 Hz in about 5 MB), the decoder's counts, and the
// runs of the three presence kinds for a timeline.
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "session/RecordingDecoder.h"

// What the presence display shows for a state: 1 moving, 2 motionless, every other value nobody.
enum class PresenceKind : std::uint8_t { Nobody = 0, Moving = 1, Motionless = 2 };

PresenceKind PresenceKindOf(int state);

// Consecutive frames of one presence kind: frames first .. first + count - 1.
struct PresenceRun {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    PresenceKind kind = PresenceKind::Nobody;
};

// How far a load has got, and the wish to give it up. The loading thread writes the byte counts
// and reads the wish; any other thread may read the counts and set the wish.
struct RecordingLoadProgress {
    std::atomic<std::uint64_t> bytesDone{0};
    std::atomic<std::uint64_t> bytesTotal{0}; // the file's size, known once it is open
    std::atomic<bool> cancelRequested{false};
};

class CRecordingIndex {
public:
    CRecordingIndex() = default;

    // Reads and decodes the file at path. Only a regular file is read: a FIFO, a terminal, a
    // device or a folder is refused at once (its open never waits for a writer). False with error
    // set (plain words and the system's reason) when it cannot be opened or read, or when
    // progress asks to give up (checked between blocks of 1 MiB); the index is then empty. What
    // this process holds for its files is written out first (WriteOutHeldFiles).
    bool Load(const std::string& path, std::string& error, RecordingLoadProgress* progress = nullptr);
    // Decodes a recording held in memory, as if read from a file.
    void LoadBytes(std::span<const std::uint8_t> bytes);

    std::size_t FrameCount() const { return m_states.size(); }
    // The state byte and the distance of frame index (0-based; frame number index + 1).
    int StateAt(std::size_t index) const { return m_states[index]; }
    int DistanceAt(std::size_t index) const { return m_distances[index]; }
    // The decoder's counts, as the command-line decode reports them.
    const DecodeSummary& Summary() const { return m_summary; }
    // The runs of presence kinds, in frame order, covering every frame.
    const std::vector<PresenceRun>& Runs() const { return m_runs; }
    // Index into Runs() of the run that holds frame index; 0 for an empty recording.
    std::size_t RunIndexOf(std::size_t index) const;

    // Copies the distances of frames first .. first + out.size() - 1 into out; places before
    // frame 0 get 0 (first may be negative), as the live chart starts from a flat line of zeros.
    void CopyDistances(std::int64_t first, std::span<std::int32_t> out) const;

private:
    class Collector;
    void Clear();

    std::vector<std::uint8_t> m_states;
    std::vector<std::uint16_t> m_distances;
    std::vector<PresenceRun> m_runs;
    DecodeSummary m_summary;
};
