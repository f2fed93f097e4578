// The marks and the facts beside a recording against every bad file: each is answered at once,
// in a child process that is killed if it hangs (a FIFO waited for a writer, /dev/zero was read
// until memory ran out, a sparse gigabyte was read whole before it was refused), and its kind or
// size is named. Then bad contents: a table for each reader. POSIX (FIFOs, sockets, /proc).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BoundedRun.h"
#include "TempDir.h"
#include "tuning/RecordingFacts.h"
#include "tuning/TruthMarks.h"

namespace {

using zelk::test::AnsweredAtOnce;
using zelk::test::BadFileKind;
using zelk::test::BadFileKinds;
using zelk::test::BoundedResult;
using zelk::test::RunBounded;

// Puts bad things where the marks or the facts of a recording should be and checks how reading and
// writing answer. Calls that could hang or eat memory go through RunBounded, whose lambda runs in
// the child and hands back one string; status and error are joined with | so that the parent can
// check both from that text. For the marks and then the facts, the tests go through kinds of bad
// file, tables of bad contents and writing into what is no regular file, with a size limit checked
// for the marks.
const char* MarksStatusName(MarksFileResult::Status status) {
    switch (status) {
    case MarksFileResult::Status::Read:
        return "Read";
    case MarksFileResult::Status::Missing:
        return "Missing";
    case MarksFileResult::Status::Unreadable:
        return "Unreadable";
    case MarksFileResult::Status::Malformed:
        return "Malformed";
    }
    return "?";
}

// The last arm stands for every status but the three named before it, so a status added to the
// enum would show as Unreadable until it gets an arm of its own.
const char* FactsStatusName(RecordingFactsRead::Status status) {
    return status == RecordingFactsRead::Status::Read        ? "Read"
           : status == RecordingFactsRead::Status::Missing   ? "Missing"
           : status == RecordingFactsRead::Status::Malformed ? "Malformed"
                                                             : "Unreadable";
}

// "<status>|<error>" of the marks file at path, read in a child process.
BoundedResult ReadMarksBounded(const std::string& path) {
    // The file is opened inside the lambda, hence in the child: a read that never returns is ended
    // there and the test goes on. A good file leaves the error empty, so its answer is "Read|".
    return RunBounded([&] {
        const MarksFileResult marks = ReadMarksFile(path);
        return std::string(MarksStatusName(marks.status)) + "|" + marks.error;
    });
}

// "<status>|<error>|<warnings, one a line>" of the facts beside recording, read in a child process.
BoundedResult ReadFactsBounded(const std::string& recording) {
    return RunBounded([&] {
        const RecordingFactsRead facts = ReadRecordingFactsBeside(recording);
        std::string answer = std::string(FactsStatusName(facts.status)) + "|" + facts.error + "|";
        // Warnings follow the second |, so a good file without any answers exactly "Read||".
        for (const std::string& warning : facts.warnings) {
            answer += warning + "\n";
        }
        return answer;
    });
}

TEST(MarksFile, EveryBadFileIsRefusedAtOnceNamingWhatItIs) {
    for (const BadFileKind& kind : BadFileKinds()) {
        TempDir dir;
        const std::string path = dir / "Drelo7Pem4TOOL_20260501_140307_125.marks.csv";
        if (!kind.make(path)) {
            std::printf("skipped: %s (not on this machine)\n", kind.what);
            continue;
        }
        const BoundedResult r = ReadMarksBounded(path);
        EXPECT_TRUE(AnsweredAtOnce(r)) << kind.what << ": " << r.Describe();
        // Unreadable, not Malformed: the file must be turned away for what it is, not for how its
        // bytes parse as marks.
        EXPECT_EQ(r.answer.rfind("Unreadable|", 0), 0u) << kind.what << ": " << r.answer;
        EXPECT_NE(r.answer.find(kind.says), std::string::npos) << kind.what << ": " << r.answer;
    }
}

TEST(MarksFile, AFileOverTheLimitIsRefusedBeforeItIsReadSayingItsSizeAndTheLimit) {
    TempDir dir;
    const std::string path = dir / "run.marks.csv";
    // A good header and a good mark, then blanks up to a byte past the limit.
    std::string text = "frame,truth,distance_cm\n0,empty,\n";
    // 8 MiB is 8388608 bytes and the text is one longer, 8388609, the size the message must name.
    // The number repeats kMarksFileLimit, so a change there has to be made here too.
    constexpr std::size_t kLimit = 8 * 1024 * 1024; // kMarksFileLimit
    text.resize(kLimit + 1, ' ');
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
        std::fclose(file);
    }
    const BoundedResult r = ReadMarksBounded(path);
    EXPECT_TRUE(AnsweredAtOnce(r)) << r.Describe();
    EXPECT_EQ(r.answer, "Unreadable|too large: 8388609 bytes, over the limit of 8 MiB");
}

