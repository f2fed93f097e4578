// appConfig.xml byte for byte: what start-up and SaveConfig write for files of every shape.
#include <bit>
#include <functional>
#include <optional>

#include "CommaLocale.h"
#include "ConfigTestSupport.h"

namespace {

using Check = std::function<void(std::int32_t& baudRate, RadarParam& param)>;

// A case runs from top to bottom: input placed, start-up, file compared, values checked and
// perhaps edited, save, file compared again. The null members switch steps off, so one test body
// serves files that are kept, rewritten or never saved.
struct GoldenCase {
    const char* name;
    const char* input;        // golden file placed as appConfig.xml; null: no file
    const char* afterStartUp; // expected file after start-up; null: the input, untouched
    Check checkAndEdit;       // sees the loaded values, may change them before the save
    const char* afterSave;    // expected file after SaveConfig; null: not saved
};

const RadarParam kDefaults{};

std::vector<GoldenCase> GoldenCases() {
    return {
        {"no_file", nullptr, "startup_no_file.out.xml",
         [](std::int32_t& baud, RadarParam& p) {
             // With no file the values still have to be the defaults, and start-up itself writes a
             // file. Its expected text is a different golden from the one after the save, so each
             // write is checked on its own.
             EXPECT_EQ(baud, 256000);
             EXPECT_EQ(p, kDefaults);
         },
         "defaults.out.xml"},
        {"only_appconfig_with_language", "defaults_chs.in.xml", nullptr,
         [](std::int32_t&, RadarParam& p) { EXPECT_EQ(p, kDefaults); }, "defaults_chs.out.xml"},
        {"lower_case_names", "lower_case.in.xml", nullptr,
         [](std::int32_t& baud, RadarParam& p) {
             EXPECT_EQ(baud, 115200);
             EXPECT_EQ(p.nOffTime, 30);
             // The references reach the very values handed to SaveConfig, so the save has to write
             // 9600 and 25 over the 115200 and 30 just loaded.
             baud = 9600;
             p.nOffTime = 25;
         },
         "lower_case.out.xml"},
        {"other_order_and_foreign_attributes", "other_order.in.xml", nullptr,
         [](std::int32_t& baud, RadarParam& p) {
             EXPECT_EQ(baud, 9600);
             EXPECT_EQ(p.ReportTimeMS, 100);
             // The f suffix matters: 0.7 as a double is not equal to the nearest float, so the
             // comparison would fail even for a correct read.
             EXPECT_EQ(p.fKalman3, 0.7f);
         },
         "other_order.out.xml"},
        {"two_appconfig_elements", "two_appconfig.in.xml", nullptr,
         [](std::int32_t& baud, RadarParam& p) {
             EXPECT_EQ(baud, 115200);
             EXPECT_EQ(p.nOffTime, 20);
         },
         "two_appconfig.out.xml"},
        {"comments_and_declaration_dropped", "comments_declaration.in.xml", nullptr, nullptr,
         "comments_declaration.out.xml"},
        {"minus_5_and_0_85_round_trip", "roundtrip.xml", nullptr,
         [](std::int32_t& baud, RadarParam& p) {
             EXPECT_EQ(baud, 115200);
             EXPECT_EQ(p.nDistanceCalibration, -5);
             // These are the bits of the float nearest to 0.85. Comparing bits shows that the
             // decimal text was read to exactly that float, not to a neighbour.
             EXPECT_EQ(std::bit_cast<std::uint32_t>(p.fKalman3), 0x3F59999Au);
             EXPECT_EQ(p.fMotionFarEndCoef, 6.5f);
         },
         "roundtrip.xml"},
        {"unparsable_file_without_appconfig", "broken.in.xml", "broken_startup.out.xml", nullptr, nullptr},
    };
}

class ConfigGolden : public ConfigFolderTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(ConfigGolden, StartUpAndSaveWriteExactlyTheGoldenFile) {
    const GoldenCase& c = GetParam();
    const std::string input = c.input ? Golden(c.input) : std::string();
    if (c.input) {
        WriteConfig(input);
    }
    StartUp();
    // Compared before any edit or save, so a rewrite made by start-up can't be hidden by the later
    // one.
    EXPECT_EQ(ReadConfig(), c.afterStartUp ? Golden(c.afterStartUp) : input);
    if (c.checkAndEdit) {
        c.checkAndEdit(baudRate, param);
    }
    if (c.afterSave) {
        EXPECT_TRUE(SaveConfig(document, baudRate, param));
        EXPECT_EQ(ReadConfig(), Golden(c.afterSave));
    }
}

// The case name becomes the end of the test's name. GoogleTest takes only letters, digits and
// underscores there and refuses duplicates, so a new case needs a unique name of that form.
INSTANTIATE_TEST_SUITE_P(Files, ConfigGolden, ::testing::ValuesIn(GoldenCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigFolderTest, StartUpWritesNothingWhenAppConfigExistsWithoutLanguage) {
    const std::string input = "<AppConfig BaudRate=\"1\"/>";
    WriteConfig(input);
    StartUp();
    EXPECT_EQ(ReadConfig(), input);
    // 1 can only have come from the file, since the default is 256000.
    EXPECT_EQ(baudRate, 1);
}

// The same settings stored as UTF-16 (either byte order, with a byte-order mark) read the same,
// and are written back as UTF-8.
TEST_F(ConfigFolderTest, Utf16FileIsReadAndRewrittenAsUtf8) {
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "UTF-16BE" : "UTF-16LE");
        const std::string utf8 = Golden("roundtrip.xml");
        std::string utf16 = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char c : utf8) {
            // Widening byte by byte is right only while the golden file is plain ASCII: '<'
            // becomes 00 3C in big-endian order and 3C 00 in little-endian. The braces matter too,
            // as parentheses would mean a count and a character, and a count of '\0' gives an
            // empty string.
            utf16 += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        }
        WriteConfig(utf16);
        XMLParser fresh;
        LoadAppConfigDocument(fresh);
        // Starts at 0, not at the default, so the comparison with the golden text also fails if
        // the baud rate was not read.
        std::int32_t baud = 0;
        RadarParam p;
        LoadConfig(fresh, baud, p);
        EXPECT_EQ(p.nDistanceCalibration, -5);
        EXPECT_TRUE(SaveConfig(fresh, baud, p));
        EXPECT_EQ(ReadConfig(), utf8);
    }
}

