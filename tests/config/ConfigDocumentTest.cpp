// The document wrappers: finding elements and attributes, setting values, the value texts and the
// UI language read from the document.
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

#include "config/UiLanguage.h"
#include "config/XMLParser.h"

namespace {

// The length is passed along with the pointer, so the empty text in the language table reaches
// Load as zero bytes.
void LoadText(XMLParser& document, const std::string& text) {
    document.Load(text.data(), text.size());
}

TEST(XMLParserNodes, FirstTopLevelElementIgnoringCase) {
    XMLParser document;
    LoadText(document,
             "<Root><AppConfig id=\"nested\"/></Root><appCONFIG id=\"first\"/><AppConfig id=\"second\"/>");
    // The AppConfig inside Root comes first in the text but is nested, so the search passes over
    // it. Of the two top-level matches the earlier one answers, hence "first" and not "second".
    EXPECT_EQ(document.GetNode("AppConfig").GetAttribute("id"), std::optional<std::string>("first"));
    // GetName returns the spelling found in the document, not the one asked for.
    EXPECT_EQ(document.GetNode("APPCONFIG").GetName(), "appCONFIG");
    EXPECT_TRUE(document.GetNode("Missing").IsEmpty());
    EXPECT_TRUE(document.GetNode("Root").GetAttribute("id") == std::nullopt);

    // Only ASCII letters fold: "É" and "é" are different names.
    LoadText(document, "<Caf\xC3\x89/>");
    EXPECT_TRUE(document.GetNode("Caf\xC3\xA9").IsEmpty());
    // The letters "af" match "AF", while the two bytes of "É" have to be identical.
    EXPECT_FALSE(document.GetNode("CAF\xC3\x89").IsEmpty());
}

TEST(XMLParserNodes, LoadReplacesAndAddNodeAppends) {
    XMLParser document;
    LoadText(document, "<A/>");
    LoadText(document, "<B/>");
    EXPECT_TRUE(document.GetNode("A").IsEmpty());
    document.AddNode("AppConfig");
    // Each top-level element is saved on its own line, and the added element goes after the one
    // already there.
    EXPECT_EQ(document.SaveToString(), "<?xml version=\"1.0\"?>\n<B />\n<AppConfig />\n");
}

TEST(XMLNodeAttributes, MissingEmptyAndCaseInsensitive) {
    XMLParser document;
    LoadText(document, "<AppConfig baudrate=\"9600\" BaudRate=\"1\" ReportTimeMS=\"\"/>");
    XMLNode node = document.GetNode("AppConfig");
    // Both baudrate and BaudRate match when case is ignored. The first in document order wins, so
    // the answer is 9600 and never 1.
    EXPECT_EQ(node.GetAttribute("BAUDRATE"), std::optional<std::string>("9600"));
    // An attribute that is present but empty gives an empty string, while a missing one gives
    // nullopt. Callers can tell the two apart.
    EXPECT_EQ(node.GetAttribute("ReportTimeMS"), std::optional<std::string>(""));
    EXPECT_EQ(node.GetAttribute("Language"), std::nullopt);
    // A default-constructed node stands for no element and answers as if the attribute were
    // missing.
    EXPECT_EQ(XMLNode().GetAttribute("BaudRate"), std::nullopt);
}

TEST(XMLNodeAttributes, SetKeepsPlaceAndSpellingOrAppendsAsSpelled) {
    XMLParser document;
    LoadText(document, "<AppConfig nofftime=\"1\" Other=\"x\"/>");
    XMLNode node = document.GetNode("AppConfig");
    EXPECT_TRUE(node.SetAttribute("nOffTime", std::int64_t(-5)));
    EXPECT_TRUE(node.SetAttribute("fKalman3", 0.85f));
    // The third spelling reaches the same attribute again, so 7 replaces the -5 set above. The
    // saved text keeps the first spelling, nofftime, in its first place.
    EXPECT_TRUE(node.SetAttribute("NOFFTIME", std::int64_t(7)));
    EXPECT_EQ(document.SaveToString(),
              "<?xml version=\"1.0\"?>\n<AppConfig\n\tnofftime=\"7\"\n\tOther=\"x\"\n"
              "\tfKalman3=\"0.850000\" />\n");

    XMLNode empty;
    // Setting a value on an empty node reports success but creates nothing: the node is still
    // empty afterwards.
    EXPECT_TRUE(empty.SetAttribute("nOffTime", std::int64_t(3)));
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(ConfigValueText, IntegersAndFloatsAsPrintfWritesThem) {
    EXPECT_EQ(FormatConfigInt(-5), "-5");
    EXPECT_EQ(FormatConfigInt(256000), "256000");
    // The smallest 64-bit value has no positive counterpart, so code that negates first and then
    // writes digits would overflow here.
    EXPECT_EQ(FormatConfigInt(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(FormatConfigFloat(40.0f), "40.000000");
    EXPECT_EQ(FormatConfigFloat(0.85f), "0.850000");
    EXPECT_EQ(FormatConfigFloat(0.15f), "0.150000");
    // The value rounds to zero at six decimals, yet the minus sign stays, as printf leaves it.
    EXPECT_EQ(FormatConfigFloat(-0.0000004f), "-0.000000");
    EXPECT_EQ(FormatConfigFloat(1e8f), "100000000.000000");
}

// A TAB inside a value is written as a reference too: a bare one would read back as a space.
TEST(ConfigTextEscaping, ControlCharactersQuotesAndAngles) {
    XMLParser document;
    // The references are read as the characters 1, 9 and 31 and written back with at least two
    // digits, so &#1; returns as &#01;.
    LoadText(document, "<A v=\"&#1;&#9;&#31;&lt;&gt;&amp;&quot;\">1 &lt; 2 &gt; 0</A>");
    EXPECT_EQ(
        document.SaveToString(),
        "<?xml version=\"1.0\"?>\n<A\n\tv=\"&#01;&#09;&#31;&lt;&gt;&amp;&quot;\">1 &lt; 2 &gt; 0</A>\n");
}

struct LanguageCase {
    // The document text itself, not a path.
    const char* file;
    std::uint16_t id;
    const wchar_t* text;
    int table;
};

class UiLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(UiLanguage, ChosenFromTheLanguageAttribute) {
    const LanguageCase& c = GetParam();
    XMLParser document;
    LoadText(document, c.file);
    const std::uint16_t id = ChooseUiLanguageId(document);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(FormatLanguageId(id), c.text);
    EXPECT_EQ(StringTableForLanguageId(id), c.table);
}

// The value is compared as a whole, so ENGLISH does not count as ENG, and unknown, empty or
// missing values fall back to 0x1004. An element other than AppConfig is not consulted. The table
// number is chosen separately from the id: 0x0409 is 1033, but 0x0404 is 1028 and still uses table
// 2052.
INSTANTIATE_TEST_SUITE_P(
    Values, UiLanguage,
    ::testing::Values(LanguageCase{"<AppConfig Language=\"ENG\"/>", 0x0409, L"0409", 1033},
                      LanguageCase{"<appconfig language=\"eng\"/>", 0x0409, L"0409", 1033},
                      LanguageCase{"<AppConfig Language=\"CHT\"/>", 0x0404, L"0404", 2052},
                      LanguageCase{"<AppConfig Language=\"cht\"/>", 0x0404, L"0404", 2052},
                      LanguageCase{"<AppConfig Language=\"CHS\"/>", 0x1004, L"1004", 2052},
                      LanguageCase{"<AppConfig Language=\"FRA\"/>", 0x1004, L"1004", 2052},
                      LanguageCase{"<AppConfig Language=\"\"/>", 0x1004, L"1004", 2052},
                      LanguageCase{"<AppConfig Language=\"ENGLISH\"/>", 0x1004, L"1004", 2052},
                      LanguageCase{"<AppConfig/>", 0x1004, L"1004", 2052},
                      LanguageCase{"<Other Language=\"ENG\"/>", 0x1004, L"1004", 2052},
                      LanguageCase{"", 0x1004, L"1004", 2052}));

TEST(UiLanguageId, FourLowerCaseHexDigits) {
    EXPECT_EQ(FormatLanguageId(0xABCD), L"abcd");
    // Short values are padded with zeros on the left to keep four digits.
    EXPECT_EQ(FormatLanguageId(0x0001), L"0001");
}

} // namespace