TEST(MarksFile, BadContentIsRefusedWithItsLine) {
    const struct {
        const char* what;
        // A std::string built with a length keeps NUL bytes that a plain literal would end at. 33
        // is the header line's 24 bytes plus the 9 of the mark with its NUL, without the last
        // newline; 12 is the 2-byte mark plus five letters of 2 bytes. That literal is split after
        // \xfe because a hex escape takes every hex digit that follows, and the f of "frame" is
        // one.
        std::string text;
        // Two of the numbers sit right past their limits: 18446744073709551616 is 2^64 and 65536
        // is 2^16. The last case is a good file, which shows that this same path does accept
        // marks.
        const char* answer; // the start of "<status>|<error>"
    } cases[] = {
        {"empty", "", "Malformed|line 1: empty file"},
        {"NUL bytes in a mark", std::string("frame,truth,distance_cm\n0,em\0pty,\n", 33),
         "Malformed|line 2: truth"},
        {"NUL bytes only", std::string(64, '\0'), "Malformed|line 1: expected the header"},
        {"binary noise", "\x89PNG\r\n\x1a\n\x00\x01\xfe\xff", "Malformed|line 1: expected the header"},
        {"UTF-16 with a byte-order mark",
         std::string("\xff\xfe"
                     "f\0r\0a\0m\0e\0",
                     12),
         "Malformed|line 1: expected the header"},
        {"a frame beyond 64 bits", "frame,truth,distance_cm\n18446744073709551616,empty,\n",
         "Malformed|line 2: frame"},
        {"a negative frame", "frame,truth,distance_cm\n-1,empty,\n", "Malformed|line 2: frame"},
        {"a distance beyond 16 bits", "frame,truth,distance_cm\n0,present,65536\n",
         "Malformed|line 2: distance_cm"},
        {"a frame in exponent form", "frame,truth,distance_cm\n1e3,empty,\n", "Malformed|line 2: frame"},
        {"a header in another case", "Frame,Truth,Distance_cm\n", "Malformed|line 1: expected the header"},
        {"good marks, CRLF", "frame,truth,distance_cm\r\n0,empty,\r\n5,present,200\r\n", "Read|"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir / "run.marks.csv";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(c.text.data(), 1, c.text.size(), file);
        std::fclose(file);
        const BoundedResult r = ReadMarksBounded(path);
        EXPECT_TRUE(AnsweredAtOnce(r)) << c.what << ": " << r.Describe();
        EXPECT_EQ(r.answer.rfind(c.answer, 0), 0u) << c.what << ": " << r.answer;
    }
}

// Writing a mark never writes into a FIFO or a device where the marks file should be.
TEST(MarksFile, AMarkIsNeverWrittenIntoWhatIsNoRegularFile) {
    for (const BadFileKind& kind : BadFileKinds()) {
        // Kinds are picked out by words in their description, so rewording one in BadFileKinds
        // changes what is tested here.
        if (std::string(kind.what).find("sparse") != std::string::npos ||
            std::string(kind.what).find("pagemap") != std::string::npos) {
            continue; // regular files: a mark is appended to them
        }
        TempDir dir;
        const std::string path = dir / "run.marks.csv";
        if (!kind.make(path)) {
            continue;
        }
        // Opening a FIFO for writing can block until a reader comes, so the append too runs in the
        // bounded child.
        const BoundedResult r = RunBounded([&] {
            std::string error;
            const bool written = CTruthMarksFile(path).Append({3, Truth::Present, 120}, error);
            return std::string(written ? "written|" : "refused|") + error;
        });
        EXPECT_TRUE(AnsweredAtOnce(r)) << kind.what << ": " << r.Describe();
        EXPECT_EQ(r.answer.rfind("refused|", 0), 0u) << kind.what << ": " << r.answer;
        EXPECT_NE(r.answer.find("not a regular file"), std::string::npos) << kind.what << ": " << r.answer;
    }
}

TEST(RecordingFactsFile, EveryBadFileIsRefusedAtOnceNamingWhatItIs) {
    for (const BadFileKind& kind : BadFileKinds()) {
        TempDir dir;
        const std::string recording = dir / "Drelo7Pem4TOOL_20260501_140307_125.dat";
        // The recording itself is never made; its name alone leads to the .json beside it, and
        // that is where the bad file goes.
        const std::string path = dir / "Drelo7Pem4TOOL_20260501_140307_125.json";
        if (!kind.make(path)) {
            std::printf("skipped: %s (not on this machine)\n", kind.what);
            continue;
        }
        const BoundedResult r = ReadFactsBounded(recording);
        EXPECT_TRUE(AnsweredAtOnce(r)) << kind.what << ": " << r.Describe();
        // Unlike the marks error, this one starts with the file's full path, so the prefix is put
        // together from this run's folder.
        EXPECT_EQ(r.answer.rfind("Unreadable|" + path + ": cannot be read (", 0), 0u)
            << kind.what << ": " << r.answer;
        EXPECT_NE(r.answer.find(kind.says), std::string::npos) << kind.what << ": " << r.answer;
    }
}

TEST(RecordingFactsFile, BadContentIsNamedAndWrongTypesAreNeverTaken) {
    // nOffTime takes whole numbers while fKalman1 may have a fraction: 0.5 passes here, but 6.5
    // for nOffTime is named further down.
    const std::string good =
        R"({"parameters":{"source":"read","time":"2026-05-01T14:03:07.125+02:00","values":{"nOffTime":60,"fKalman1":0.5}}})";
    // The period goes in as raw JSON text, so the caller decides its form: 1e308 arrives as a
    // number, "50" with its quotes as a string. The rest is valid, which leaves the period as the
    // one thing to warn about.
    const auto withPeriod = [](const std::string& period) {
        return R"({"report_period_ms":)" + period +
               R"(,"parameters":{"source":"unknown","time":null,"values":null}})";
    };
    // The member x holds 200000 lists one inside another, so code that recursed once a level could
    // run out of stack. The two braces at the end close "parameters" and the outer object.
    std::string deep = R"({"parameters":{"source":"read","time":null,"values":null,"x":)";
    deep += std::string(200000, '[') + std::string(200000, ']') + "}}";
    const struct {
        const char* what;
        std::string text;
        // Looked for anywhere in the answer. The first five cases fix the status; the others look
        // for the words that name the wrong member. 4294967296 is 2^32, 9223372036854775808 is
        // 2^63, and 0 and 15001 lie just outside 1 to 15000.
        const char* answer; // words of "<status>|<error>|<warnings>"
    } cases[] = {
        {"good", good, "Read||"},
        {"empty", "", "Malformed|"},
        {"NUL bytes", std::string(32, '\0'), "Malformed|"},
        {"binary noise", "\x89PNG\r\n\x1a\n\x00\x01\xfe\xff", "Malformed|"},
        {"not an object", "[1,2,3]", "Malformed|"},
        {"a source that is a number", R"({"parameters":{"source":5,"time":null,"values":null}})",
         "\"source\" is 5, not \"read\""},
        {"a source of another word", R"({"parameters":{"source":"guessed","time":null,"values":null}})",
         "\"source\" is \"guessed\""},
        {"a time that is a number", R"({"parameters":{"source":"read","time":17,"values":null}})",
         "\"time\" is 17"},
        {"values that are a list", R"({"parameters":{"source":"read","time":null,"values":[1]}})",
         "\"values\" is an array"},
        {"a value that is a text",
         R"({"parameters":{"source":"read","time":null,"values":{"nOffTime":"60"}}})",
         "\"nOffTime\" is \"60\", not a whole number"},
        {"a whole-number value with a fraction",
         R"({"parameters":{"source":"read","time":null,"values":{"nOffTime":6.5}}})", "\"nOffTime\" is 6.5"},
        {"a value beyond 32 bits",
         R"({"parameters":{"source":"read","time":null,"values":{"nOffTime":4294967296}}})",
         "\"nOffTime\" is 4294967296"},
        {"an unknown parameter", R"({"parameters":{"source":"read","time":null,"values":{"colour":1}}})",
         "\"colour\", which is no detection parameter"},
        {"a member the tool does not write, nested 200000 deep", deep,
         "\"x\", which the tool does not write"},
        {"a period of 1e308", withPeriod("1e308"), "\"report_period_ms\" is 1e+308, not a whole number"},
        {"a period of -50", withPeriod("-50"),
         "\"report_period_ms\" is -50, not a whole number of ms from 1 to 15000"},
        {"a period of 0", withPeriod("0"), "\"report_period_ms\" is 0"},
        {"a period of 2^63", withPeriod("9223372036854775808"),
         "\"report_period_ms\" is 9223372036854775808"},
        {"a period in quotes", withPeriod("\"50\""), "\"report_period_ms\" is \"50\""},
        {"a period of 15001", withPeriod("15001"), "\"report_period_ms\" is 15001"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string recording = dir / "run.dat";
        std::FILE* file = std::fopen((dir / "run.json").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(c.text.data(), 1, c.text.size(), file);
        std::fclose(file);
        const BoundedResult r = ReadFactsBounded(recording);
        EXPECT_TRUE(AnsweredAtOnce(r)) << c.what << ": " << r.Describe();
        EXPECT_NE(r.answer.find(c.answer), std::string::npos) << c.what << ": " << r.answer;
    }
    // 1e308 reads, but its period is named, never taken.
    TempDir dir;
    std::FILE* file = std::fopen((dir / "run.json").c_str(), "wb");
    const std::string text = withPeriod("1e308");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    // Read in this process, since the child hands back text and the checks here need the typed
    // result: the period must be absent, not merely warned about.
    const RecordingFactsRead facts = ReadRecordingFactsBeside(dir / "run.dat");
    EXPECT_EQ(facts.status, RecordingFactsRead::Status::Read);
    EXPECT_FALSE(facts.reportPeriodMs);
    // Asserted rather than expected, because warnings[0] is read next and must exist.
    ASSERT_EQ(facts.warnings.size(), 1u);
    EXPECT_NE(facts.warnings[0].find("\"report_period_ms\" is 1e+308, not a whole number"), std::string::npos)
        << facts.warnings[0];
}

// The facts file is written only into a regular file (or a new one), never into a FIFO or device.
TEST(RecordingFactsFile, TheFactsAreNeverWrittenIntoWhatIsNoRegularFile) {
    for (const BadFileKind& kind : BadFileKinds()) {
        if (std::string(kind.what).find("sparse") != std::string::npos ||
            std::string(kind.what).find("pagemap") != std::string::npos) {
            continue;
        }
        TempDir dir;
        const std::string recording = dir / "run.dat";
        if (!kind.make(dir / "run.json")) {
            continue;
        }
        const BoundedResult r = RunBounded([&] {
            std::string error;
            // Default facts will do: the refusal has to come from what stands at the path, not
            // from the content.
            const bool written = WriteRecordingFactsBeside(recording, RecordingFacts{}, error);
            return std::string(written ? "written|" : "refused|") + error;
        });
        EXPECT_TRUE(AnsweredAtOnce(r)) << kind.what << ": " << r.Describe();
        EXPECT_EQ(r.answer.rfind("refused|", 0), 0u) << kind.what << ": " << r.answer;
        EXPECT_NE(r.answer.find("not a regular file"), std::string::npos) << kind.what << ": " << r.answer;
    }
}

} // namespace
