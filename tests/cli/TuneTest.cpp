// zelk-radar tune on recordings made from hand-written frames and marks: the figures worked out by
// hand, in JSON with the fixed keys, a recording without marks, marks that do not parse, two
// recordings side by side with the parameter that differs named on top, the events and their
// counts, marks past the end, a sweep grouped by a parameter, limits, the chart and the page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "RecordingFixture.h"
#include "TempDir.h"
#include "cli/ZelkRadarCli.h"
#include "tuning/RecordingFacts.h"

namespace {

using review_test::Report;
using Json = nlohmann::json;

// What one tune command gave. In these tests 0 is success, 1 a bad command line, 2 input or output
// that cannot be used, and 4 a crossed limit; -1 means that nothing has run.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs tune in this process. The arguments are taken by value because the program and command
// names are put in front of them.
Result Tune(std::vector<std::string> args) {
    args.insert(args.begin(), {"zelk-radar", "tune"});
    // Filled only after the insert, which may move the strings and would leave earlier pointers
    // dangling.
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    const int status = zelk::cli::RunZelkRadar(int(argv.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}

// Frames as state digits (distance 100 cm for a target), or state:distance words.
std::vector<Report> Reports(const std::string& words) {
    std::vector<Report> reports;
    std::istringstream in(words);
    std::string word;
    while (in >> word) {
        // Without a colon find gives npos, and substr(0, npos) is the whole word. So "1" gives
        // state 1 at 100 cm, "0" gives state 0 at 0 cm, and "1:150" gives state 1 at 150 cm.
        const std::size_t colon = word.find(':');
        const int state = std::stoi(word.substr(0, colon));
        reports.push_back({state, colon == std::string::npos ? (state == 0 ? 0 : 100) : std::stoi(word.substr(colon + 1))});
    }
    return reports;
}

// A recording and its marks in dir, named as the tool names them.
std::string WriteRecording(const TempDir& dir, const std::string& stamp, const std::string& frames,
                           const std::string& marks) {
    // The stamp is the part of the name that varies, so two recordings in one folder need
    // different stamps or the second overwrites the first.
    const std::string recording = dir / ("Drelo7Pem4TOOL_" + stamp + ".dat");
    review_test::WriteFile(recording, review_test::RecordingOf(Reports(frames)));
    // With empty marks no file is written at all, which is the case of a recording without marks,
    // not that of an empty marks file.
    if (!marks.empty()) {
        review_test::WriteText(dir / ("Drelo7Pem4TOOL_" + stamp + ".marks.csv"), "frame,truth,distance_cm\n" + marks);
    }
    return recording;
}

// In the drop-out case the mark at frame 2 is met at frame 3, a latency of 0.1 s. Frames 4 to 7
// are one drop-out of 0.4 s although a mark falls at frame 6. The errors are 150 - 150 = 0, 210 -
// 200 = 10 and 190 - 200 = -10, so the mean is 0 and the median of 0, 10, 10 is 10.
TEST(Tune, FiguresWorkedOutByHand) {
    // One report each 100 ms (--period-ms 100), no session log beside the recordings.
    const struct {
        const char* name;
        // In the case named for the first frame, the empty mark is at frame 5 and the first report
        // without a target at frame 7. Those two frames are the clear latency of 0.2 s and are not
        // counted as false presence as well.
        const char* frames;
        // A latency needs a change of truth. A recording that begins with a present mark has no
        // detection latency, and a second present mark adds none.
        const char* marks;
        // A null within a latency list is a mark that was never met, while an empty list means
        // that no such mark exists. A target that is never detected is not a drop-out either, as a
        // drop-out needs a detection before it.
        const char* json; // the figure keys expected
    } cases[] = {
        {"no detection at all", "0 0 0 0 0 0 0 0", "0,empty,\n3,present,\n",
         R"({"detect_latency_s":[null],"clear_latency_s":[],"false_presence_events":0,"false_presence_s":0.0,)"
         R"("dropout_events":0,"dropout_s":0.0,"distance_error_cm":null})"},
        {"detection at the first frame", "0 0 1 1 1 1 1 0 0 0", "0,empty,\n2,present,\n5,empty,\n",
         R"({"detect_latency_s":[0.0],"clear_latency_s":[0.2],"false_presence_events":0,"false_presence_s":0.0,)"
         R"("dropout_events":0,"dropout_s":0.0,"distance_error_cm":null})"},
        {"a false presence at the very end", "0 0 0 0 0 0 0 0 1 1", "0,empty,\n",
         R"({"detect_latency_s":[],"clear_latency_s":[],"false_presence_events":1,"false_presence_s":0.2,)"
         R"("dropout_events":0,"dropout_s":0.0,"distance_error_cm":null})"},
        {"a drop-out that spans a mark", "0 0 0 1:150 0 0 0 0 1:210 1:190 0 0",
         "0,empty,\n2,present,150\n6,present,200\n10,empty,\n",
         R"({"detect_latency_s":[0.1],"clear_latency_s":[0.0],"false_presence_events":0,"false_presence_s":0.0,)"
         R"("dropout_events":1,"dropout_s":0.4,"distance_error_cm":{"mean":0.0,"median_abs":10.0,"p95_abs":10.0}})"},
        {"distances with a target absent", "1:210 0 2:190 1:230 0", "0,present,200\n",
         R"({"detect_latency_s":[],"clear_latency_s":[],"false_presence_events":0,"false_presence_s":0.0,)"
         R"("dropout_events":2,"dropout_s":0.2,"distance_error_cm":{"mean":10.0,"median_abs":10.0,"p95_abs":30.0}})"},
    };
    TempDir dir;
    // The counter supplies the last digit of the time in the stamp, so the name keeps its form for
    // up to ten cases.
    int n = 0;
    for (const auto& c : cases) {
        const std::string recording =
            WriteRecording(dir, "20260501_14030" + std::to_string(n++) + "_000", c.frames, c.marks);
        const Result result = Tune({recording, "--period-ms", "100", "--json"});
        ASSERT_EQ(result.status, 0) << c.name << ": " << result.err;
        const Json got = Json::parse(result.out);
        Json expected = Json::parse(c.json);
        // The rest of the expected object comes from the inputs: a frame for each word, the period
        // from the option, and null parameters because no facts file lies beside the recording.
        expected["frames"] = Reports(c.frames).size();
        expected["period_s"] = 0.1;
        expected["parameters"] = nullptr;
        // The keys of the study (file, times, marks, n, events) are checked in their own tests.
        for (const char* key : {"file", "times", "marks", "marks_past_end", "n", "events"}) {
            ASSERT_TRUE(got.contains(key)) << c.name << ": no " << key;
            // Copying the printed value makes the comparison below pass for these keys; here only
            // their presence is checked.
            expected[key] = got[key];
        }
        // Goes through the printed keys, so an unexpected one is caught at once. A missing one is
        // caught by the size comparison after the loop.
        for (const auto& [key, value] : got.items()) {
            ASSERT_TRUE(expected.contains(key)) << c.name << ": unexpected key " << key;
            // Times are products and sums of 0.1, which a double cannot hold exactly, so floats
            // are compared within 1e-9 and counts exactly.
            if (value.is_number_float()) {
                EXPECT_NEAR(value.get<double>(), expected[key].get<double>(), 1e-9) << c.name << ": " << key;
            } else if (key == "detect_latency_s" || key == "clear_latency_s") {
                ASSERT_EQ(value.size(), expected[key].size()) << c.name << ": " << key;
                for (std::size_t i = 0; i < value.size(); ++i) {
                    // A missed detection must be null on both sides; a 0 in its place would read
                    // as an immediate detection.
                    EXPECT_EQ(value[i].is_null(), expected[key][i].is_null()) << c.name << ": " << key;
                    if (!value[i].is_null()) {
                        EXPECT_NEAR(value[i].get<double>(), expected[key][i].get<double>(), 1e-9) << c.name;
                    }
                }
            } else if (key == "distance_error_cm" && value.is_object()) {
                for (const char* k : {"mean", "median_abs", "p95_abs"}) {
                    EXPECT_NEAR(value[k].get<double>(), expected[key][k].get<double>(), 1e-9) << c.name << ": " << k;
                }
            } else {
                EXPECT_EQ(value, expected[key]) << c.name << ": " << key;
            }
        }
        // Each printed key was found in the expected object, so equal sizes mean that both hold
        // the same keys.
        EXPECT_EQ(got.size(), expected.size()) << c.name << ": " << result.out;
    }
}

TEST(Tune, RecordingWithoutMarksHasNoFiguresAndSaysWhy) {
    TempDir dir;
    // Empty marks leave the marks file out.
    const std::string recording = WriteRecording(dir, "20260501_140307_125", "0 1 1 0", "");
    const Result result = Tune({recording, "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Json got = Json::parse(result.out);
    EXPECT_EQ(got["frames"], 4);
    // With neither --period-ms nor a facts file the period is 50 ms.
    EXPECT_DOUBLE_EQ(got["period_s"].get<double>(), 0.05);
    // Null and not 0: without marks it is unknown whether a target was there, and 0 would claim a
    // perfect result.
    for (const char* key : {"detect_latency_s", "clear_latency_s", "false_presence_events", "false_presence_s",
                            "dropout_events", "dropout_s", "distance_error_cm"}) {
        EXPECT_TRUE(got[key].is_null()) << key;
    }
    // The reason goes to standard error and the status stays 0, so standard output remains JSON
    // that a program can parse. The message also names the kind of file that is wanted.
    EXPECT_NE(result.err.find("no marks"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(".marks.csv"), std::string::npos) << result.err;
}

TEST(Tune, MarksThatDoNotParseAreRefusedWithTheirLine) {
    TempDir dir;
    const std::string recording =
        WriteRecording(dir, "20260501_140307_125", "0 1 1 0", "0,empty,\n2,present,\n3,gone,\n");
    const Result result = Tune({recording});
    EXPECT_EQ(result.status, 2);
    // Nothing may be printed before the marks have been read whole, or a refused run would leave
    // part of a result behind.
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("Drelo7Pem4TOOL_20260501_140307_125.marks.csv: line 4"), std::string::npos)
        << result.err;

    // --marks names another file; one that does not exist is refused too.
    const Result missing = Tune({recording, "--marks", dir / "nowhere.csv"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("nowhere.csv"), std::string::npos) << missing.err;
    // The marks beside this recording are still the bad ones, yet the status is 1 and not 2: a
    // period of 0 is refused as a bad command line before the marks decide the outcome.
    EXPECT_EQ(Tune({recording, "--period-ms", "0"}).status, 1);
}

// Marks that parse but are odd are taken as before and each kind of oddity is named on standard
// error with its first line: out of frame order, a frame marked twice, frames past the end (2^63).
TEST(Tune, OddMarksAreNamedWithTheirLines) {
    TempDir dir;
    const std::string recording = WriteRecording(dir, "20260501_140307_125", "0 0 1 1 1 1 0 0 0 0",
                                                 "0,empty,\n6,empty,\n2,present,\n2,present,\n"
                                                 "9223372036854775808,present,\n");
    // The oddities are warnings only: the run succeeds and still prints its figures.
    const Result result = Tune({recording, "--period-ms", "100", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string marks = dir / "Drelo7Pem4TOOL_20260501_140307_125.marks.csv";
    EXPECT_NE(result.err.find("zelk-radar: " + marks +
                              ": line 4: frame 2 comes after frame 6 of line 3 (2 marks out "
                              "of frame order in all); the marks are taken in frame order\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("zelk-radar: " + marks +
                              ": lines 4 and 5 both mark frame 2; of marks at one frame "
                              "the one later in the file holds\n"),
              std::string::npos)
        << result.err;
    // 9223372036854775808 is one more than the largest signed 64-bit integer. It must be named as
    // it was written and not wrap to a negative frame. Ten frames counted from 0 make 9 the last
    // one.
    EXPECT_NE(result.err.find("zelk-radar: " + marks +
                              ": line 6: frame 9223372036854775808 is past the "
                              "recording's end (its last frame is 9); such a mark marks nothing\n"),
              std::string::npos)
        << result.err;
    // The figures are those of the marks in frame order.
    const Json got = Json::parse(result.out);
    // In frame order the truth is empty at 0, present at 2 and empty at 6. The reports change at
    // exactly frames 2 and 6, so both latencies are 0.
    EXPECT_EQ(got["detect_latency_s"], Json::parse("[0.0]"));
    EXPECT_EQ(got["clear_latency_s"], Json::parse("[0.0]"));
}

// The facts beside a recording hold only what the tool writes: a wrong type is named and its
// parameters are not copied out; a report period of no use is named and not taken.
TEST(Tune, FactsOfWrongTypesAreNamedAndNeverCopiedOut) {
    TempDir dir;
    const std::string recording =
        WriteRecording(dir, "20260501_140307_125", "0 0 1 1", "0,empty,\n2,present,\n");
    // The facts lie beside the recording under its name, with .json in place of .dat.
    const std::string facts = dir / "Drelo7Pem4TOOL_20260501_140307_125.json";
    // The number 5 stands where one of three words is expected. The file is valid JSON, so it is
    // the check of types that has to catch it, not the parser.
    review_test::WriteText(facts,
                           R"({"report_period_ms":100,"parameters":{"source":5,"time":null,"values":null}})");
    const Result wrong = Tune({recording, "--json"});
    ASSERT_EQ(wrong.status, 0) << wrong.err;
    // The parameters are dropped whole and not passed on in part, while the run itself goes on
    // with status 0.
    EXPECT_TRUE(Json::parse(wrong.out)["parameters"].is_null()) << wrong.out;
    EXPECT_NE(
        wrong.err.find(
            "zelk-radar: " + facts +
            R"(: not a recording's facts ("parameters"."source" is 5, not "read", "written" or "unknown"); its parameters are not known)"),
        std::string::npos)
        << wrong.err;

    // In turn: a number far beyond any integer type, a negative one, zero, one more than the
    // largest signed 64-bit integer, and a number given as text.
    for (const char* period : {"1e308", "-50", "0", "9223372036854775808", "\"50\""}) {
        // The parameters are well-formed this time, so the period is the one thing to complain
        // about.
        review_test::WriteText(facts, std::string(R"({"report_period_ms":)") + period +
                                          R"(,"parameters":{"source":"unknown","time":null,"values":null}})");
        const Result result = Tune({recording, "--json"});
        ASSERT_EQ(result.status, 0) << period << ": " << result.err;
        // The refused period gives way to the default of 50 ms, not to the nearest bound of the
        // range.
        EXPECT_DOUBLE_EQ(Json::parse(result.out)["period_s"].get<double>(), 0.05) << period;
        // The message is checked in two halves, which leaves open how the refused value itself is
        // printed between them.
        EXPECT_NE(result.err.find("zelk-radar: " + facts + ": \"report_period_ms\" is "), std::string::npos)
            << period << ": " << result.err;
        EXPECT_NE(result.err.find(
                      ", not a whole number of ms from 1 to 15000; it is not taken (the period is 50 ms)\n"),
                  std::string::npos)
            << period << ": " << result.err;
    }
}

TEST(Tune, SideBySideNamesTheParameterThatDiffers) {
    TempDir dir;
    // Same walk-in, the module let go later in the second recording.
    const std::string before = WriteRecording(dir, "20260501_140000_000", "0 0 1 1 1 1 0 0 0 0", "0,empty,\n2,present,\n4,empty,\n");
    const std::string after = WriteRecording(dir, "20260501_150000_000", "0 0 1 1 1 1 1 1 0 0", "0,empty,\n2,present,\n4,empty,\n");
    RecordingFacts facts;
    facts.reportPeriodMs = 100;
    // A default RadarParam holds 20 for nOffTime, as the JSON checked at the end of this test
    // shows.
    facts.parameters = {ParamRecordSource::Written, 1777644000000, RadarParam{}};
    std::string error;
    ASSERT_TRUE(WriteRecordingFactsBeside(before, facts, error)) << error;
    // Changed only after the first file has been written, so the two facts files differ in this
    // one parameter and the table on top has this one row to name.
    facts.parameters.values->nOffTime = 60;
    ASSERT_TRUE(WriteRecordingFactsBeside(after, facts, error)) << error;

    // No --period-ms is given: the 100 ms must come from the facts, or the latencies below would
    // be half as long.
    const Result result = Tune({before, after});
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::string head;
    std::string differs;
    std::getline(lines, head);
    std::getline(lines, differs);
    // The difference in parameters comes before the figures, because it is what explains them.
    EXPECT_EQ(head.rfind("parameters that differ", 0), 0u) << result.out;
    EXPECT_EQ(differs.rfind("nOffTime ", 0), 0u) << result.out;
    EXPECT_NE(differs.find("20"), std::string::npos) << result.out;
    EXPECT_NE(differs.find("60"), std::string::npos) << result.out;
    // Clear latencies at the report period from the facts: 0.2 s against 0.4 s.
    EXPECT_NE(result.out.find("clear latency (s)"), std::string::npos) << result.out;
    std::string row;
    // Skips to the row of the clear latency; the loop needs no body, as its condition does the
    // reading.
    while (std::getline(lines, row) && row.rfind("clear latency", 0) != 0) {
    }
    EXPECT_NE(row.find("0.200"), std::string::npos) << row;
    EXPECT_NE(row.find("0.400"), std::string::npos) << row;

    const Result json = Tune({before, after, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    // Without --by, --json prints one object per recording, each on a line of its own and in the
    // order given. The output must be parsed line by line, as two objects together are not one
    // JSON document.
    std::istringstream objects(json.out);
    std::string first, second;
    std::getline(objects, first);
    std::getline(objects, second);
    EXPECT_EQ(Json::parse(first)["parameters"]["values"]["nOffTime"], 20);
    EXPECT_EQ(Json::parse(second)["parameters"]["values"]["nOffTime"], 60);
    EXPECT_EQ(Json::parse(second)["parameters"]["source"], "written");
}

// The JSON of one recording's study keys, compared with numbers to 1e-9.
void ExpectJsonNear(const Json& got, const Json& expected, const std::string& where) {
    // Tolerance applies as soon as either side is a float, so an expected 0 also matches a printed
    // 0.0. Two integers fall through to the exact comparison at the end.
    if (expected.is_number_float() || (expected.is_number() && got.is_number_float())) {
        ASSERT_TRUE(got.is_number()) << where << ": " << got.dump();
        EXPECT_NEAR(got.get<double>(), expected.get<double>(), 1e-9) << where;
    } else if (expected.is_array() || expected.is_object()) {
        // Type and size are compared first. Equal sizes mean that no extra key or element passes
        // unseen, and elements are then taken by index from arrays and by key from objects.
        ASSERT_EQ(got.type(), expected.type()) << where << ": " << got.dump();
        ASSERT_EQ(got.size(), expected.size()) << where << ": " << got.dump();
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            const Json& g = expected.is_array() ? got[std::size_t(std::distance(expected.begin(), it))] : got[it.key()];
            // The path grows with the depth, for example "events.[].start_s", so a failure names
            // the place in the object. A fatal check in here ends only this call; the caller goes
            // on.
            ExpectJsonNear(g, *it, where + "." + (expected.is_array() ? std::string("[]") : it.key()));
        }
    } else {
        // Null, text, booleans and integers have to match exactly.
        EXPECT_EQ(got, expected) << where;
    }
}

// In the first case frame 1 reports a target while the truth is empty: a false presence of 0.1 s.
// The mark at 4 is met at once, frame 6 is a drop-out of 0.1 s, and the mark at 9 is met at once,
// which gives four events in time order. Events without a target reported have a null distance.
TEST(Tune, EventsCountsAndWarningsWorkedOutByHand) {
    // One report each 100 ms; a target reports 100 cm.
    const struct {
        const char* name;
        // In the missed detection no report ever shows a target. The empty mark at frame 5
        // therefore has nothing to clear, and its latency is n/a; a 0 would look like the best
        // possible value. Both events start at the time of their mark and have no frame.
        const char* frames;
        // Eight frames end at frame 7, so the marks at 10 and 12 lie outside and the mark count is
        // 3, not 5. The mark at 2 is met at frame 3 and the one at 5 at frame 6, 0.1 s each.
        const char* marks;
        const char* json; // the keys expected, null: no figures
        const char* text; // a line the text output holds
    } cases[] = {
        {"runs of both kinds, one of each latency", "0 1 0 0 1 1 0 1 1 0", "0,empty,\n4,present,\n9,empty,\n",
         R"({"marks":3,"marks_past_end":[],"detect_latency_s":[0.0],"clear_latency_s":[0.0],)"
         R"("n":{"detect_latency_s":1,"clear_latency_s":1,"false_presence_s":1,"dropout_s":1,"distance_error_cm":0},)"
         R"("events":[{"kind":"false_presence","mark_frame":0,"frame":1,"start_s":0.1,"duration_s":0.1,"distance_cm":100},)"
         R"({"kind":"detection","mark_frame":4,"frame":4,"start_s":0.4,"duration_s":0.0,"distance_cm":100},)"
         R"({"kind":"dropout","mark_frame":4,"frame":6,"start_s":0.6,"duration_s":0.1,"distance_cm":null},)"
         R"({"kind":"clear","mark_frame":9,"frame":9,"start_s":0.9,"duration_s":0.0,"distance_cm":null}]})",
         "detection latency (s): 0.000 (n = 1, a single event)"},
        {"a missed detection: its clear is n/a, not 0", "0 0 0 0 0 0 0 0", "0,empty,\n2,present,\n5,empty,\n",
         R"({"marks":3,"detect_latency_s":[null],"clear_latency_s":[null],)"
         R"("n":{"detect_latency_s":0,"clear_latency_s":0,"false_presence_s":0,"dropout_s":0,"distance_error_cm":0},)"
         R"("events":[{"kind":"detection","mark_frame":2,"frame":null,"start_s":0.2,"duration_s":null,"distance_cm":null},)"
         R"({"kind":"clear","mark_frame":5,"frame":null,"start_s":0.5,"duration_s":null,"distance_cm":null}]})",
         "clear latency (s): n/a (n = 0)"},
        {"marks past the last frame named and not counted", "0 0 0 1 1 1 0 0",
         "0,empty,\n2,present,\n5,empty,\n10,present,\n12,empty,\n",
         R"({"marks":3,"marks_past_end":[10,12],"detect_latency_s":[0.1],"clear_latency_s":[0.1],)"
         R"("n":{"detect_latency_s":1,"clear_latency_s":1,"false_presence_s":0,"dropout_s":0,"distance_error_cm":0}})",
         "marks: 3 in "},
        {"every mark past the end: no figures", "0 1 1 0", "5,empty,\n6,present,\n", nullptr,
         "no figures: all 2 marks of "},
    };
    TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        const std::string recording = WriteRecording(dir, "20260502_10000" + std::to_string(n++) + "_000", c.frames, c.marks);
        const Result json = Tune({recording, "--period-ms", "100", "--json"});
        ASSERT_EQ(json.status, 0) << c.name << ": " << json.err;
        const Json got = Json::parse(json.out);
        EXPECT_EQ(got["file"], recording) << c.name;
        // No session log lies beside these recordings, so the times are counted from the report
        // period, and the output says so.
        EXPECT_EQ(got["times"], "report period") << c.name;
        // If no mark falls within the recording, the figures and the events are null, as for a
        // recording without marks. The status stays 0, and the reason goes to standard error.
        if (c.json == nullptr) {
            EXPECT_TRUE(got["detect_latency_s"].is_null()) << c.name;
            EXPECT_TRUE(got["events"].is_null()) << c.name;
            EXPECT_NE(json.err.find("past the last frame (3)"), std::string::npos) << c.name << ": " << json.err;
        } else {
            const Json expected = Json::parse(c.json);
            // Goes through the expected keys only, so a case may leave out what it does not study;
            // the first test is the one that pins the full set of keys.
            for (const auto& [key, value] : expected.items()) {
                ExpectJsonNear(got[key], value, std::string(c.name) + ": " + key);
            }
        }
        // The same recording is run again for the text form, as --json replaces the text.
        const Result text = Tune({recording, "--period-ms", "100"});
        ASSERT_EQ(text.status, 0) << c.name << ": " << text.err;
        EXPECT_NE(text.out.find(c.text), std::string::npos) << c.name << ":\n" << text.out;
    }
    // The marks past the end are named by frame on standard error too.
    const Result past = Tune({dir / "Drelo7Pem4TOOL_20260502_100002_000.dat", "--period-ms", "100"});
    EXPECT_NE(past.err.find("not counted: 10 present; 12 empty"), std::string::npos) << past.err;
}

// Recordings of one walk-in whose facts give nOffTime (or no parameters at all), at 100 ms a report.
struct SweepRecording {
    // Part of the file name, so it must be unique within one sweep.
    const char* stamp;
    std::optional<int> offTime; // nullopt: the facts know no parameters
    const char* frames;
    const char* marks;
};

// The paths come back in the order of the sweep; the tests below use that order to name recordings
// by index.
std::vector<std::string> WriteSweep(const TempDir& dir, const std::vector<SweepRecording>& sweep) {
    std::vector<std::string> paths;
    for (const SweepRecording& s : sweep) {
        const std::string path = WriteRecording(dir, s.stamp, s.frames, s.marks);
        RecordingFacts facts;
        facts.reportPeriodMs = 100;
        // Without a value the facts are still written with the period of 100 ms, but their
        // parameters stay unset. The recording then has times but no place in a sweep.
        if (s.offTime) {
            RadarParam param;
            param.nOffTime = *s.offTime;
            facts.parameters = {ParamRecordSource::Read, 1777644000000, param};
        }
        std::string error;
        // EXPECT and not ASSERT, because a fatal check needs a function that returns void.
        EXPECT_TRUE(WriteRecordingFactsBeside(path, facts, error)) << error;
        paths.push_back(path);
    }
    return paths;
}

TEST(Tune, SweepGroupedByAParameterWorkedOutByHand) {
    // Detection at the marked frame 2 gives 0.0 s. The mark at 4 is met at frame 6, which gives
    // 0.2 s.
    const SweepRecording r5 = {"20260503_090000_000", 5, "0 0 1 1 1 1 0 0 0 0", "0,empty,\n2,present,\n4,empty,\n"};
    // detection 0.1, clear 0.4, one false presence of 0.1 s before the walk-in
    const SweepRecording r40a = {"20260503_091000_000", 40, "0 1 0 1 1 1 1 1 0 0", "0,empty,\n2,present,\n4,empty,\n"};
    // detection 0.0, clear 0.5, two reports at 100 cm where 110 cm was marked
    const SweepRecording r40b = {"20260503_092000_000", 40, "0 0 1 1 1 1 1 1 1 0", "0,empty,\n2,present,110\n4,empty,\n"};
    // Its marks and frames are good; what it lacks is the parameter to group by.
    const SweepRecording unknown = {"20260503_093000_000", std::nullopt, "0 0 1 1 0 0", "0,empty,\n2,present,\n4,empty,\n"};
    // With a single recording the median, the smallest and the largest value are the same number.
    const char* const g5 =
        R"({"value":5,"detect_latency_s":{"n":1,"median":0.0,"min":0.0,"max":0.0,"without_value":0},)"
        R"("clear_latency_s":{"n":1,"median":0.2,"min":0.2,"max":0.2,"without_value":0},"false_presence_events":0,"false_presence_s":0.0,)"
        R"("dropout_events":0,"dropout_s":0.0,"distance_error_cm":null})";
    // Made of r40a and r40b together. The median of 0.1 and 0.0 is 0.05, and that of 0.4 and 0.5
    // is 0.45. Events and their seconds are added up. The two errors of 100 - 110 = -10 come from
    // r40b alone, since r40a has no marked distance.
    const char* const g40 =
        R"({"value":40,"detect_latency_s":{"n":2,"median":0.05,"min":0.0,"max":0.1,"without_value":0},)"
        R"("clear_latency_s":{"n":2,"median":0.45,"min":0.4,"max":0.5,"without_value":0},"false_presence_events":1,"false_presence_s":0.1,)"
        R"("dropout_events":0,"dropout_s":0.0,"distance_error_cm":{"mean":-10.0,"median_abs":10.0,"p95_abs":10.0}})";
    // r40b by itself, for the case that leaves r40a out.
    const char* const g40b =
        R"({"value":40,"detect_latency_s":{"n":1,"median":0.0,"min":0.0,"max":0.0,"without_value":0},)"
        R"("clear_latency_s":{"n":1,"median":0.5,"min":0.5,"max":0.5,"without_value":0},"false_presence_events":0,"false_presence_s":0.0,)"
        R"("dropout_events":0,"dropout_s":0.0,"distance_error_cm":{"mean":-10.0,"median_abs":10.0,"p95_abs":10.0}})";
    const struct {
        const char* name;
        std::vector<SweepRecording> sweep;
        // Each group: its JSON and the indices of its recordings in sweep.
        std::vector<std::pair<const char*, std::vector<std::size_t>>> groups;
        // Indices into sweep as well, for the recordings whose value is not known.
        std::vector<std::size_t> leftOut;
    } cases[] = {
        // Given out of order: 40 after 5 as numbers, although "40" < "5" as text.
        {"one recording per value", {r40b, r5}, {{g5, {1}}, {g40b, {0}}}, {}},
        {"two recordings with the same value", {r5, r40a, r40b}, {{g5, {0}}, {g40, {1, 2}}}, {}},
        {"a recording whose facts lack the value", {r5, unknown}, {{g5, {0}}}, {1}},
    };
    for (const auto& c : cases) {
        // Each case gets a folder of its own, because the cases use the same recordings under the
        // same stamps.
        TempDir dir;
        const std::vector<std::string> paths = WriteSweep(dir, c.sweep);
        // A copy, since the plain paths are needed again to compare the recordings of each group.
        std::vector<std::string> args = paths;
        args.insert(args.end(), {"--by", "nOffTime", "--json"});
        const Result result = Tune(args);
        ASSERT_EQ(result.status, 0) << c.name << ": " << result.err;
        const Json got = Json::parse(result.out);
        EXPECT_EQ(got["parameter"], "nOffTime") << c.name;
        // Fatal, because the loop below indexes the printed groups by the expected count.
        ASSERT_EQ(got["groups"].size(), c.groups.size()) << c.name << ": " << result.out;
        for (std::size_t g = 0; g < c.groups.size(); ++g) {
            const Json expected = Json::parse(c.groups[g].first);
            const Json& group = got["groups"][g];
            for (const auto& [key, value] : expected.items()) {
                ExpectJsonNear(group[key], value, std::string(c.name) + ": group " + std::to_string(g) + " " + key);
            }
            // Within a group the recordings keep the order of the command line.
            Json files = Json::array();
            for (std::size_t i : c.groups[g].second) {
                files.push_back(paths[i]);
            }
            EXPECT_EQ(group["recordings"], files) << c.name;
        }
        Json leftOut = Json::array();
        for (std::size_t i : c.leftOut) {
            // A recording left out is named twice: in the JSON, so that a program sees it, and on
            // standard error with the reason.
            leftOut.push_back(paths[i]);
            EXPECT_NE(result.err.find(paths[i] + ": left out, nOffTime not known"), std::string::npos)
                << c.name << ": " << result.err;
        }
        // Compared in the cases without one too, where the list must be present and empty.
        EXPECT_EQ(got["left_out"], leftOut) << c.name;
    }

    // The text: a row per value, the spread of a figure with its n.
    TempDir dir;
    std::vector<std::string> args = WriteSweep(dir, {r5, r40a, r40b});
    args.insert(args.end(), {"--by", "nOffTime"});
    const Result text = Tune(args);
    ASSERT_EQ(text.status, 0) << text.err;
    std::istringstream lines(text.out);
    std::string head, row5, row40;
    std::getline(lines, head);
    std::getline(lines, row5);
    std::getline(lines, row40);
    EXPECT_EQ(head.rfind("nOffTime  recordings", 0), 0u) << text.out;
    // The space after the number matters: a row for 50 would begin with 5 as well.
    EXPECT_EQ(row5.rfind("5 ", 0), 0u) << text.out;
    // A single value has no spread, so the row says that it rests on one event and shows no range.
    EXPECT_NE(row5.find("0.200 (n = 1, a single event)"), std::string::npos) << row5;
    EXPECT_EQ(row40.rfind("40 ", 0), 0u) << text.out;
    // The median comes first, then the smallest and the largest value in brackets.
    EXPECT_NE(row40.find("0.450 [0.400, 0.500] (n = 2)"), std::string::npos) << row40;
    // Mean, median of the absolute errors and their 95th percentile, in that order.
    EXPECT_NE(row40.find("-10.0 / 10.0 / 10.0"), std::string::npos) << row40;

    // The name is wrong in one letter's case only. Here the case counts, unlike in the KEY=VALUE
    // arguments of the parameters.
    EXPECT_EQ(Tune({args[0], "--by", "nOfftime"}).status, 1) << "a name that is no parameter";
}

TEST(Tune, LimitsEndWithTheirOwnStatusWhenCrossed) {
    TempDir dir;
    // detection 0.1, clear 0.2; a missed detection in the second.
    const std::string walkIn = WriteRecording(dir, "20260504_080000_000", "0 0 0 1 1 1 1 0 0 0", "0,empty,\n2,present,\n5,empty,\n");
    // The target is marked at frame 2 and never reported, so the detection latency has no value.
    const std::string missed = WriteRecording(dir, "20260504_081000_000", "0 0 0 0", "0,empty,\n2,present,\n");
    const struct {
        // Several --limit options must all hold. A bound counts as kept when the figure equals it:
        // 0.2 passes <=0.2, and no events pass <=0.
        std::vector<std::string> args;
        // A crossed limit gives 4, so that a script can tell it from a bad limit, which gives 1. A
        // figure without a value also counts as crossed: a target that was never detected must not
        // pass a bound of 10 s.
        int status;
        const char* err; // what standard error names, "" for nothing
    } cases[] = {
        {{walkIn, "--limit", "clear_latency_s<=0.2", "--limit", "detect_latency_s<=0.1"}, 0, ""},
        {{walkIn, "--limit", "dropout_events<=0", "--limit", "false_presence_s<=0"}, 0, ""},
        {{walkIn, "--limit", "clear_latency_s<=0.15"}, 4, "clear_latency_s[0] = 0.2, limit clear_latency_s<=0.15"},
        {{walkIn, "--limit", "detect_latency_s>=0.2"}, 4, "detect_latency_s[0] = 0.1"},
        {{missed, "--limit", "detect_latency_s<=10"}, 4, "detect_latency_s[0] has no value"},
        {{walkIn, "--limit", "distance_error_cm.p95_abs<=5"}, 4, "distance_error_cm.p95_abs has no value"},
        {{walkIn, "--limit", "clear_latency<=1"}, 1, "is not a figure"},
        {{walkIn, "--limit", "clear_latency_s<1"}, 1, "expected FIGURE<=VALUE"},
        {{walkIn, "--limit", "clear_latency_s<=soon"}, 1, "is not a number"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // Added to the copy, so that c.args.back() in the messages below is still the limit under
        // test.
        args.insert(args.end(), {"--period-ms", "100"});
        const Result result = Tune(args);
        EXPECT_EQ(result.status, c.status) << c.args.back() << ": " << result.err;
        if (*c.err == '\0') {
            // A run within its limits writes nothing to standard error.
            EXPECT_EQ(result.err, "") << c.args.back();
        } else {
            EXPECT_NE(result.err.find(c.err), std::string::npos) << c.args.back() << ": " << result.err;
        }
        if (c.status == 4) {
            // A crossed limit changes the status but not the output, so the numbers behind it can
            // still be read.
            EXPECT_NE(result.out.find("clear latency"), std::string::npos) << "the figures are still printed";
        }
    }
}

std::string FileText(const std::string& path) {
    // Binary mode keeps each byte as it is, which the comparison with the PNG signature needs. A
    // file that cannot be opened gives an empty text, and the checks on its content then fail.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Tune, ChartAndPageAreWrittenWholeAndStandAlone) {
    TempDir dir;
    // The second recording has "<b>" where a distance belongs, for the refusal that comes first.
    // Its mark at 4 is met at frame 9, against frame 6 in the first recording.
    const std::vector<std::string> paths =
        WriteSweep(dir, {{"20260505_090000_000", 20, "0 0 1 1 1 1 0 0 0 0", "0,empty,\n2,present,\n4,empty,\n"},
                         {"20260505_091000_000", 60, "0 0 0 1 1 1 1 1 1 0", "0,empty,\n2,present,<b>\n4,empty,\n"}});
    // A mark that is no number is refused before anything is written.
    EXPECT_EQ(Tune({paths[0], paths[1], "--plot", dir / "refused.svg"}).status, 2);
    // No file may be left behind, not even an empty one, that could be taken for a chart.
    EXPECT_FALSE(std::filesystem::exists(dir / "refused.svg"));
    // Replaces the bad marks in place; the recordings and their facts stay as they are for the
    // runs below.
    review_test::WriteText(dir / "Drelo7Pem4TOOL_20260505_091000_000.marks.csv",
                           "frame,truth,distance_cm\n0,empty,\n2,present,\n4,empty,\n");

    const Result svg = Tune({paths[0], paths[1], "--by", "nOffTime", "--plot", dir / "sweep.svg"});
    ASSERT_EQ(svg.status, 0) << svg.err;
    const std::string svgText = FileText(dir / "sweep.svg");
    // The file begins with the svg element itself, with nothing before it.
    EXPECT_EQ(svgText.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u) << svgText.substr(0, 80);
    EXPECT_NE(svgText.find(">Figures against nOffTime</text>"), std::string::npos);
    EXPECT_NE(svgText.find(">60</text>"), std::string::npos) << "the values label the x axis";

    // The same two recordings without --by, and the file name's ending now asks for a PNG.
    const Result png = Tune({paths[0], paths[1], "--plot", dir / "recordings.png"});
    ASSERT_EQ(png.status, 0) << png.err;
    // Every PNG file begins with these eight bytes.
    EXPECT_EQ(FileText(dir / "recordings.png").substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // A folder that does not exist is not created; the failed write ends with 2, like unreadable
    // input.
    EXPECT_EQ(Tune({paths[0], "--plot", dir / "no-such-folder/x.png"}).status, 2);

    const Result page = Tune({paths[0], paths[1], "--by", "nOffTime", "--report", dir / "report.html"});
    ASSERT_EQ(page.status, 0) << page.err;
    const std::string html = FileText(dir / "report.html");
    // The events tables are numbered by recording from 1, so events-2 shows that the second
    // recording has its own.
    for (const char* part : {"<h2>Parameters that differ</h2>", "<table id=\"parameters\">", "<td>nOffTime</td>",
                             "<table id=\"sweep\">", "<table id=\"figures\">", "<svg xmlns=",
                             "<table id=\"events-2\">", "<td>clear</td>"}) {
        EXPECT_NE(html.find(part), std::string::npos) << part;
    }
    // Nothing outside the page: no script, no file or address it refers to.
    for (const char* outside : {"<script", "src=", "href=", "url(", "@import", "<link"}) {
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    }
}

} // namespace
