/*
 * Works out when each frame of a recording was taken, as wall-clock milliseconds since 1970 with
 * no time zone applied. The stamp in the recording's name gives its start;
 * CFrameTimes::ForRecording then looks in the same folder for the newest session log begun by that
 * time and takes the times of its report lines, provided they match the recording's states and
 * distances frame by frame. Failing that, frames are spaced evenly by the report period. Name
 * stamps and log stamps go through one calendar conversion, so they can be compared directly.
 */
#include "review/FrameTimes.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/PathNames.h"
#include "common/System.h"
#include "review/RecordingIndex.h"
#include "session/SessionFiles.h"

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr int kDefaultPeriodMs = 50;
constexpr int kMaxPeriodMs = 15000;
// The session log is read in blocks of this size.
constexpr std::size_t kLogReadBlockSize = 1 << 20;

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(int year, int month, int day) {
    // The year is made to begin in March: January and February count as the end of the year
    // before, and the leap day falls last, where it shifts no other month.
    year -= month <= 2;
    // Integer division rounds toward zero, so 399 is taken off a negative year to make the era
    // round down; yearOfEra then stays within 0..399.
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    // With months counted from March as m, (153 * m + 2) / 5 is the number of days before the
    // month: March 0, April 31, May 61.
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days. For 1970-01-01 the shifted year is 1969, era 4 and
    // dayOfEra 135080, so 4 * 146097 + 135080 - 719468 = 0.
    return std::int64_t(era) * 146097 + dayOfEra - 719468;
}

// The digits text[at .. at + count - 1] as a number; false unless they are all digits.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

struct ClockFields {
    int year, month, day, hour, minute, second, milli;
};

std::optional<std::int64_t> ToWallClockMs(const ClockFields& f) {
    // The time fields need no lower bound, since Digits yields no negative number. Second 60 is
    // let through and carries over: 23:59:60.000 gives the same value as 00:00:00.000 of the next
    // day.
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || f.hour > 23 || f.minute > 59 ||
        f.second > 60) {
        return std::nullopt;
    }
    return DaysFromCivil(f.year, f.month, f.day) * kMsPerDay +
           ((f.hour * 60 + f.minute) * 60 + f.second) * std::int64_t(1000) + f.milli;
}

// "State=<n>, M_D=<n>" at the start of text.
bool ParseReportLine(std::string_view text, int& state, int& distance) {
    constexpr std::string_view kState = "State=";
    constexpr std::string_view kDistance = ", M_D=";
    if (text.substr(0, kState.size()) != kState) {
        return false;
    }
    const char* end = text.data() + text.size();
    // from_chars takes a minus sign but no leading space or plus, and a number too large for int
    // is an error, which refuses the line.
    auto parsed = std::from_chars(text.data() + kState.size(), end, state);
    if (parsed.ec != std::errc() ||
        std::string_view(parsed.ptr, std::size_t(end - parsed.ptr)).substr(0, kDistance.size()) !=
            kDistance) {
        return false;
    }
    // Text after the distance is ignored, so a carriage return before the newline does not spoil
    // the match.
    parsed = std::from_chars(parsed.ptr + kDistance.size(), end, distance);
    return parsed.ec == std::errc();
}

} // namespace

// The extension after the stamp is not looked at, so recordings and session logs are parsed alike,
// which lets FindSessionLogFor compare the two.
std::optional<std::int64_t> ParseSessionStamp(const std::string& path) {
    const std::string name = PathFileName(path);
    const std::string_view prefix = kLogFilePrefix;
    // "<prefix>YYYYMMDD_HHMMSS_mmm."
    const std::size_t at = prefix.size();
    // The stamp with its closing dot takes 20 characters (8 + 1 + 6 + 1 + 3 + 1). The size test
    // must come before the separator tests, which index into the name.
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < at + 20 || name[at + 8] != '_' ||
        name[at + 15] != '_' || name[at + 19] != '.') {
        return std::nullopt;
    }
    ClockFields f{};
    if (!Digits(name, at, 4, f.year) || !Digits(name, at + 4, 2, f.month) ||
        !Digits(name, at + 6, 2, f.day) || !Digits(name, at + 9, 2, f.hour) ||
        !Digits(name, at + 11, 2, f.minute) || !Digits(name, at + 13, 2, f.second) ||
        !Digits(name, at + 16, 3, f.milli)) {
        return std::nullopt;
    }
    return ToWallClockMs(f);
}