struct PeriodCase {
    const char* text; // null: no attribute
    std::int32_t expected;
};

class ReportPeriod : public ConfigFolderTest, public ::testing::WithParamInterface<PeriodCase> {};

// The cases sit on both sides of each limit: 0 and 15001 fall back to 50, while 1 and 15000 are
// taken as they are. A null text leaves the attribute out, which is a different input from an
// attribute that is present but empty.
TEST_P(ReportPeriod, OnlyAPeriodTheChartCanUseIsTaken) {
    const PeriodCase& c = GetParam();
    WriteConfig(c.text ? std::string("<AppConfig nOffTime=\"\" ReportTimeMS=\"") + c.text + "\"/>"
                       : std::string("<AppConfig/>"));
    StartUp();
    EXPECT_EQ(param.ReportTimeMS, c.expected);
    EXPECT_EQ(param.nOffTime, 20); // an empty value keeps the default
}

INSTANTIATE_TEST_SUITE_P(Values, ReportPeriod,
                         ::testing::Values(PeriodCase{nullptr, 50}, PeriodCase{"", 50}, PeriodCase{"0", 50},
                                           PeriodCase{"-3", 50}, PeriodCase{"15001", 50},
                                           PeriodCase{"abc", 50}, PeriodCase{"1", 1}, PeriodCase{"100", 100},
                                           PeriodCase{"15000", 15000}));

