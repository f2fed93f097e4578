// The facts beside a recording: every field in its place, nulls for what the session did not
// know, the parameter values as the configuration writes them, and reading them back for
// comparing recordings.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "TempDir.h"
#include "tuning/RecordingFacts.h"

namespace {

// A file that cannot be opened yields an empty string, so a non-empty result also proves that the
// file exists.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only nOffTime and fKalman3 are changed; the other parameters keep the defaults of RadarParam,
// and the read-back test relies on that for its first value.
RecordingFacts WrittenFacts() {
    RecordingFacts facts;
    facts.toolVersion = "1.0.0";
    facts.portLabel = "COM3";
    facts.portPath = "/dev/ttyUSB0";
    facts.usb = SerialPortIdentity{"1a86", "7523", "A1B2"};
    facts.baudRate = 256000;
    facts.reportPeriodMs = 50;
    facts.firmwareVersion = "V1.0.3";
    RadarParam param;
    param.nOffTime = 60;
    // 0.85 has no exact binary form: widened to double, this float prints as 0.8500000238418579,
    // so a plain conversion would show in the JSON text.
    param.fKalman3 = 0.85f;
    facts.parameters = {ParamRecordSource::Written, 1777644187125, param};
    return facts;
}

TEST(RecordingFacts, EveryFieldInItsPlace) {
    const nlohmann::json doc = nlohmann::json::parse(FormatRecordingFacts(WrittenFacts()));
    EXPECT_EQ(doc["tool_version"], "1.0.0");
    EXPECT_EQ(doc["port"]["label"], "COM3");
    EXPECT_EQ(doc["port"]["path"], "/dev/ttyUSB0");
    EXPECT_EQ(doc["usb"]["vendor_id"], "1a86");
    EXPECT_EQ(doc["usb"]["product_id"], "7523");
    EXPECT_EQ(doc["usb"]["serial"], "A1B2");
    EXPECT_EQ(doc["baud_rate"], 256000);
    EXPECT_EQ(doc["report_period_ms"], 50);
    EXPECT_EQ(doc["firmware_version"], "V1.0.3");
    EXPECT_EQ(doc["parameters"]["source"], "written");
    // This has to stop the test on failure, because get<std::string>() throws on a null. Only the
    // milliseconds are compared below, since the rest of the text depends on the machine's time
    // zone.
    ASSERT_TRUE(doc["parameters"]["time"].is_string());
    // Local time with its offset, to the millisecond.
    EXPECT_NE(doc["parameters"]["time"].get<std::string>().find(".125"), std::string::npos);
    EXPECT_EQ(doc["parameters"]["values"]["nOffTime"], 60);
    // The count catches a value added or lost, which looking up single names would not.
    EXPECT_EQ(doc["parameters"]["values"].size(), 18u);
    // The float as it was typed, not its binary expansion.
    EXPECT_EQ(doc["parameters"]["values"]["fKalman3"].dump(), "0.85");
}

TEST(RecordingFacts, WhatTheSessionDidNotKnowIsNull) {
    RecordingFacts facts;
    facts.portLabel = "COM1";
    facts.portPath = "/tmp/zelk-virtual-ports/zelk-radar-1";
    const nlohmann::json doc = nlohmann::json::parse(FormatRecordingFacts(facts));
    // The key must be present with a null value: doc is const, so operator[] cannot insert a
    // missing key, and looking one up breaks the library's precondition.
    EXPECT_TRUE(doc["usb"].is_null());
    EXPECT_TRUE(doc["firmware_version"].is_null());
    EXPECT_EQ(doc["parameters"]["source"], "unknown");
    EXPECT_TRUE(doc["parameters"]["time"].is_null());
    EXPECT_TRUE(doc["parameters"]["values"].is_null());
}

TEST(RecordingFacts, WrittenBesideTheRecordingAndReadBack) {
    TempDir dir;
    const std::string recording = dir / "Drelo7Pem4TOOL_20260501_140307_125.dat";
    // Asked before anything is written, so that an absent file is told apart from the unreadable
    // one further down.
    EXPECT_EQ(ReadRecordingFactsBeside(recording).status, RecordingFactsRead::Status::Missing);
    std::string error;
    ASSERT_TRUE(WriteRecordingFactsBeside(recording, WrittenFacts(), error)) << error;
    EXPECT_FALSE(ReadAll(dir / "Drelo7Pem4TOOL_20260501_140307_125.json").empty());

    const RecordingFactsRead read = ReadRecordingFactsBeside(recording);
    ASSERT_EQ(read.status, RecordingFactsRead::Status::Read) << read.error;
    EXPECT_EQ(nlohmann::json::parse(read.parametersJson)["source"], "written");
    // Checked fatally because front() on an empty vector is undefined. The values come back as
    // name and text pairs in a fixed order, starting with a field that WrittenFacts leaves at its
    // default of 30.
    ASSERT_EQ(read.values.size(), 18u);
    EXPECT_EQ(read.values.front(), (std::pair<std::string, std::string>{"nMotionlessRangeMin", "30"}));
    EXPECT_NE(std::find(read.values.begin(), read.values.end(), std::pair<std::string, std::string>{"nOffTime", "60"}),
              read.values.end());

    // The temporary stream truncates the good file and closes at the end of the statement, so the
    // cut-off JSON is on disk before the next read.
    std::ofstream(dir / "Drelo7Pem4TOOL_20260501_140307_125.json") << "{\"tool_version\":";
    EXPECT_EQ(ReadRecordingFactsBeside(recording).status, RecordingFactsRead::Status::Malformed);

    // The folder does not exist, so the write must fail, and the message must name the .json file
    // it tried to make rather than the .dat path passed in.
    EXPECT_FALSE(WriteRecordingFactsBeside(dir / "no-such-folder/x.dat", WrittenFacts(), error));
    EXPECT_NE(error.find("no-such-folder/x.json"), std::string::npos) << error;
}

} // namespace
