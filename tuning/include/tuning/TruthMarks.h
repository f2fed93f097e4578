#pragma once
// Marks of what is true in front of the module while a recording is made: from a frame on, the
// field is empty or someone is present (optionally at a known distance), until the next mark.
//
// The marks of a recording lie beside it, "<stem>.marks.csv" for "<stem>.dat", as CSV text with
// the header "frame,truth,distance_cm": frame is the 0-based index, in the recording, of the first
// report the mark applies to; truth is "empty" or "present"; distance_cm is empty unless a
// distance was given (only with "present"). Marks are appended one line at a time, each written
// to the file at once, so a crash loses no mark made before it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class Truth : std::uint8_t { Empty, Present };

struct TruthMark {
    std::uint64_t frame = 0;
    Truth truth = Truth::Empty;
    // The true distance in cm; only with Present.
    std::optional<int> distanceCm;

    bool operator==(const TruthMark&) const = default;
};

// The largest distance a mark takes: the module reports distances in 16 bits.
inline constexpr int kMaxMarkDistanceCm = 65535;

inline constexpr const char* kMarksHeader = "frame,truth,distance_cm";

// A file beside a recording: "…/X.dat" → "…/X<extension>"; a name without ".dat" gets the
// extension appended.
std::string PathBesideRecording(const std::string& recordingPath, const char* extension);
// "…/X.dat" → "…/X.marks.csv".
std::string MarksPathFor(const std::string& recordingPath);

// "empty" / "present".
const char* TruthName(Truth truth);
// One line of the file, without the line end: "120,present,200".
std::string FormatMark(const TruthMark& mark);

// Why a marks text was refused: the 1-based line and what is wrong there.
struct MarksParseError {
    std::size_t line = 0;
    std::string message;
};

// The marks in the order of the file. The header must be the first line; every other line one
// mark, LF or CRLF ended (the last line may lack its end). Anything else is refused with its line.
// lines, when given, receives the 1-based line of each mark.
std::optional<std::vector<TruthMark>> ParseMarks(std::string_view text, MarksParseError& error,
                                                 std::vector<std::size_t>* lines = nullptr);

// The largest marks file read: a mark is a line of some 15 bytes, so this is half a million marks;
// a larger file is refused before it is read.
inline constexpr std::uint64_t kMarksFileLimit = 8 * 1024 * 1024;

// What reading a marks file gave.
struct MarksFileResult {
    enum class Status { Read, Missing, Unreadable, Malformed } status = Status::Missing;
    std::vector<TruthMark> marks;
    // The 1-based line of each mark in the file.
    std::vector<std::size_t> lines;
    // For Unreadable: why ("a FIFO (named pipe), not a regular file", "too large: …", the
    // system's reason); for Malformed: "line N: …".
    std::string error;
};
// Reads the marks file at path: only a regular file of at most kMarksFileLimit bytes, opened
// without waiting (ReadSmallFileUtf8); anything else is Unreadable, at once.
MarksFileResult ReadMarksFile(const std::string& path);

// What is odd about marks that parse, one sentence for each kind of oddity found, naming the line
// of its first instance and how many there are: marks out of frame order (taken in frame order),
// two marks at one frame (the later holds) and, when frameCount is given, marks at or past the
// recording's end (they mark nothing). Empty when nothing is odd. lines: as MarksFileResult's
// (empty: the marks are counted from line 2).
std::vector<std::string> MarksOddities(const std::vector<TruthMark>& marks,
                                       const std::vector<std::size_t>& lines,
                                       std::optional<std::size_t> frameCount);

// The marks in force frame by frame: sorted by frame, the later of two marks at one frame winning
// (a mark made while looking back may land before marks made live).
std::vector<TruthMark> OrderedMarks(const std::vector<TruthMark>& marks);

// Appends marks to one file. The file and its header are created at the first mark; a file that
// already holds marks is continued. Each mark is one write of a whole line.
// Not thread-safe: one owner writes.
class CTruthMarksFile {
public:
    explicit CTruthMarksFile(std::string path) : m_path(std::move(path)) {}
    const std::string& Path() const { return m_path; }
    // False with error set (the system's reason) when the line could not be written whole.
    bool Append(const TruthMark& mark, std::string& error);
    // Takes back mark, which must be the file's last line: the file is replaced whole (written
    // beside it and renamed over it), so a crash leaves either every mark or all but that one.
    // False with error set when the file cannot be read, its last mark is another (a mark made
    // since, by another window), or the new file cannot be written; the file is then unchanged.
    bool RemoveLast(const TruthMark& mark, std::string& error);

private:
    std::string m_path;
};
