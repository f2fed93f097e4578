// The marks file: its name beside the recording, strict reading with the line of the first fault,
// and appending that leaves each mark on disk as soon as it is made.
#include <gtest/gtest.h>

#include <filesystem>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "TempDir.h"
#include "tuning/TruthMarks.h"

namespace {

// Takes the marks file from its name to its undo: a path is derived from the recording's, text is
// parsed into marks or refused with a line and a reason, and real files in a temporary folder are
// appended to, read back and undone. Parsing keeps the order of the file; OrderedMarks sorts, and
// MarksOddities reports. The file tests compare raw bytes through ReadAll, opened in binary so
// that line ends arrive untranslated, and do so while the writing object still lives, so nothing
// may wait for its destructor.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(TruthMarks, FileNameSitsBesideTheRecording) {
    const struct {
        const char* recording;
        const char* marks;
    } cases[] = {
        {"/x/Log/Drelo7Pem4TOOL_20260501_140307_125.dat", "/x/Log/Drelo7Pem4TOOL_20260501_140307_125.marks.csv"},
        {"run.dat", "run.marks.csv"},
        {"/x/run.bin", "/x/run.bin.marks.csv"},
        {"/x/.dat", "/x/.dat.marks.csv"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MarksPathFor(c.recording), c.marks) << c.recording;
    }
}

TEST(TruthMarks, ReadsEveryFormOfMark) {
    MarksParseError error;
    // The header ends in CRLF, the marks in LF and the last mark in nothing; all three are taken.
    // Frame 7 stands after frame 40 and must stay there, since parsing does not sort.
    const auto marks = ParseMarks("frame,truth,distance_cm\r\n0,empty,\n12,present,\n40,present,200\n7,empty,", error);
    ASSERT_TRUE(marks) << error.line << ": " << error.message;
    const std::vector<TruthMark> expected = {
        {0, Truth::Empty, std::nullopt},
        {12, Truth::Present, std::nullopt},
        {40, Truth::Present, 200},
        {7, Truth::Empty, std::nullopt},
    };
    EXPECT_EQ(*marks, expected);
    // A header alone is a file without marks.
    ASSERT_TRUE(ParseMarks("frame,truth,distance_cm\n", error));
    EXPECT_TRUE(ParseMarks("frame,truth,distance_cm\n", error)->empty());
}