// Only the first 25 characters are looked at, so a whole log line can be passed in.
std::optional<std::int64_t> ParseLogLineTime(std::string_view line) {
    // "[YYYY-MM-DD HH:MM:SS.mmm]"
    if (line.size() < 25 || line[0] != '[' || line[5] != '-' || line[8] != '-' || line[11] != ' ' ||
        line[14] != ':' || line[17] != ':' || line[20] != '.' || line[24] != ']') {
        return std::nullopt;
    }
    ClockFields f{};
    if (!Digits(line, 1, 4, f.year) || !Digits(line, 6, 2, f.month) || !Digits(line, 9, 2, f.day) ||
        !Digits(line, 12, 2, f.hour) || !Digits(line, 15, 2, f.minute) || !Digits(line, 18, 2, f.second) ||
        !Digits(line, 21, 3, f.milli)) {
        return std::nullopt;
    }
    return ToWallClockMs(f);
}

// The caller provides room for kWallClockTextMax + 1 characters. The text ends with a null
// character, which the returned length does not count.
std::size_t FormatWallClockTo(std::int64_t wallClockMs, char* out) {
    std::int64_t days = wallClockMs / kMsPerDay;
    std::int64_t ms = wallClockMs % kMsPerDay;
    // Times before 1970 leave a negative remainder, so a day is borrowed: -1 becomes day -1 and ms
    // 86399999, printed as 1969-12-31 23:59:59.999.
    if (ms < 0) {
        ms += kMsPerDay;
        --days;
    }
    // Civil date from days since 1970-01-01.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    // Leap days gathered so far in the era are taken out before dividing by 365. For 1970-01-01,
    // dayOfEra is 135080 and (135080 - 92 + 3 - 0) / 365 gives 369.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // mp counts months from March, 0 to 11; 10 and 11 are January and February, which belong to
    // the next calendar year, hence the (month <= 2) added to the year below.
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2);
    // The fixed four-digit writing below cannot hold such a year; snprintf widens the field or
    // adds a minus sign.
    if (year < 0 || year > 9999) {
        return std::size_t(std::snprintf(out, kWallClockTextMax + 1, "%04lld-%02d-%02d %02d:%02d:%02d.%03d",
                                         static_cast<long long>(year), month, day, int(ms / 3'600'000),
                                         int(ms / 60'000 % 60), int(ms / 1000 % 60), int(ms % 1000)));
    }
    // Digit by digit: a fleet module's log stamps every report with it, without the C library's
    // formatting.
    const auto digits = [&out](std::int64_t value, int width) {
        // Filled from the right, because value % 10 yields the last digit first; out is captured
        // by reference and moves past the field afterwards.
        for (int i = width - 1; i >= 0; --i) {
            out[i] = char('0' + value % 10);
            value /= 10;
        }
        out += width;
    };
    char* const begin = out;
    digits(year, 4);
    *out++ = '-';
    digits(month, 2);
    *out++ = '-';
    digits(day, 2);
    *out++ = ' ';
    digits(ms / 3'600'000, 2);
    *out++ = ':';
    digits(ms / 60'000 % 60, 2);
    *out++ = ':';
    digits(ms / 1000 % 60, 2);
    *out++ = '.';
    digits(ms % 1000, 3);
    *out = '\0';
    return std::size_t(out - begin);
}

std::string FormatWallClock(std::int64_t wallClockMs) {
    char text[kWallClockTextMax + 1];
    return std::string(text, FormatWallClockTo(wallClockMs, text));
}

// Hours are neither padded nor wrapped into days: 3725004 gives "1:02:05.004". A negative offset
// prints as zero.
std::string FormatOffset(std::int64_t offsetMs) {
    if (offsetMs < 0) {
        offsetMs = 0;
    }
    char text[40];
    std::snprintf(text, sizeof(text), "%lld:%02d:%02d.%03d", static_cast<long long>(offsetMs / 3'600'000),
                  int(offsetMs / 60'000 % 60), int(offsetMs / 1000 % 60), int(offsetMs % 1000));
    return text;
}

// Chooses the log with the latest stamp not after the recording's start: with logs of 09:00, 10:00
// and 11:00, a recording of 10:30 gets the 10:00 one. Empty when the recording has no stamp or no
// log qualifies.
std::string FindSessionLogFor(const std::string& recordingPath) {
    const std::optional<std::int64_t> start = ParseSessionStamp(recordingPath);
    if (!start) {
        return {};
    }
    // The folder as the recording's path names it, its separator included ("C:\" is not "C:").
    const std::size_t separator = LastPathSeparator(recordingPath);
    const std::string folder = separator == std::string::npos ? "./" : recordingPath.substr(0, separator + 1);
    std::error_code error;
    std::filesystem::directory_iterator entries(PathFromUtf8(folder), error);
    std::string best;
    std::int64_t bestStamp = 0;
    // A folder that cannot be opened gives no entries; an error part-way ends the search with the
    // best log found so far.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::path& path = entries->path();
        if (path.extension() != ".log") {
            continue;
        }
        const std::string name = folder + Utf8FromPath(path.filename());
        const std::optional<std::int64_t> stamp = ParseSessionStamp(name);
        if (stamp && *stamp <= *start && (best.empty() || *stamp > bestStamp)) {
            best = name;
            bestStamp = *stamp;
        }
    }
    return best;
}

// Pairs the log's report lines with the recording's frames in order, and succeeds only when every
// frame got a time. problem, which may be null, is filled when the file itself cannot be used; a
// log that merely belongs to other frames gives nullopt without a message.
std::optional<std::vector<std::int64_t>> ReadFrameTimesFromLog(const std::string& logPath,
                                                               std::int64_t recordingStartMs,
                                                               const CRecordingIndex& index,
                                                               std::string* problem) {
    const auto cannotUse = [&](const std::string& why) -> std::optional<std::vector<std::int64_t>> {
        if (problem) {
            *problem = "the session log " + logPath + " " + why + "; its times are not used";
        }
        return std::nullopt;
    };
    if (index.FrameCount() == 0) {
        return std::nullopt;
    }
    CRegularFileReader file;
    std::string notRegular;
    // Cleared so that the message below cannot show an error left by an earlier call.
    errno = 0;
    if (!file.Open(logPath, notRegular)) {
        return notRegular.empty() ? cannotUse(std::string("cannot be read (") + std::strerror(errno) + ")")
                                  : cannotUse("is " + notRegular + ", not a regular file");
    }
    // Kept to tell, at the end, a log that shrank during the read from one that is simply too
    // short.
    const std::uint64_t sizeWhenOpened = file.Size();
    if (sizeWhenOpened > kSessionLogLimit) {
        return cannotUse("is too large: " + std::to_string(sizeWhenOpened) + " bytes, over the limit of " +
                         DescribeByteCount(kSessionLogLimit));
    }
    std::vector<std::int64_t> times;
    times.reserve(index.FrameCount());
    bool otherFrame = false;
    // One line: false once the log shows a frame other than the recording's next one.
    const auto takeLine = [&](std::string_view line) {
        // A line holding nothing but a stamp has 25 characters; the length test below keeps
        // substr(26) from throwing on it.
        const std::optional<std::int64_t> time = ParseLogLineTime(line);
        int state = 0;
        int distance = 0;
        // Lines before the run began belong to earlier runs of the session; lines of another
        // kind (a broken frame, a lost device) carry no report.
        if (!time || *time < recordingStartMs || line.size() < 26 ||
            !ParseReportLine(line.substr(26), state, distance)) {
            return true;
        }
        // The number of times taken is also the index of the next frame. It stays in range because
        // takeLine is called only while times.size() is below FrameCount().
        const std::size_t frame = times.size();
        if (state != index.StateAt(frame) || distance != index.DistanceAt(frame)) {
            otherFrame = true;
            return false;
        }
        times.push_back(*time);
        return true;
    };
    // Read in blocks: the lines within a block are looked at where they lie, a line across two
    // blocks is put together in carry.
    std::vector<char> block(kLogReadBlockSize);
    std::string carry;
    std::uint64_t bytesRead = 0;
    std::uint64_t lineNumber = 0;
    while (times.size() < index.FrameCount()) {
        const long long n = file.Read(block.data(), block.size());
        if (n < 0) {
            return cannotUse(std::string("cannot be read (read error: ") + std::strerror(errno) + ")");
        }
        // A last line without a newline is still in carry and may hold the last frame's report.
        // Its result is not tested here; otherFrame carries a mismatch to the check after the
        // loop.
        if (n == 0) {
            if (!carry.empty()) {
                ++lineNumber;
                takeLine(carry);
            }
            break;
        }
        bytesRead += std::uint64_t(n);
        // The size was checked only at opening, and a log still being written can grow past the
        // limit afterwards.
        if (bytesRead > kSessionLogLimit) {
            return cannotUse("grew past the limit of " + DescribeByteCount(kSessionLogLimit) + " while read");
        }
        const char* at = block.data();
        const char* const end = at + n;
        const auto tooLong = [&] {
            return cannotUse("has a line (line " + std::to_string(lineNumber + 1) + ") longer than " +
                             DescribeByteCount(kSessionLogLineLimit) + ", more than any the tool writes");
        };
        while (at < end && times.size() < index.FrameCount()) {
            const char* newline = static_cast<const char*>(std::memchr(at, '\n', std::size_t(end - at)));
            // While carry holds the start of a line, the text up to this newline is only its
            // remainder and must go through carry.
            if (newline != nullptr && carry.empty()) {
                // A line within the block is looked at where it lies.
                const std::size_t length = std::size_t(newline - at);
                if (length > kSessionLogLineLimit) {
                    return tooLong();
                }
                ++lineNumber;
                if (!takeLine(std::string_view(at, length))) {
                    return std::nullopt;
                }
                at = newline + 1;
                continue;
            }
            const char* const lineEnd = newline != nullptr ? newline : end;
            carry.append(at, std::size_t(lineEnd - at));
            // Checked after each append, so a file without newlines cannot pile up in memory
            // beyond the limit plus one block.
            if (carry.size() > kSessionLogLineLimit) {
                return tooLong();
            }
            if (newline == nullptr) {
                break; // the line goes on in the next block
            }
            ++lineNumber;
            if (!takeLine(carry)) {
                return std::nullopt;
            }
            // An empty carry also puts the following lines back on the path that copies nothing.
            carry.clear();
            at = newline + 1;
        }
    }
    if (otherFrame) {
        return std::nullopt;
    }
    if (times.size() != index.FrameCount()) {
        // The log ended before the recording's last frame: a log of another run, or one that was
        // cut while it was read.
        if (bytesRead < sizeWhenOpened) {
            return cannotUse("shrank while it was read (from " + std::to_string(sizeWhenOpened) + " to " +
                             std::to_string(bytesRead) + " bytes)");
        }
        return std::nullopt;
    }
    return times;
}

CFrameTimes CFrameTimes::FromPeriod(int periodMs, std::optional<std::int64_t> startMs) {
    CFrameTimes times;
    // A period outside 1..15000 is replaced, not clamped: 0 and 20000 both become 50.
    times.m_periodMs = (periodMs >= 1 && periodMs <= kMaxPeriodMs) ? periodMs : kDefaultPeriodMs;
    times.m_startMs = startMs;
    return times;
}

CFrameTimes CFrameTimes::FromLog(std::vector<std::int64_t> wallClock, std::string logPath) {
    CFrameTimes times;
    if (!wallClock.empty()) {
        // The first report's time becomes the start, in place of the stamp in the name, so
        // WallClockMs returns each frame's logged time exactly.
        times.m_startMs = wallClock.front();
    }
    times.m_times = std::move(wallClock);
    times.m_logPath = std::move(logPath);
    return times;
}

CFrameTimes CFrameTimes::ForRecording(const std::string& recordingPath, const CRecordingIndex& index,
                                      int periodMs) {
    const std::optional<std::int64_t> start = ParseSessionStamp(recordingPath);
    const std::string log = FindSessionLogFor(recordingPath);
    std::string problem;
    if (start && !log.empty()) {
        if (auto times = ReadFrameTimesFromLog(log, *start, index, &problem)) {
            CFrameTimes fromLog = FromLog(std::move(*times), log);
            // Logged times still need a period: CSharedTimeline uses it as the length of the last
            // frame. Going through FromPeriod applies the same range rule.
            fromLog.m_periodMs = FromPeriod(periodMs, start).m_periodMs;
            return fromLog;
        }
    }
    CFrameTimes fromPeriod = FromPeriod(periodMs, start);
    // Stays empty when no log was found or the log did not match.
    fromPeriod.m_logProblem = std::move(problem);
    return fromPeriod;
}

// Counted from the first frame. With logged times an index past the end gives the last frame's
// offset; with a period it keeps growing, so frame 3 at 50 ms is 150.
std::int64_t CFrameTimes::OffsetMs(std::size_t index) const {
    if (!m_times.empty()) {
        return index < m_times.size() ? m_times[index] - m_times.front() : m_times.back() - m_times.front();
    }
    return std::int64_t(index) * m_periodMs;
}

std::optional<std::int64_t> CFrameTimes::WallClockMs(std::size_t index) const {
    if (!m_startMs) {
        return std::nullopt;
    }
    return *m_startMs + OffsetMs(index);
}
