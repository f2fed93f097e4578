#include "tuning/TruthMarks.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <sstream>

#include "common/System.h"
#include "config/AtomicFile.h"

namespace {

// A whole field of decimal digits (no sign, no space) within [0, max].
bool ParseCount(std::string_view field, std::uint64_t max, std::uint64_t& value) {
    if (field.empty() || !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    return ec == std::errc() && end == field.data() + field.size() && value <= max;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (true) {
        const std::size_t comma = line.find(',', at);
        fields.push_back(line.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
        if (comma == std::string_view::npos) {
            return fields;
        }
        at = comma + 1;
    }
}

std::string Quoted(std::string_view text) {
    constexpr std::size_t kShown = 40;
    std::string shown(text.substr(0, kShown));
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    return "\"" + shown + (text.size() > kShown ? "…" : "") + "\"";
}

// One mark line; false with message set when it is not one.
bool ParseMarkLine(std::string_view line, TruthMark& mark, std::string& message) {
    const std::vector<std::string_view> fields = SplitFields(line);
    if (fields.size() != 3) {
        message = "expected 3 fields (frame,truth,distance_cm), found " + std::to_string(fields.size()) + " in " +
                  Quoted(line);
        return false;
    }
    std::uint64_t frame = 0;
    if (!ParseCount(fields[0], UINT64_MAX, frame)) {
        message = "frame " + Quoted(fields[0]) + " is not a whole number of 0 or more";
        return false;
    }
    Truth truth;
    if (fields[1] == "empty") {
        truth = Truth::Empty;
    } else if (fields[1] == "present") {
        truth = Truth::Present;
    } else {
        message = "truth " + Quoted(fields[1]) + " is neither \"empty\" nor \"present\"";
        return false;
    }
    std::optional<int> distance;
    if (!fields[2].empty()) {
        std::uint64_t cm = 0;
        if (!ParseCount(fields[2], kMaxMarkDistanceCm, cm)) {
            message = "distance_cm " + Quoted(fields[2]) + " is not a whole number from 0 to " +
                      std::to_string(kMaxMarkDistanceCm);
            return false;
        }
        if (truth == Truth::Empty) {
            message = "an \"empty\" mark has no distance (found " + Quoted(fields[2]) + ")";
            return false;
        }
        distance = int(cm);
    }
    mark = TruthMark{frame, truth, distance};
    return true;
}

} // namespace

std::string PathBesideRecording(const std::string& recordingPath, const char* extension) {
    constexpr std::string_view kDat = ".dat";
    const std::string_view path(recordingPath);
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    if (path.size() > nameStart + kDat.size() && path.ends_with(kDat)) {
        return std::string(path.substr(0, path.size() - kDat.size())) + extension;
    }
    return recordingPath + extension;
}

std::string MarksPathFor(const std::string& recordingPath) {
    return PathBesideRecording(recordingPath, ".marks.csv");
}

const char* TruthName(Truth truth) {
    return truth == Truth::Present ? "present" : "empty";
}

std::string FormatMark(const TruthMark& mark) {
    std::string line = std::to_string(mark.frame) + "," + TruthName(mark.truth) + ",";
    if (mark.truth == Truth::Present && mark.distanceCm) {
        line += std::to_string(*mark.distanceCm);
    }
    return line;
}

std::optional<std::vector<TruthMark>> ParseMarks(std::string_view text, MarksParseError& error) {
    std::vector<TruthMark> marks;
    std::size_t lineNumber = 0;
    std::size_t at = 0;
    bool headerSeen = false;
    while (at < text.size()) {
        const std::size_t newline = text.find('\n', at);
        std::string_view line = text.substr(at, newline == std::string_view::npos ? std::string_view::npos : newline - at);
        at = newline == std::string_view::npos ? text.size() : newline + 1;
        ++lineNumber;
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (!headerSeen) {
            if (line != kMarksHeader) {
                error = {lineNumber, std::string("expected the header \"") + kMarksHeader + "\", found " + Quoted(line)};
                return std::nullopt;
            }
            headerSeen = true;
            continue;
        }
        TruthMark mark;
        std::string message;
        if (!ParseMarkLine(line, mark, message)) {
            error = {lineNumber, message};
            return std::nullopt;
        }
        marks.push_back(mark);
    }
    if (!headerSeen) {
        error = {1, std::string("empty file: expected the header \"") + kMarksHeader + "\""};
        return std::nullopt;
    }
    return marks;
}

MarksFileResult ReadMarksFile(const std::string& path) {
    MarksFileResult result;
    std::string text;
    errno = 0;
    if (!ReadWholeFileUtf8(path, text)) {
        const int error = errno;
        if (error == ENOENT) {
            result.status = MarksFileResult::Status::Missing;
        } else {
            result.status = MarksFileResult::Status::Unreadable;
            result.error = error == EIO ? std::string("read error") : std::string(std::strerror(error));
        }
        return result;
    }
    MarksParseError error;
    if (auto marks = ParseMarks(text, error)) {
        result.status = MarksFileResult::Status::Read;
        result.marks = std::move(*marks);
    } else {
        result.status = MarksFileResult::Status::Malformed;
        result.error = "line " + std::to_string(error.line) + ": " + error.message;
    }
    return result;
}

std::vector<TruthMark> OrderedMarks(const std::vector<TruthMark>& marks) {
    std::vector<TruthMark> ordered = marks;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const TruthMark& a, const TruthMark& b) { return a.frame < b.frame; });
    // Of several marks at one frame the one made last holds.
    std::vector<TruthMark> unique;
    for (const TruthMark& mark : ordered) {
        if (!unique.empty() && unique.back().frame == mark.frame) {
            unique.back() = mark;
        } else {
            unique.push_back(mark);
        }
    }
    return unique;
}

bool CTruthMarksFile::Append(const TruthMark& mark, std::string& error) {
    // A review window and the live run may both mark the same recording: the lock keeps the
    // header single and each line whole.
    return AppendLockedUtf8(m_path, std::string(kMarksHeader) + "\n", FormatMark(mark) + "\n", error);
}

bool CTruthMarksFile::RemoveLast(const TruthMark& mark, std::string& error) {
    const MarksFileResult read = ReadMarksFile(m_path);
    if (read.status != MarksFileResult::Status::Read) {
        error = read.status == MarksFileResult::Status::Missing ? std::string("no such file") : read.error;
        return false;
    }
    if (read.marks.empty() || !(read.marks.back() == mark)) {
        error = "its last mark is not " + FormatMark(mark);
        return false;
    }
    std::string text = std::string(kMarksHeader) + "\n";
    for (std::size_t i = 0; i + 1 < read.marks.size(); ++i) {
        text += FormatMark(read.marks[i]) + "\n";
    }
    errno = 0;
    if (!ReplaceFileAtomically(m_path.c_str(), text.data(), text.size())) {
        error = errno != 0 ? std::string(std::strerror(errno)) : std::string("cannot be written");
        return false;
    }
    return true;
}
