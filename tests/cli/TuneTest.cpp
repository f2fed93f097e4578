// zelk-radar tune on recordings made from hand-written frames and marks: the figures worked out by
// hand, in JSON with the fixed keys, a recording without marks, marks that do not parse, and two
// recordings side by side with the parameter that differs named on top.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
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

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

Result Tune(std::vector<std::string> args) {
    args.insert(args.begin(), {"zelk-radar", "tune"});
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
        const std::size_t colon = word.find(':');
        const int state = std::stoi(word.substr(0, colon));
        reports.push_back({state, colon == std::string::npos ? (state == 0 ? 0 : 100) : std::stoi(word.substr(colon + 1))});
    }
    return reports;
}

// A recording and its marks in dir, named as the tool names them.
std::string WriteRecording(const TempDir& dir, const std::string& stamp, const std::string& frames,
                           const std::string& marks) {
    const std::string recording = dir / ("Drelo7Pem4TOOL_" + stamp + ".dat");
    review_test::WriteFile(recording, review_test::RecordingOf(Reports(frames)));
    if (!marks.empty()) {
        review_test::WriteText(dir / ("Drelo7Pem4TOOL_" + stamp + ".marks.csv"), "frame,truth,distance_cm\n" + marks);
    }
    return recording;
}

TEST(Tune, FiguresWorkedOutByHand) {
    // One report each 100 ms (--period-ms 100), no session log beside the recordings.
    const struct {
        const char* name;
        const char* frames;
        const char* marks;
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
    int n = 0;
    for (const auto& c : cases) {
        const std::string recording =
            WriteRecording(dir, "20260501_14030" + std::to_string(n++) + "_000", c.frames, c.marks);
        const Result result = Tune({recording, "--period-ms", "100", "--json"});
        ASSERT_EQ(result.status, 0) << c.name << ": " << result.err;
        const Json got = Json::parse(result.out);
        Json expected = Json::parse(c.json);
        expected["frames"] = Reports(c.frames).size();
        expected["period_s"] = 0.1;
        expected["parameters"] = nullptr;
        for (const auto& [key, value] : got.items()) {
            ASSERT_TRUE(expected.contains(key)) << c.name << ": unexpected key " << key;
            if (value.is_number_float()) {
                EXPECT_NEAR(value.get<double>(), expected[key].get<double>(), 1e-9) << c.name << ": " << key;
            } else if (key == "detect_latency_s" || key == "clear_latency_s") {
                ASSERT_EQ(value.size(), expected[key].size()) << c.name << ": " << key;
                for (std::size_t i = 0; i < value.size(); ++i) {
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
        EXPECT_EQ(got.size(), expected.size()) << c.name << ": " << result.out;
    }
}

TEST(Tune, RecordingWithoutMarksHasNoFiguresAndSaysWhy) {
    TempDir dir;
    const std::string recording = WriteRecording(dir, "20260501_140307_125", "0 1 1 0", "");
    const Result result = Tune({recording, "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Json got = Json::parse(result.out);
    EXPECT_EQ(got["frames"], 4);
    EXPECT_DOUBLE_EQ(got["period_s"].get<double>(), 0.05);
    for (const char* key : {"detect_latency_s", "clear_latency_s", "false_presence_events", "false_presence_s",
                            "dropout_events", "dropout_s", "distance_error_cm"}) {
        EXPECT_TRUE(got[key].is_null()) << key;
    }
    EXPECT_NE(result.err.find("no marks"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(".marks.csv"), std::string::npos) << result.err;
}

TEST(Tune, MarksThatDoNotParseAreRefusedWithTheirLine) {
    TempDir dir;
    const std::string recording =
        WriteRecording(dir, "20260501_140307_125", "0 1 1 0", "0,empty,\n2,present,\n3,gone,\n");
    const Result result = Tune({recording});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("Drelo7Pem4TOOL_20260501_140307_125.marks.csv: line 4"), std::string::npos)
        << result.err;

    // --marks names another file; one that does not exist is refused too.
    const Result missing = Tune({recording, "--marks", dir / "nowhere.csv"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("nowhere.csv"), std::string::npos) << missing.err;
    EXPECT_EQ(Tune({recording, "--period-ms", "0"}).status, 1);
}

// Marks that parse but are odd are taken as before and each kind of oddity is named on standard
// error with its first line: out of frame order, a frame marked twice, frames past the end (2^63).
TEST(Tune, OddMarksAreNamedWithTheirLines) {
    TempDir dir;
    const std::string recording = WriteRecording(dir, "20260501_140307_125", "0 0 1 1 1 1 0 0 0 0",
                                                 "0,empty,\n6,empty,\n2,present,\n2,present,\n"
                                                 "9223372036854775808,present,\n");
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
    EXPECT_NE(result.err.find("zelk-radar: " + marks +
                              ": line 6: frame 9223372036854775808 is past the "
                              "recording's end (its last frame is 9); such a mark marks nothing\n"),
              std::string::npos)
        << result.err;
    // The figures are those of the marks in frame order.
    const Json got = Json::parse(result.out);
    EXPECT_EQ(got["detect_latency_s"], Json::parse("[0.0]"));
    EXPECT_EQ(got["clear_latency_s"], Json::parse("[0.0]"));
}

// The facts beside a recording hold only what the tool writes: a wrong type is named and its
// parameters are not copied out; a report period of no use is named and not taken.
TEST(Tune, FactsOfWrongTypesAreNamedAndNeverCopiedOut) {
    TempDir dir;
    const std::string recording =
        WriteRecording(dir, "20260501_140307_125", "0 0 1 1", "0,empty,\n2,present,\n");
    const std::string facts = dir / "Drelo7Pem4TOOL_20260501_140307_125.json";
    review_test::WriteText(facts,
                           R"({"report_period_ms":100,"parameters":{"source":5,"time":null,"values":null}})");
    const Result wrong = Tune({recording, "--json"});
    ASSERT_EQ(wrong.status, 0) << wrong.err;
    EXPECT_TRUE(Json::parse(wrong.out)["parameters"].is_null()) << wrong.out;
    EXPECT_NE(
        wrong.err.find(
            "zelk-radar: " + facts +
            R"(: not a recording's facts ("parameters"."source" is 5, not "read", "written" or "unknown"); its parameters are not known)"),
        std::string::npos)
        << wrong.err;

    for (const char* period : {"1e308", "-50", "0", "9223372036854775808", "\"50\""}) {
        review_test::WriteText(facts, std::string(R"({"report_period_ms":)") + period +
                                          R"(,"parameters":{"source":"unknown","time":null,"values":null}})");
        const Result result = Tune({recording, "--json"});
        ASSERT_EQ(result.status, 0) << period << ": " << result.err;
        EXPECT_DOUBLE_EQ(Json::parse(result.out)["period_s"].get<double>(), 0.05) << period;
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
    facts.parameters = {ParamRecordSource::Written, 1777644000000, RadarParam{}};
    std::string error;
    ASSERT_TRUE(WriteRecordingFactsBeside(before, facts, error)) << error;
    facts.parameters.values->nOffTime = 60;
    ASSERT_TRUE(WriteRecordingFactsBeside(after, facts, error)) << error;

    const Result result = Tune({before, after});
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::string head;
    std::string differs;
    std::getline(lines, head);
    std::getline(lines, differs);
    EXPECT_EQ(head.rfind("parameters that differ", 0), 0u) << result.out;
    EXPECT_EQ(differs.rfind("nOffTime ", 0), 0u) << result.out;
    EXPECT_NE(differs.find("20"), std::string::npos) << result.out;
    EXPECT_NE(differs.find("60"), std::string::npos) << result.out;
    // Clear latencies at the report period from the facts: 0.2 s against 0.4 s.
    EXPECT_NE(result.out.find("clear latency (s)"), std::string::npos) << result.out;
    std::string row;
    while (std::getline(lines, row) && row.rfind("clear latency", 0) != 0) {
    }
    EXPECT_NE(row.find("0.200"), std::string::npos) << row;
    EXPECT_NE(row.find("0.400"), std::string::npos) << row;

    const Result json = Tune({before, after, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    std::istringstream objects(json.out);
    std::string first, second;
    std::getline(objects, first);
    std::getline(objects, second);
    EXPECT_EQ(Json::parse(first)["parameters"]["values"]["nOffTime"], 20);
    EXPECT_EQ(Json::parse(second)["parameters"]["values"]["nOffTime"], 60);
    EXPECT_EQ(Json::parse(second)["parameters"]["source"], "written");
}

} // namespace
