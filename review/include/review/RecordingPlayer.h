#pragma once
// Plays a decoded recording back as the module once reported it: a position (one frame), play and
// pause at 1, 2, 5 or 10 times the recorded pace, steps of one report, jumps to the next or
// previous change of presence, two marks for a range, and what the live display would have shown
// at the position (state, distance, the chart's history). No window, no timer: the owner feeds
// the real time that passed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <utility>

#include "review/FrameTimes.h"
#include "review/RecordingIndex.h"

class CRecordingPlayer {
public:
    // The speeds offered, as multiples of the recorded pace.
    static constexpr int kSpeeds[] = {1, 2, 5, 10};

    // index must outlive the player.
    CRecordingPlayer(const CRecordingIndex& index, CFrameTimes times);

    const CRecordingIndex& Index() const { return m_index; }
    const CFrameTimes& Times() const { return m_times; }
    std::size_t FrameCount() const { return m_index.FrameCount(); }

    // The frame shown (0-based); 0 for an empty recording.
    std::size_t Position() const { return m_position; }
    // Moves to frame index, clamped to the recording. Playing goes on from there.
    void Seek(std::size_t index);
    // Moves delta reports forward (negative: back), clamped.
    void Step(std::int64_t delta);
    void Home() { Seek(0); }
    void End();
    // To the first frame of the next run of another presence kind; false (no move) when none follows.
    bool NextChange();
    // To where the presence shown began, or, standing there, to where the run before began;
    // false (no move) at the first run's start.
    bool PreviousChange();

    // Play from the position; from the start again when standing on the last frame.
    void Play();
    void Pause() { m_playing = false; }
    void TogglePlay();
    bool IsPlaying() const { return m_playing; }
    // One of kSpeeds; false (unchanged) for any other factor.
    bool SetSpeed(int factor);
    int Speed() const { return m_speed; }
    // While playing: realMs of real time passed; moves to the last frame whose time (at the
    // speed) has come, and pauses on the last frame. True when the position changed.
    bool Advance(std::int64_t realMs);

    // Marks at the position; the range between them is exported.
    void SetMarkA() { m_markA = m_position; }
    void SetMarkB() { m_markB = m_position; }
    void ClearMarks();
    std::optional<std::size_t> MarkA() const { return m_markA; }
    std::optional<std::size_t> MarkB() const { return m_markB; }
    // Frames first .. last (first <= last) between the marks; nullopt unless both are set.
    std::optional<std::pair<std::size_t, std::size_t>> MarkedRange() const;
    // The marked range as the command line decodes it to CSV: "frame,state,distance" and one row
    // per frame, numbered as in the whole recording. False when no range is marked or the stream
    // failed.
    bool ExportMarkedRangeCsv(std::ostream& out) const;

    // State and distance of the frame shown (0, 0 for an empty recording).
    int State() const;
    int Distance() const;
    // The distance history the live chart would show with the position as its newest report:
    // out.size() reports ending at the position, zeros before the first frame.
    void HistoryAt(std::span<std::int32_t> out) const;

private:
    const CRecordingIndex& m_index;
    CFrameTimes m_times;
    std::size_t m_position = 0;
    bool m_playing = false;
    int m_speed = 1;
    // Where playback stands in recorded time, as an offset from the first frame.
    double m_clockMs = 0.0;
    std::optional<std::size_t> m_markA;
    std::optional<std::size_t> m_markB;
};

// Frames first .. last of index as "frame,state,distance" CSV, numbered as in the whole
// recording. False when the stream failed.
bool WriteFramesCsv(const CRecordingIndex& index, std::size_t first, std::size_t last, std::ostream& out);