TEST(TruthMarks, RefusesAnythingElseNamingTheLine) {
    const struct {
        const char* text;
        std::size_t line;
        const char* says;
    } cases[] = {
        {"", 1, "header"},
        {"frame,truth\n0,empty,\n", 1, "header"},
        {"0,empty,\n", 1, "header"},
        {"frame,truth,distance_cm\n0,empty,\n\n", 3, "3 fields"},
        {"frame,truth,distance_cm\n0,empty\n", 2, "3 fields"},
        {"frame,truth,distance_cm\n0,empty,,\n", 2, "3 fields"},
        {"frame,truth,distance_cm\n-1,empty,\n", 2, "frame"},
        {"frame,truth,distance_cm\n 1,empty,\n", 2, "frame"},
        {"frame,truth,distance_cm\n1.5,empty,\n", 2, "frame"},
        {"frame,truth,distance_cm\n99999999999999999999,empty,\n", 2, "frame"},
        {"frame,truth,distance_cm\n0,empty,\n3,Present,\n", 3, "truth"},
        {"frame,truth,distance_cm\n3,present,2m\n", 2, "distance_cm"},
        {"frame,truth,distance_cm\n3,present,65536\n", 2, "distance_cm"},
        {"frame,truth,distance_cm\n3,present,-5\n", 2, "distance_cm"},
        {"frame,truth,distance_cm\n3,empty,120\n", 2, "no distance"},
    };
    for (const auto& c : cases) {
        // Fresh for each text, so a line or message left from the case before cannot satisfy the
        // checks.
        MarksParseError error;
        EXPECT_FALSE(ParseMarks(c.text, error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_NE(error.message.find(c.says), std::string::npos) << c.text << " → " << error.message;
    }
}

TEST(TruthMarks, LaterMarkAtTheSameFrameHoldsAndOrderFollowsFrames) {
    // Two of the four marks share frame 20. The one later in the list, present at 300 cm, replaces
    // the empty one, so three marks are left in the order 0, 5, 20.
    const std::vector<TruthMark> ordered = OrderedMarks({
        {20, Truth::Empty, std::nullopt},
        {5, Truth::Present, 100},
        {20, Truth::Present, 300},
        {0, Truth::Empty, std::nullopt},
    });
    const std::vector<TruthMark> expected = {
        {0, Truth::Empty, std::nullopt},
        {5, Truth::Present, 100},
        {20, Truth::Present, 300},
    };
    EXPECT_EQ(ordered, expected);
}

// What parses but is odd is taken as it always was (frame order, the later mark at a frame) and
// named with the line of its first instance and how many there are.
TEST(TruthMarks, OdditiesAreNamedWithTheirLines) {
    MarksParseError error;
    std::vector<std::size_t> lines;
    const auto marks = ParseMarks("frame,truth,distance_cm\n"
                                  "0,empty,\n"                   // line 2
                                  "300,present,200\n"            // line 3
                                  "100,present,\n"               // line 4: before 300
                                  "100,empty,\n"                 // line 5: 100 again, and before 300
                                  "9223372036854775808,empty,\n" // line 6: 2^63, past the end
                                  "400,empty,\n",                // line 7: past the end of 400 frames
                                  error, &lines);
    ASSERT_TRUE(marks) << error.message;
    // One line number for each mark, at the same index, which lets MarksOddities name the line of
    // a mark.
    EXPECT_EQ(lines, (std::vector<std::size_t>{2, 3, 4, 5, 6, 7}));
    // A mark is out of order when its frame is below the highest one before it, not just below its
    // neighbour: both marks at 100 fall below 300, and 400 falls below 2^63, which makes 3. Past
    // the last frame, 399, lie 400 and 2^63, which makes 2. As a signed 64-bit number 2^63 would
    // turn negative and seem to come first.
    EXPECT_EQ(
        MarksOddities(*marks, lines, 400),
        (std::vector<std::string>{
            "line 4: frame 100 comes after frame 300 of line 3 (3 marks out of frame order in all); the "
            "marks "
            "are taken in frame order",
            "lines 4 and 5 both mark frame 100; of marks at one frame the one later in the file holds",
            "line 6: frame 9223372036854775808 is past the recording's end (its last frame is 399) (2 marks "
            "past the end in all); such a mark marks nothing",
        }));
    // Without a recording's length only the order is looked at.
    EXPECT_EQ(MarksOddities(*marks, lines, std::nullopt).size(), 2u);
    // Marks in order, one a frame, within the recording: nothing to say.
    EXPECT_TRUE(
        MarksOddities({{0, Truth::Empty, std::nullopt}, {5, Truth::Present, 100}}, {2, 3}, 6).empty());
    // Frame 6 is the first one past a recording of 6 frames, 0 to 5. With a single such mark the
    // count in brackets is left out.
    EXPECT_EQ(
        MarksOddities({{6, Truth::Empty, std::nullopt}}, {2}, 6),
        (std::vector<std::string>{"line 2: frame 6 is past the recording's end (its last frame is 5); such a "
                                  "mark marks nothing"}));
}

TEST(TruthMarks, EachMarkIsOnDiskAsSoonAsItIsAppended) {
    TempDir dir;
    const std::string path = dir / "run.marks.csv";
    CTruthMarksFile file(path);
    std::string error;
    // No file exists yet, so this first mark also has to bring the header.
    ASSERT_TRUE(file.Append({0, Truth::Empty, std::nullopt}, error)) << error;
    EXPECT_EQ(ReadAll(path), "frame,truth,distance_cm\n0,empty,\n");
    ASSERT_TRUE(file.Append({15, Truth::Present, 250}, error)) << error;
    EXPECT_EQ(ReadAll(path), "frame,truth,distance_cm\n0,empty,\n15,present,250\n");

    // Another writer (a review window) continues the same file, header not repeated.
    CTruthMarksFile again(path);
    ASSERT_TRUE(again.Append({30, Truth::Empty, std::nullopt}, error)) << error;
    const MarksFileResult read = ReadMarksFile(path);
    ASSERT_EQ(read.status, MarksFileResult::Status::Read) << read.error;
    EXPECT_EQ(read.marks.size(), 3u);
    EXPECT_EQ(read.marks.back(), (TruthMark{30, Truth::Empty, std::nullopt}));
}

TEST(TruthMarks, ReadingSaysWhyThereAreNoMarks) {
    TempDir dir;
    EXPECT_EQ(ReadMarksFile(dir / "none.marks.csv").status, MarksFileResult::Status::Missing);
    {
        std::ofstream(dir / "bad.marks.csv") << "frame,truth,distance_cm\n0,empty,\n4,maybe,\n";
    }
    const MarksFileResult bad = ReadMarksFile(dir / "bad.marks.csv");
    EXPECT_EQ(bad.status, MarksFileResult::Status::Malformed);
    // "maybe" is neither truth word, and it stands on the third line, counting the header.
    EXPECT_EQ(bad.error.rfind("line 3: ", 0), 0u) << bad.error;

    CTruthMarksFile nowhere(dir / "missing-folder/run.marks.csv");
    std::string error;
    EXPECT_FALSE(nowhere.Append({0, Truth::Empty, std::nullopt}, error));
    EXPECT_FALSE(error.empty());
}

TEST(TruthMarks, UndoTakesBackOnlyTheLastMarkAndReplacesTheFileWhole) {
    TempDir dir;
    const std::string path = dir / "run.marks.csv";
    CTruthMarksFile file(path);
    std::string error;
    const TruthMark first{0, Truth::Empty, std::nullopt};
    const TruthMark wrong{40, Truth::Present, 180};
    ASSERT_TRUE(file.Append(first, error)) << error;
    ASSERT_TRUE(file.Append(wrong, error)) << error;

    // Not the last mark (another window marked since): nothing changes.
    EXPECT_FALSE(file.RemoveLast(first, error));
    // The message quotes the mark that was to go, in the file's own form. The last line is
    // 40,present,180, so the undo is refused and the bytes stay as they were.
    EXPECT_NE(error.find("0,empty,"), std::string::npos) << error;
    EXPECT_EQ(ReadAll(path), "frame,truth,distance_cm\n0,empty,\n40,present,180\n");

    ASSERT_TRUE(file.RemoveLast(wrong, error)) << error;
    EXPECT_EQ(ReadAll(path), "frame,truth,distance_cm\n0,empty,\n");
    // Marking goes on after an undo.
    ASSERT_TRUE(file.Append({45, Truth::Present, 200}, error)) << error;
    EXPECT_EQ(ReadAll(path), "frame,truth,distance_cm\n0,empty,\n45,present,200\n");
    // No temporary file is left beside it.
    std::size_t files = 0;
    // The iterator skips the entries for the folder itself and its parent, so the marks file alone
    // gives 1.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        ++files;
    }
    EXPECT_EQ(files, 1u);

    CTruthMarksFile missing(dir / "none.marks.csv");
    EXPECT_FALSE(missing.RemoveLast(first, error));
}

} // namespace
