#pragma once
// When each frame of a recording arrived. The session log that was open during the run holds a
// time stamp for every report it logged; where that log lies beside the recording and its report
// lines match the recording frame for frame, those are the times. Otherwise the frames are taken
// to come one report period apart, from the recording's own stamp on.
//
// Times are wall-clock milliseconds as the tool writes them: local time without a zone, counted
// from 1970-01-01 00:00:00.000 of that clock, so no time zone or daylight saving enters.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CRecordingIndex;

// "…/Drelo7Pem4TOOL_20260501_140307_125.dat" (any extension) → its stamp; nullopt for any other
// name.
std::optional<std::int64_t> ParseSessionStamp(const std::string& path);
// "[2026-05-01 14:03:07.125] …" → the line's time stamp; nullopt when the line has none.
std::optional<std::int64_t> ParseLogLineTime(std::string_view line);
// "2026-05-01 14:03:07.125".
std::string FormatWallClock(std::int64_t wallClockMs);
// The same written to out (room for kWallClockTextMax characters and a NUL), without allocating;
// its length (23 for the years 0 to 9999).
inline constexpr std::size_t kWallClockTextMax = 40;
std::size_t FormatWallClockTo(std::int64_t wallClockMs, char* out);
// A span of time as "h:mm:ss.mmm" ("0:01:02.350"); negative spans count as 0.
std::string FormatOffset(std::int64_t offsetMs);

// The session log that was open when the recording began: beside it, the "Drelo7Pem4TOOL_" log
// with the latest stamp at or before the recording's. "" when there is none or the recording's
// name carries no stamp.
std::string FindSessionLogFor(const std::string& recordingPath);

// The largest session log read: at 20 reports a second a day's log is some 80 MB, so this is half
// a year of a session that never ended.
inline constexpr std::uint64_t kSessionLogLimit = std::uint64_t(16) << 30;
// No line the tool writes is longer (a log line is cut at 64 KiB): a longer one is no session log.
inline constexpr std::size_t kSessionLogLineLimit = 128 * 1024;

// The times of index's frames from log: its report lines ("State=1, M_D=120") stamped at or after
// recordingStartMs, which must be the recording's frames in order, frame for frame. nullopt when
// the log runs out before the last frame or shows another frame (another run's log: problem
// stays empty), or when it cannot be used: not a regular file (refused at once, never waited
// for), larger than kSessionLogLimit, a line longer than kSessionLogLineLimit, a read error, or a
// log that shrank while it was read (it is read in blocks, never mapped, so a shrinking file ends
// the reading and never stops the program). Then problem, when given, says so in a sentence
// naming the log.
std::optional<std::vector<std::int64_t>> ReadFrameTimesFromLog(const std::string& logPath,
                                                               std::int64_t recordingStartMs,
                                                               const CRecordingIndex& index,
                                                               std::string* problem = nullptr);

class CFrameTimes {
public:
    // Frames periodMs apart (1 .. 15000; any other value counts as 50), the first at startMs when
    // known.
    static CFrameTimes FromPeriod(int periodMs, std::optional<std::int64_t> startMs);
    // The wall-clock time of every frame, as the log holds them; logPath names where they came from.
    static CFrameTimes FromLog(std::vector<std::int64_t> times, std::string logPath);
    // The log's times when the session log beside the recording matches it, else the period.
    static CFrameTimes ForRecording(const std::string& recordingPath, const CRecordingIndex& index,
                                    int periodMs);

    bool FromLogLines() const { return !m_times.empty(); }
    const std::string& LogPath() const { return m_logPath; }
    // Why the session log beside the recording could not be used (see ReadFrameTimesFromLog); ""
    // when its times are used, there is none or it belongs to another run.
    const std::string& LogProblem() const { return m_logProblem; }
    int PeriodMs() const { return m_periodMs; }

    // Milliseconds from the first frame to frame index.
    std::int64_t OffsetMs(std::size_t index) const;
    // The wall-clock time of frame index; nullopt when the recording's start is unknown.
    std::optional<std::int64_t> WallClockMs(std::size_t index) const;

private:
    int m_periodMs = 50;
    std::optional<std::int64_t> m_startMs;
    std::vector<std::int64_t> m_times;
    std::string m_logPath;
    std::string m_logProblem;
};
