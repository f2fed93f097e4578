/*
 * Reads, checks and writes the file of truth marks that lies beside a recording, one header line
 * followed by one line per mark. ReadMarksFile loads the text and ParseMarks turns it into marks
 * strictly, refusing the whole file at its first bad line. What is well formed but strange is left
 * to MarksOddities, which describes it in words and changes nothing. OrderedMarks then settles
 * order and duplicates. The position of a mark in the file carries meaning, because of several
 * marks at one frame the later one holds.
 */
#include "tuning/TruthMarks.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <sstream>

#include "common/PathNames.h"
#include "common/System.h"
#include "config/AtomicFile.h"

namespace {

// A whole field of decimal digits (no sign, no space) within [0, max].
bool ParseCount(std::string_view field, std::uint64_t max, std::uint64_t& value) {
    // The digit check turns away the empty field and anything from_chars would stop at. A number
    // too large for 64 bits passes this check but is refused below through ec. Leading zeros are
    // accepted: "007" is 7.
    if (field.empty() || !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    return ec == std::errc() && end == field.data() + field.size() && value <= max;
}

// Empty fields are kept, so "120,present," gives three fields, the last one empty. The views point
// into the caller's text and are valid only as long as it is.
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

// Makes file content fit for a one-line message: at most 40 bytes are shown, control characters
// become '?', and an ellipsis tells that the text was cut.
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
    // An empty third field is valid and means the mark carries no distance, which differs from a
    // distance of 0.
    if (!fields[2].empty()) {
        std::uint64_t cm = 0;
        if (!ParseCount(fields[2], kMaxMarkDistanceCm, cm)) {
            message = "distance_cm " + Quoted(fields[2]) + " is not a whole number from 0 to " +
                      std::to_string(kMaxMarkDistanceCm);
            return false;
        }
        // Checked after the number itself, so "120,empty,x" is reported as a bad distance and
        // "120,empty,50" as a distance that does not belong there.
        if (truth == Truth::Empty) {
            message = "an \"empty\" mark has no distance (found " + Quoted(fields[2]) + ")";
            return false;
        }
        distance = int(cm);
    }
    // The mark is assigned only here, so a refused line leaves the caller's object as it was.
    mark = TruthMark{frame, truth, distance};
    return true;
}

} // namespace

std::string PathBesideRecording(const std::string& recordingPath, const char* extension) {
    constexpr std::string_view kDat = ".dat";
    const std::string_view path(recordingPath);
    const std::size_t slash = LastPathSeparator(path);
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    // The name must have something before ".dat": "a/rec.dat" becomes "a/rec" plus the extension,
    // while a file named just ".dat" keeps its whole name and gets the extension added. The
    // comparison is case-sensitive, so "rec.DAT" is extended too, not shortened.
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
    // A distance on an empty mark is dropped, since ParseMarkLine refuses such a line. The comma
    // before the distance is written in any case, as in "300,empty,", because the parser wants
    // three fields.
    if (mark.truth == Truth::Present && mark.distanceCm) {
        line += std::to_string(*mark.distanceCm);
    }
    return line;
}

// Gives all marks in file order or none: the first bad line ends the parse with its 1-based number
// in error. When lines is given, it receives the line number of each mark, index for index. After
// a failure it still holds the numbers of the lines before the bad one.
std::optional<std::vector<TruthMark>> ParseMarks(std::string_view text, MarksParseError& error,
                                                 std::vector<std::size_t>* lines) {
    std::vector<TruthMark> marks;
    if (lines) {
        lines->clear();
    }
    std::size_t lineNumber = 0;
    std::size_t at = 0;
    bool headerSeen = false;
    // A newline at the very end leaves nothing to read, so it makes no extra line. A blank line
    // elsewhere is read as a line with one field and refused.
    while (at < text.size()) {
        const std::size_t newline = text.find('\n', at);
        std::string_view line = text.substr(at, newline == std::string_view::npos ? std::string_view::npos : newline - at);
        at = newline == std::string_view::npos ? text.size() : newline + 1;
        ++lineNumber;
        // Lines ending in CR LF are accepted as well; without this the CR would end up in the
        // distance field and fail the digit check.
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
        if (lines) {
            lines->push_back(lineNumber);
        }
    }
    // Reached without a header only when the text is empty, as a first line of other content has
    // already returned above.
    if (!headerSeen) {
        error = {1, std::string("empty file: expected the header \"") + kMarksHeader + "\""};
        return std::nullopt;
    }
    return marks;
}

MarksFileResult ReadMarksFile(const std::string& path) {
    MarksFileResult result;
    const SmallFileRead file = ReadSmallFileUtf8(path, kMarksFileLimit);
    switch (file.status) {
    case SmallFileRead::Status::Read:
        break;
    case SmallFileRead::Status::Missing:
        result.status = MarksFileResult::Status::Missing;
        return result;
    case SmallFileRead::Status::NotRegular:
    case SmallFileRead::Status::TooLarge:
    case SmallFileRead::Status::Unreadable:
        result.status = MarksFileResult::Status::Unreadable;
        result.error = file.problem;
        return result;
    }
    MarksParseError error;
    if (auto marks = ParseMarks(file.content, error, &result.lines)) {
        result.status = MarksFileResult::Status::Read;
        result.marks = std::move(*marks);
    } else {
        result.status = MarksFileResult::Status::Malformed;
        result.error = "line " + std::to_string(error.line) + ": " + error.message;
        // ParseMarks may have noted the lines before the bad one. Clearing them keeps marks and
        // lines the same length, both empty here.
        result.lines.clear();
    }
    return result;
}