// A float setting must be a finite number the module can take: anything else keeps the default,
// and the value read stays finite through the next save.
TEST_F(ConfigFolderTest, NonFiniteFloatKeepsItsDefault) {
    // 1e39 is a fine double but overflows a float, whose largest value is about 3.4e38, so it
    // counts as not finite. 1e-50 underflows to 0, which is finite and therefore taken.
    const struct {
        const char* text;
        float expected;
    } cases[] = {{"nan", 0.5f},  {"-nan", 0.5f},   {"inf", 0.5f},   {"-inf", 0.5f}, {"infinity", 0.5f},
                 {"1e39", 0.5f}, {"0x1p-1", 0.5f}, {"0.25", 0.25f}, {"1e-50", 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteConfig(std::string("<AppConfig fKalman1=\"") + c.text + "\" fMotionFarEndCoef=\"" + c.text +
                    "\"/>");
        XMLParser fresh;
        LoadAppConfigDocument(fresh);
        RadarParam p;
        std::int32_t baud = kDefaultBaudRate;
        LoadConfig(fresh, baud, p);
        EXPECT_EQ(p.fKalman1, c.expected);
        // An expected 0.5 marks a refused text, and this field's own default is 6. That makes it
        // the check that counts for 0x1p-1, which is 0.5 in hexadecimal: fKalman1 would show 0.5
        // whether the text was taken or refused, but here taking it would give 0.5 instead of 6.
        EXPECT_EQ(p.fMotionFarEndCoef, c.expected == 0.5f ? 6.0f : c.expected);
    }
}

struct LongFloatCase {
    float value;
    const char* text;
};

class LongFloat : public ConfigFolderTest, public ::testing::WithParamInterface<LongFloatCase> {};

// Floats of this size are whole numbers, so six decimals lose nothing and the value must come back
// equal. The longest text here, for -3.4e38, has 47 characters: a sign, 39 digits, the point and
// six decimals. A shorter fixed buffer would cut it.
TEST_P(LongFloat, IsWrittenInFullAndReadsBackTheSame) {
    const LongFloatCase& c = GetParam();
    StartUp();
    param.fMotionNearEndCoef = c.value;
    ASSERT_TRUE(SaveConfig(document, baudRate, param));
    XMLParser reread;
    LoadAppConfigDocument(reread);
    EXPECT_EQ(reread.GetNode("AppConfig").GetAttribute("fMotionNearEndCoef"),
              std::optional<std::string>(c.text));
    RadarParam back;
    std::int32_t baud = 0;
    LoadConfig(reread, baud, back);
    EXPECT_EQ(back.fMotionNearEndCoef, c.value);
}

INSTANTIATE_TEST_SUITE_P(Values, LongFloat,
                         ::testing::Values(LongFloatCase{99999992.0f, "99999992.000000"},
                                           LongFloatCase{123456792.0f, "123456792.000000"},
                                           LongFloatCase{-12345678.0f, "-12345678.000000"},
                                           LongFloatCase{1e10f, "10000000000.000000"},
                                           LongFloatCase{-3.4e38f,
                                                         "-339999995214436424907732413799364296704.000000"}));

// On a German desktop "%f" would write "0,850000"; the file must not follow the desktop.
TEST_F(ConfigFolderTest, CommaDecimalDesktopLocaleChangesNothing) {
    CommaLocaleScope comma;
    // Without a comma locale in force the checks below would pass and prove nothing, so the test
    // stops here.
    ASSERT_TRUE(comma.Active()) << comma.Error();
    StartUp();
    EXPECT_EQ(param, kDefaults);
    EXPECT_TRUE(SaveConfig(document, baudRate, param));
    EXPECT_EQ(ReadConfig(), Golden("defaults.out.xml"));

    // Now the reading side: a parser that followed the locale would stop at the point and turn
    // 0.85 into 0 and 6.5 into 6.
    WriteConfig(Golden("roundtrip.xml"));
    XMLParser other;
    LoadAppConfigDocument(other);
    RadarParam p;
    std::int32_t baud = 0;
    LoadConfig(other, baud, p);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(p.fKalman3), 0x3F59999Au);
    EXPECT_EQ(p.fMotionFarEndCoef, 6.5f);
    EXPECT_TRUE(SaveConfig(other, baud, p));
    EXPECT_EQ(ReadConfig(), Golden("roundtrip.xml"));
}

} // namespace

// "ReadParamsAtStart" is an attribute of its own: a file that never had it is written byte for byte
// as before while it is off, gains it as the last line once it is on, and keeps it where it was.
TEST_F(ConfigFolderTest, ReadParamsAtStartKeepsTheFilesLayout) {
    const std::string plain = Golden("roundtrip.xml");
    // Inserts ahead of the last " />", so the new line follows every existing attribute and the
    // closing stays as it was.
    const auto withLast = [&](const std::string& value) {
        std::string text = plain;
        text.insert(text.rfind(" />"), "\n\tReadParamsAtStart=\"" + value + "\"");
        return text;
    };
    // Puts the line directly before Language, away from the end, so a save that moved the
    // attribute would no longer match.
    const auto withFirst = [&](const std::string& value) {
        std::string text = plain;
        text.insert(text.find("\tLanguage"), "\tReadParamsAtStart=\"" + value + "\"\n");
        return text;
    };
    struct Case {
        const char* name;
        std::string input;
        bool loaded; // the setting as start-up reads it
        bool stored; // the setting at the save
        std::string afterSave;
    };
    // An attribute that exists is set to 0 when turned off, not removed, and "yes" reads as off
    // and is replaced by 0 in its place. Only a file without the attribute stays without it.
    const Case cases[] = {
        {"absent and off", plain, false, false, plain},
        {"absent, turned on", plain, false, true, withLast("1")},
        {"on, kept", withFirst("1"), true, true, withFirst("1")},
        {"on, turned off", withFirst("1"), true, false, withFirst("0")},
        {"a word that is neither", withFirst("yes"), false, false, withFirst("0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfig(c.input);
        XMLParser fresh;
        LoadAppConfigDocument(fresh);
        EXPECT_EQ(LoadReadParamsAtStart(fresh), c.loaded);
        std::int32_t baud = 0;
        RadarParam p;
        LoadConfig(fresh, baud, p);
        // SaveConfig has no parameter for this setting, so it must be in the document before the
        // save. The loaded value is checked earlier, while the document still holds what the file
        // said.
        StoreReadParamsAtStart(fresh, c.stored);
        EXPECT_TRUE(SaveConfig(fresh, baud, p));
        EXPECT_EQ(ReadConfig(), c.afterSave);
    }
}
