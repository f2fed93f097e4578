// The parameter values of zelk-radar: KEY=VALUE arguments, parameter files in XML and JSON, and the
// three output forms, which must read back to the same values.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "CommaLocale.h"
#include "cli/CliError.h"
#include "cli/ParamValues.h"

namespace {

using zelk::cli::CliError;
using zelk::cli::ParamChanges;
using zelk::cli::ParamFormat;

// A record with every field away from its default, floats that need all their digits included.
RadarParam Unusual() {
    // Starts from the defaults of RadarParam, so a field added to the record later keeps its
    // default here until it gets a line of its own.
    RadarParam p;
    p.nMotionlessRangeMin = 12;
    p.nMotionlessRangeMax = 345;
    p.nMotionRangeMin = 6;
    p.nMotionRangeMax = 789;
    p.nOffTime = 40;
    p.nMotionIIR = 3;
    p.nMotionlessIIR = 9;
    p.fMotionNearEndCoef = 41.25f;
    p.fMotionFarEndCoef = 6.5f;
    p.fMotionlessNearEndCoef = 0.1f;
    p.fMotionlessFarEndCoef = 9.75f;
    p.nMotionWindowRange = 7;
    p.nMotionlessWindowRange = 11;
    p.fKalman1 = 0.85f;
    p.fKalman2 = 0.15f;
    // As a float this is 0.33333334 in its shortest exact text. Six decimals give 0.333333, which
    // reads back as a different float, so this field tells an exact form from a rounded one.
    p.fKalman3 = 1.0f / 3.0f;
    p.fKalman4 = 0.2f;
    // The one negative value in the record, so that the sign is carried through each form too.
    p.nDistanceCalibration = -5;
    return p;
}

// One KEY=VALUE argument and its outcome. The name becomes part of the test's name, so it must be
// unique and hold only letters, digits and underscores; field and expected count only when
// accepted is true.
struct AssignmentCase {
    const char* name;
    const char* argument;
    bool accepted;
    const char* field; // parameter it sets
    // A double holds every 32-bit integer and every float exactly, so one column serves both kinds
    // of field and the cast back loses nothing.
    double expected;   // the value the record then holds
};

class Assignment : public ::testing::TestWithParam<AssignmentCase> {};

TEST_P(Assignment, FollowsTheParameterWindowsNumberRules) {
    const AssignmentCase& c = GetParam();
    ParamChanges changes;
    // Refused cases end in this branch, because their empty field name could not be looked up
    // below.
    if (!c.accepted) {
        try {
            zelk::cli::ParseAssignment(c.argument, changes);
            // FAIL returns from the test body at once, so an accepted argument is reported here
            // and the check on changes is not reached.
            FAIL() << c.argument << " was accepted";
        } catch (const CliError& e) {
            EXPECT_EQ(e.Code(), zelk::cli::kExitUsage);
            // The message has to quote the whole argument, for example "nOffTime=12abc", so that a
            // user with several arguments sees which one was wrong.
            EXPECT_NE(std::string(e.what()).find(c.argument), std::string::npos) << e.what();
        }
        // A refused argument must leave no trace: nothing may be marked as given before the value
        // has proved good.
        EXPECT_TRUE(changes.IsEmpty());
        return;
    }
    zelk::cli::ParseAssignment(c.argument, changes);
    const int index = zelk::cli::FindParamKey(c.field);
    // A negative index means an unknown name. The test must stop here, since the cast to
    // std::size_t below would turn it into a huge subscript.
    ASSERT_GE(index, 0);
    // The key table and the given flags share one index, so the position found by name serves
    // both.
    const ParamKey& key = ParamKeysInRecordOrder()[std::size_t(index)];
    EXPECT_TRUE(changes.given[std::size_t(index)]);
    RadarParam record;
    // The value is read back through ApplyTo on a default record, which checks the stored value
    // and its copying into the record together.
    changes.ApplyTo(record);
    if (key.IsFloat()) {
        // The member access binds tighter than .*, so key.floatField is read first and then
        // applied to record. Exact comparison is right: 0.85 as text must give the very float that
        // 0.85f is.
        EXPECT_EQ(record.*key.floatField, float(c.expected));
    } else {
        EXPECT_EQ(record.*key.intField, std::int32_t(c.expected));
    }
}

// Integer fields accept the number syntax of floats: -3.7 becomes -3, not -4, and 1e12 is held to
// 2147483647. An infinity is refused rather than held, and 1e39 is refused because the largest
// float is about 3.4e38.
INSTANTIATE_TEST_SUITE_P(
    Cases, Assignment,
    ::testing::Values(
        AssignmentCase{"integer", "nOffTime=40", true, "nOffTime", 40},
        AssignmentCase{"name_in_any_letter_case", "NOFFTIME=41", true, "nOffTime", 41},
        AssignmentCase{"fraction_truncates_toward_zero", "nDistanceCalibration=-3.7", true,
                       "nDistanceCalibration", -3},
        AssignmentCase{"exponent_in_an_integer_field", "nMotionRangeMax=1e2", true, "nMotionRangeMax", 100},
        AssignmentCase{"huge_integer_held_to_32_bits", "nOffTime=1e12", true, "nOffTime", 2147483647},
        AssignmentCase{"float_nearest", "fKalman3=0.85", true, "fKalman3", double(0.85f)},
        AssignmentCase{"spaces_around_the_number", "fKalman1= 0.25 ", true, "fKalman1", 0.25},
        AssignmentCase{"no_equals_sign", "nOffTime", false, "", 0},
        AssignmentCase{"no_name", "=5", false, "", 0},
        AssignmentCase{"unknown_name", "nOffTimes=5", false, "", 0},
        AssignmentCase{"report_period_is_not_a_module_parameter", "ReportTimeMS=50", false, "", 0},
        AssignmentCase{"empty_value", "nOffTime=", false, "", 0},
        AssignmentCase{"trailing_text", "nOffTime=12abc", false, "", 0},
        AssignmentCase{"decimal_comma", "fKalman1=0,5", false, "", 0},
        AssignmentCase{"infinity", "fKalman1=inf", false, "", 0},
        AssignmentCase{"not_a_number", "fKalman1=nan", false, "", 0},
        AssignmentCase{"beyond_the_float_range", "fKalman1=1e39", false, "", 0},
        AssignmentCase{"infinite_integer", "nOffTime=-inf", false, "", 0},
        AssignmentCase{"hexadecimal_is_no_number", "nOffTime=0x1A", false, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParamFormats, EveryFormReadsBackToTheSameValues) {
    const RadarParam original = Unusual();
    for (const ParamFormat format : {ParamFormat::Json, ParamFormat::Xml}) {
        const std::string text = zelk::cli::FormatParams(original, format);
        // The second argument is the name that error messages begin with; no file of that name is
        // opened.
        const ParamChanges changes = zelk::cli::ParseParamText(text, "file");
        // Checked before the values are compared, because a key lost on the way would leave a
        // default in back and show up as a wrong number instead of a missing one.
        ASSERT_TRUE(changes.IsComplete()) << text;
        RadarParam back;
        changes.ApplyTo(back);
        // "%f" keeps six decimals: the XML form is as exact as appConfig.xml, JSON is exact.
        if (format == ParamFormat::Json) {
            EXPECT_EQ(back, original) << text;
        } else {
            // One third is written as 0.333333, and that text gives 0.333333f, not the original
            // float. 0.85 is written as 0.850000 and comes back unchanged.
            EXPECT_EQ(back.fKalman3, 0.333333f) << text;
            EXPECT_EQ(back.fKalman1, original.fKalman1) << text;
        }
    }
    // The text form is a list of arguments for "params set".
    const std::string text = zelk::cli::FormatParams(original, ParamFormat::Text);
    // One ParamChanges collects the values of all lines; it is complete only if the text form
    // leaves out no parameter.
    ParamChanges changes;
    std::size_t start = 0;
    while (start < text.size()) {
        // The loop relies on a line feed after each line, the last one included; end + 1 then
        // reaches text.size() and ends it.
        const std::size_t end = text.find('\n', start);
        zelk::cli::ParseAssignment(text.substr(start, end - start), changes);
        start = end + 1;
    }
    ASSERT_TRUE(changes.IsComplete());
    RadarParam back;
    changes.ApplyTo(back);
    EXPECT_EQ(back.nDistanceCalibration, -5);
    // Six decimals are enough for 0.85f to come back as the same float.
    EXPECT_EQ(back.fKalman1, 0.85f);
}

TEST(ParamFormats, JsonAndXmlUseTheConfigurationNamesInTheFilesOrder) {
    const RadarParam p = Unusual();
    // The whole text is compared, so a changed name, order or number format fails here. The four
    // coefficients stand between nOffTime and nMotionIIR, floats use their shortest exact digits,
    // and a line feed ends the object.
    EXPECT_EQ(
        zelk::cli::FormatParams(p, ParamFormat::Json),
        "{\"nMotionlessRangeMin\":12,\"nMotionlessRangeMax\":345,\"nMotionRangeMin\":6,"
        "\"nMotionRangeMax\":789,\"nOffTime\":40,\"fMotionNearEndCoef\":41.25,\"fMotionFarEndCoef\":6.5,"
        "\"fMotionlessNearEndCoef\":0.1,\"fMotionlessFarEndCoef\":9.75,\"nMotionIIR\":3,"
        "\"nMotionlessIIR\":9,\"nMotionWindowRange\":7,\"nMotionlessWindowRange\":11,\"fKalman1\":0.85,"
        "\"fKalman2\":0.15,\"fKalman3\":0.33333334,\"fKalman4\":0.2,\"nDistanceCalibration\":-5}\n");
    const std::string xml = zelk::cli::FormatParams(p, ParamFormat::Xml);
    // rfind with position 0 can match only at the very start, so a result of 0 means that the text
    // begins with these words.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\"?>\n<AppConfig\n\tnMotionlessRangeMin=\"12\"\n", 0), 0u) << xml;
    EXPECT_NE(xml.find("\n\tfKalman1=\"0.850000\"\n"), std::string::npos) << xml;
    // The last parameter also closes the element, on its own line.
    EXPECT_NE(xml.find("\n\tnDistanceCalibration=\"-5\" />\n"), std::string::npos) << xml;
    // Pins the place where the coefficients end and the integer filters begin, with the two
    // attributes on neighbouring lines.
    EXPECT_NE(xml.find("fMotionlessFarEndCoef=\"9.750000\"\n\tnMotionIIR=\"3\""), std::string::npos) << xml;
}

TEST(ParamFormats, NumbersIgnoreACommaLocale) {
    // The comma locale holds while this object lives, so it must stay in scope until the last
    // check.
    CommaLocaleScope comma;
    // A machine without such a locale cannot run this test; it is skipped with the reason instead
    // of passing without having checked anything.
    if (!comma.Active()) {
        GTEST_SKIP() << comma.Error();
    }
    const RadarParam p = Unusual();
    // A formatter that follows the locale would write 0,850000 here.
    EXPECT_NE(zelk::cli::FormatParams(p, ParamFormat::Text).find("fKalman1=0.850000\n"), std::string::npos);
    EXPECT_NE(zelk::cli::FormatParams(p, ParamFormat::Json).find("\"fKalman1\":0.85,"), std::string::npos);
    ParamChanges changes;
    // Reading is checked as well: a reader that follows the locale would stop at the point and
    // take 0.
    zelk::cli::ParseAssignment("fKalman2=0.5", changes);
    EXPECT_EQ(changes.values.fKalman2, 0.5f);
}

TEST(ParamFiles, AnAppConfigFileGivesItsParametersAndIgnoresTheRest) {
    // The element name and noffTime differ in letter case from the names the tool writes and must
    // still be found. Language, BaudRate and ReportTimeMS are passed over, whereas an unknown name
    // in a JSON file is refused.
    const std::string text = "<?xml version=\"1.0\"?>\n<appconfig Language=\"ENG\" BaudRate=\"115200\"\n"
                             " noffTime=\"33\" fKalman2=\"0.750000\" ReportTimeMS=\"20\" />\n";
    const ParamChanges changes = zelk::cli::ParseParamText(text, "appConfig.xml");
    EXPECT_FALSE(changes.IsComplete());
    RadarParam record;
    changes.ApplyTo(record);
    RadarParam expected;
    expected.nOffTime = 33;
    expected.fKalman2 = 0.75f;
    // Comparing whole records also proves that the parameters the file does not give keep their
    // previous values.
    EXPECT_EQ(record, expected);
}

// A text that must be refused as a parameter file. As above, the name ends up in the test's name.
struct MalformedCase {
    const char* name;
    const char* text;
    const char* reason; // words the message must contain
};

class MalformedFile : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedFile, IsRefusedNamingTheFileAndWhy) {
    const MalformedCase& c = GetParam();
    try {
        zelk::cli::ParseParamText(c.text, "batch.xml");
        FAIL() << "accepted";
    } catch (const CliError& e) {
        // A bad file has another exit code than a bad argument, which gives kExitUsage.
        EXPECT_EQ(e.Code(), zelk::cli::kExitDevice);
        const std::string message = e.what();
        EXPECT_EQ(message.rfind("batch.xml: malformed file", 0), 0u) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
}

// Files are stricter than arguments: 4294967296 is 2 to the power of 32 and is refused, where an
// argument is held to the largest integer. Messages that quote the beginning of a file show
// unprintable bytes as question marks, so the line feed after nOffTime=3 appears as "nOffTime=3?".
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedFile,
    ::testing::Values(
        MalformedCase{"empty", "", "XML"}, MalformedCase{"cut_off_xml", "<AppConfig nOffTime=\"3\"", "XML"},
        MalformedCase{"no_app_config", "<Other nOffTime=\"3\" />", "AppConfig"},
        MalformedCase{"no_parameter", "<AppConfig BaudRate=\"9600\" />", "no detection parameter"},
        MalformedCase{"text_in_an_integer", "<AppConfig nOffTime=\"ten\" />", "nOffTime"},
        MalformedCase{"integer_beyond_32_bits", "<AppConfig nOffTime=\"4294967296\" />", "nOffTime"},
        MalformedCase{"infinite_float", "<AppConfig fKalman1=\"inf\" />", "fKalman1"},
        MalformedCase{"json_not_an_object", "{\"nOffTime\": }", "JSON"},
        MalformedCase{"json_unknown_name", "{\"nOffTime\":3,\"colour\":1}", "colour"},
        MalformedCase{"json_text_value", "{\"nOffTime\":\"3\"}", "nOffTime"},
        MalformedCase{"json_float_too_large", "{\"fKalman1\":1e300}", "fKalman1"},
        // Told apart by their content and named as what they are.
        MalformedCase{"empty_is_neither", "", "neither XML nor JSON: it is empty"},
        MalformedCase{"blanks_are_neither", " \r\n\t", "neither XML nor JSON: it holds only blanks"},
        MalformedCase{"binary_is_neither", "\x89PNG\r\n\x1a\n", "neither XML nor JSON: it begins \"?PNG??"},
        MalformedCase{"ini_is_neither", "nOffTime=3\n", "neither XML nor JSON: it begins \"nOffTime=3?\""},
        MalformedCase{"json_array", "[{\"nOffTime\":3}]",
                      "JSON, but an array, not an object of parameter names"},
        MalformedCase{"json_number", "42", "JSON, but a number, not an object"},
        MalformedCase{"json_text", "\"nOffTime=3\"", "JSON, but a text, not an object"},
        MalformedCase{"json_cut_off", "{\"nOffTime\": 3", "JSON, but not well-formed: parse error"},
        MalformedCase{"json_after_a_bom_cut_off", "\xEF\xBB\xBF{\"nOffTime\":", "JSON, but not well-formed"},
        MalformedCase{"xml_cut_off", "<AppConfig nOffTime=\"3\"", "XML, but not a usable document: "},
        MalformedCase{
            "xml_too_deep",
            "<AppConfig nOffTime=\"3\"><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a>"
            "<a><a><a><a><a><a><a><a><a><a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a>"
            "</a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></AppConfig>",
            "XML, but not a usable document: elements nested more than 32 levels deep"}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever the file's name, its content says what it is: JSON behind a byte-order mark or blanks,
// and XML in UTF-16, are read as what they are.
TEST(ParamFiles, AFileIsReadAsWhatItsContentIs) {
    // The name says XML, but the first character after the mark and the blanks is a brace, so the
    // text is read as JSON.
    const zelk::cli::ParamChanges json =
        zelk::cli::ParseParamText("\xEF\xBB\xBF \n{\"nOffTime\":7}", "params.xml");
    EXPECT_TRUE(json.given[std::size_t(zelk::cli::FindParamKey("nOffTime"))]);
    EXPECT_EQ(json.values.nOffTime, 7);
    std::string utf16 = "\xFF\xFE"; // UTF-16 little-endian with its byte-order mark
    // In little-endian UTF-16 an ASCII character is its own byte followed by a zero byte, so "<"
    // becomes 3C 00.
    for (const char c : std::string("<AppConfig nOffTime=\"9\"/>")) {
        utf16 += c;
        utf16 += '\0';
    }
    const zelk::cli::ParamChanges xml = zelk::cli::ParseParamText(utf16, "params.json");
    EXPECT_EQ(xml.values.nOffTime, 9);
    // The length is given explicitly because a literal made of zero bytes would end at the first
    // one.
    EXPECT_EQ(zelk::cli::KindOfParamText(std::string(8, '\0')), zelk::cli::ParamFileKind::Neither);
    EXPECT_EQ(zelk::cli::KindOfParamText("  <AppConfig/>"), zelk::cli::ParamFileKind::Xml);
    // Leading blanks do not count, and a bare JSON value is still of the JSON kind; that it is no
    // object of parameters is a separate refusal.
    EXPECT_EQ(zelk::cli::KindOfParamText("\ttrue"), zelk::cli::ParamFileKind::Json);
}

TEST(ParamFiles, AMissingFileNamesTheFileAndTheReason) {
    try {
        zelk::cli::LoadParamFile("/nonexistent/batch.xml");
        FAIL() << "accepted";
    } catch (const CliError& e) {
        EXPECT_EQ(e.Code(), zelk::cli::kExitDevice);
        // The whole message is compared, the system's own reason for the failed open included.
        EXPECT_STREQ(e.what(), "/nonexistent/batch.xml: cannot be read (No such file or directory)");
    }
}

} // namespace