std::vector<std::string> MarksOddities(const std::vector<TruthMark>& marks,
                                       const std::vector<std::size_t>& lines,
                                       std::optional<std::size_t> frameCount) {
    const auto lineOf = [&](std::size_t i) { return i < lines.size() ? lines[i] : i + 2; };
    const auto more = [](std::size_t count, const char* what) {
        return count > 1 ? " (" + std::to_string(count) + " " + what + " in all)" : std::string();
    };
    std::vector<std::string> oddities;
    // Out of order: a mark at an earlier frame than the latest one before it.
    std::size_t outOfOrder = 0;
    std::string firstOutOfOrder;
    std::size_t latest = 0; // index of the mark with the highest frame so far
    for (std::size_t i = 1; i < marks.size(); ++i) {
        // Compared with the highest frame so far, not with the neighbour. For the frames 10, 50,
        // 20, 30 both 20 and 30 count as out of order, and the message names 20 against 50.
        if (marks[i].frame < marks[latest].frame) {
            if (outOfOrder++ == 0) {
                firstOutOfOrder = "line " + std::to_string(lineOf(i)) + ": frame " +
                                  std::to_string(marks[i].frame) + " comes after frame " +
                                  std::to_string(marks[latest].frame) + " of line " +
                                  std::to_string(lineOf(latest));
            }
        } else {
            latest = i;
        }
    }
    if (outOfOrder > 0) {
        oddities.push_back(firstOutOfOrder + more(outOfOrder, "marks out of frame order") +
                           "; the marks are taken in frame order");
    }
    // Two or more marks at one frame: the one later in the file holds.
    std::vector<std::size_t> order(marks.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // Sorts indexes, not marks, so the line numbers can still be looked up. Being stable, it keeps
    // marks at one frame in file order, and the message names the earlier line first.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return marks[a].frame < marks[b].frame; });
    std::size_t twice = 0;
    std::string firstTwice;
    for (std::size_t k = 1; k < order.size(); ++k) {
        // The look two places back counts a frame once however often it is marked: for 7, 7, 7 the
        // second counts and the third does not.
        if (marks[order[k]].frame == marks[order[k - 1]].frame &&
            (k < 2 || marks[order[k - 2]].frame != marks[order[k]].frame)) {
            if (twice++ == 0) {
                firstTwice = "lines " + std::to_string(lineOf(order[k - 1])) + " and " +
                             std::to_string(lineOf(order[k])) + " both mark frame " +
                             std::to_string(marks[order[k]].frame);
            }
        }
    }
    if (twice > 0) {
        oddities.push_back(firstTwice + more(twice, "frames marked more than once") +
                           "; of marks at one frame the one later in the file holds");
    }
    // Without a frame count, marks past the end cannot be told and this check is left out.
    if (frameCount) {
        std::size_t past = 0;
        std::string firstPast;
        for (std::size_t i = 0; i < marks.size(); ++i) {
            if (marks[i].frame >= *frameCount) {
                if (past++ == 0) {
                    firstPast = "line " + std::to_string(lineOf(i)) + ": frame " +
                                std::to_string(marks[i].frame) + " is past the recording's end (" +
                                (*frameCount == 0 ? std::string("it has no frame")
                                                  : "its last frame is " + std::to_string(*frameCount - 1)) +
                                ")";
                }
            }
        }
        if (past > 0) {
            oddities.push_back(firstPast + more(past, "marks past the end") + "; such a mark marks nothing");
        }
    }
    return oddities;
}

std::vector<TruthMark> OrderedMarks(const std::vector<TruthMark>& marks) {
    std::vector<TruthMark> ordered = marks;
    // The sort has to be stable: the loop below lets the last of several equal frames win, and
    // that is the latest in the file only if their order is kept. The marks 50 present, 10 empty,
    // 50 empty become 10 empty, 50 empty.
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

// Takes back a mark only if it is still the last one in the file, so a mark added after it makes
// this fail instead of removing the wrong one. A file that does not parse is left untouched.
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
    // The file is written anew from the parsed marks, which also brings its lines into the form
    // FormatMark gives them. After removing the only mark, the header alone remains, and that
    // still parses as a file with no marks.
    std::string text = std::string(kMarksHeader) + "\n";
    for (std::size_t i = 0; i + 1 < read.marks.size(); ++i) {
        text += FormatMark(read.marks[i]) + "\n";
    }
    // Cleared first so that a value left by an earlier call is not reported as the reason for this
    // failure.
    errno = 0;
    if (!ReplaceFileAtomically(m_path.c_str(), text.data(), text.size())) {
        error = errno != 0 ? std::string(std::strerror(errno)) : std::string("cannot be written");
        return false;
    }
    return true;
}
