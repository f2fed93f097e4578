/*
 * Keeps a position in a decoded recording and a clock in recorded time, and reads everything shown
 * from the index at that position. Jumps and steps go through Seek, which sets the clock to the
 * new frame's offset. Advance works the other way round: it moves the clock on, and the position
 * follows.
 */
#include "review/RecordingPlayer.h"

#include <algorithm>

#include "session/RecordingTable.h"

CRecordingPlayer::CRecordingPlayer(const CRecordingIndex& index, CFrameTimes times)
    : m_index(index), m_times(std::move(times)) {}

void CRecordingPlayer::Seek(std::size_t index) {
    const std::size_t count = FrameCount();
    m_position = count == 0 ? 0 : std::min(index, count - 1);
    // Without this, Advance would go on from the old time and, after a jump back, race forward to
    // where it had been.
    m_clockMs = double(m_times.OffsetMs(m_position));
}

void CRecordingPlayer::Step(std::int64_t delta) {
    // A step past the start is caught before the cast, where a negative sum would wrap to a huge
    // index and land on the last frame.
    if (delta < 0 && std::uint64_t(-delta) > m_position) {
        Seek(0);
        return;
    }
    Seek(std::size_t(std::int64_t(m_position) + delta));
}

void CRecordingPlayer::End() {
    Seek(FrameCount() == 0 ? 0 : FrameCount() - 1);
}

bool CRecordingPlayer::NextChange() {
    const auto& runs = m_index.Runs();
    const std::size_t run = m_index.RunIndexOf(m_position);
    // Also covers an empty recording, where run is 0 and there are no runs.
    if (run + 1 >= runs.size()) {
        return false;
    }
    Seek(std::size_t(runs[run + 1].first));
    return true;
}

bool CRecordingPlayer::PreviousChange() {
    const auto& runs = m_index.Runs();
    if (runs.empty()) {
        return false;
    }
    const std::size_t run = m_index.RunIndexOf(m_position);
    // With runs starting at 0, 40 and 90, a call at frame 60 goes to 40 and the next one to 0.
    if (m_position > runs[run].first) {
        Seek(std::size_t(runs[run].first));
        return true;
    }
    if (run == 0) {
        return false;
    }
    Seek(std::size_t(runs[run - 1].first));
    return true;
}

void CRecordingPlayer::Play() {
    if (FrameCount() == 0) {
        return;
    }
    if (m_position + 1 >= FrameCount()) {
        Seek(0);
    }
    m_playing = true;
}

void CRecordingPlayer::TogglePlay() {
    if (m_playing) {
        Pause();
    } else {
        Play();
    }
}

bool CRecordingPlayer::SetSpeed(int factor) {
    if (std::find(std::begin(kSpeeds), std::end(kSpeeds), factor) == std::end(kSpeeds)) {
        return false;
    }
    m_speed = factor;
    return true;
}

bool CRecordingPlayer::Advance(std::int64_t realMs) {
    if (!m_playing || realMs <= 0) {
        return false;
    }
    // The clock keeps what falls between two frames. At speed 5 and 50 ms a report, 16 ms of real
    // time add 80: from frame 0 the first call reaches frame 1, and the second, at 160, frame 3.
    m_clockMs += double(realMs) * m_speed;
    const std::size_t before = m_position;
    // Forward frame by frame: a speed of 10 at 20 reports a second passes about ten frames a
    // tick, and times taken from a log need not be in order should the clock have been set back.
    while (m_position + 1 < FrameCount() && double(m_times.OffsetMs(m_position + 1)) <= m_clockMs) {
        ++m_position;
    }
    // Also stops when a Seek had already put the position on the last frame; the call then returns
    // false.
    if (m_position + 1 >= FrameCount()) {
        m_playing = false;
    }
    return m_position != before;
}

void CRecordingPlayer::ClearMarks() {
    m_markA.reset();
    m_markB.reset();
}

std::optional<std::pair<std::size_t, std::size_t>> CRecordingPlayer::MarkedRange() const {
    if (!m_markA || !m_markB) {
        return std::nullopt;
    }
    // The marks may be set in either order, and both on one frame give a range of one.
    return std::make_pair(std::min(*m_markA, *m_markB), std::max(*m_markA, *m_markB));
}

bool CRecordingPlayer::ExportMarkedRangeCsv(std::ostream& out) const {
    const auto range = MarkedRange();
    return range && WriteFramesCsv(m_index, range->first, range->second, out);
}

int CRecordingPlayer::State() const {
    return FrameCount() == 0 ? 0 : m_index.StateAt(m_position);
}

int CRecordingPlayer::Distance() const {
    return FrameCount() == 0 ? 0 : m_index.DistanceAt(m_position);
}

void CRecordingPlayer::HistoryAt(std::span<std::int32_t> out) const {
    if (FrameCount() == 0) {
        std::fill(out.begin(), out.end(), 0);
        return;
    }
    // At position 2 with five places the first frame asked for is -2, which gives two zeros and
    // then frames 0 to 2.
    m_index.CopyDistances(std::int64_t(m_position) + 1 - std::int64_t(out.size()), out);
}

bool WriteFramesCsv(const CRecordingIndex& index, std::size_t first, std::size_t last, std::ostream& out) {
    CRowWriter writer(out);
    CRecordingTable table(writer, ReportFormat::Csv);
    table.Header();
    // A last beyond the recording ends at its final frame.
    for (std::size_t i = first; i <= last && i < index.FrameCount(); ++i) {
        table.Frame(i + 1, index.StateAt(i), index.DistanceAt(i));
    }
    return writer.Flush();
}
