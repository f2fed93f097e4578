/*
 * Checks that converting text to numbers and formatting numbers to text give the same results in
 * the C locale and under a desktop locale with a decimal comma. The table test sends each text
 * through ParseAs, which converts into raw bytes and hands them to Read for comparison as a
 * double. The CommaLocale tests depend on process-wide state: the suite setup finds or builds a
 * suitable locale once, SetUp switches to it before each test and TearDown returns to "C". Those
 * switches go through SetLocale, which reads gLocalePath, so that path must be set before a locale
 * built here can be loaded.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "TempDir.h"
#include "common/DbgOutput.h"
#include "common/Strings.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Folder of a locale compiled for the tests, or empty to use the system's.
std::string gLocalePath;

// The C library leaks the search path it builds from LOCPATH on every locale change, so LOCPATH
// is set only while the process locale is switched, with the leak checker looking away.
const char* SetLocale(const char* name) {
    if (!gLocalePath.empty()) {
        setenv("LOCPATH", gLocalePath.c_str(), 1);
    }
#if defined(__SANITIZE_ADDRESS__)
    // Allocations made between this call and __lsan_enable are left out of the leak report; the
    // two calls must stay paired around setlocale.
    __lsan_disable();
#endif
    // A null result means the locale could not be loaded and the current one stays in force. It is
    // held in a variable so that the cleanup below also runs after a failure.
    const char* result = std::setlocale(LC_ALL, name);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    unsetenv("LOCPATH");
    return result;
}

// Copies the bytes instead of casting the pointer, since a byte buffer need not be aligned for T.
// A double holds integers exactly up to 2^53, so the limits of the 64-bit types are checked
// elsewhere with integer variables.
template <typename T> double Read(const unsigned char* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return double(value);
}

// Parses into a target filled with a marker and reads it back as the type. A failed conversion
// must leave every byte of the target as it was.
bool ParseAs(const char* text, int type, double& value) {
    // Eight bytes hold the widest type handled below; a narrower result fills just the front.
    unsigned char target[8];
    std::memset(target, 0xA5, sizeof(target));
    if (DigtalStringToValue(text, -1, target, type) != 1) {
        for (unsigned char byte : target) {
            EXPECT_EQ(byte, 0xA5) << "target changed by a failed conversion of \"" << text << "\"";
        }
        // The caller's value is not written on failure, so it must not be read unless the result
        // is true.
        return false;
    }
    switch (type) {
    case DigitalInt8:
        value = Read<std::int8_t>(target);
        break;
    case DigitalUInt8:
        value = Read<std::uint8_t>(target);
        break;
    case DigitalInt16:
        value = Read<std::int16_t>(target);
        break;
    case DigitalUInt16:
        value = Read<std::uint16_t>(target);
        break;
    case DigitalInt32:
        value = Read<std::int32_t>(target);
        break;
    case DigitalUInt32:
        value = Read<std::uint32_t>(target);
        break;
    case DigitalInt64:
        value = Read<std::int64_t>(target);
        break;
    case DigitalUInt64:
        value = Read<std::uint64_t>(target);
        break;
    case DigitalFloat:
        value = Read<float>(target);
        break;
    // Besides DigitalDouble, this would take an unknown type number that the conversion wrongly
    // accepted; the caller's check of the result then reports it.
    default:
        value = Read<double>(target);
        break;
    }
    return true;
}

// Puts the process under a desktop locale that writes "3,5" for three and a half, as a German
// desktop does; builds one with localedef when the machine has none installed.
class CommaLocale : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
            // A successful TrySet leaves the comma locale switched on, which is why this function
            // ends by going back to "C".
            if (TrySet(name)) {
                s_name = name;
                break;
            }
        }
        if (s_name.empty()) {
            // Compiling a locale takes seconds: done once for the suite.
            s_locales = std::make_unique<TempDir>();
            // With LOCPATH set, the C library looks for a subfolder named after the locale, so the
            // output folder bears the exact name later passed to TrySet, and gLocalePath is its
            // parent.
            const std::string target = *s_locales / "de_DE.UTF-8";
            const std::string command = "localedef -i de_DE -f UTF-8 '" + target + "' >/dev/null 2>&1";
            // localedef can return non-zero for mere warnings and still write the locale, so an
            // existing output folder counts too. TrySet then decides whether it is usable.
            if (std::system(command.c_str()) == 0 || std::filesystem::exists(target)) {
                gLocalePath = s_locales->Path().string();
                if (TrySet("de_DE.UTF-8")) {
                    s_name = "de_DE.UTF-8";
                }
            }
        }
        SetLocale("C");
    }
    static void TearDownTestSuite() {
        // Cleared before the folder is deleted, so that a later SetLocale does not point LOCPATH
        // at a path that is gone.
        gLocalePath.clear();
        s_locales.reset();
    }
    void SetUp() override {
        // A machine without a usable locale skips the test instead of failing it. The empty name
        // is tested first because setlocale takes "" as the environment's own locale.
        if (s_name.empty() || !TrySet(s_name.c_str())) {
            GTEST_SKIP() << "no comma-decimal locale installed and localedef could not make one";
        }
    }
    void TearDown() override { SetLocale("C"); }

private:
    static bool TrySet(const char* name) {
        if (SetLocale(name) == nullptr) {
            return false;
        }
        // Loading by name is not enough: the tests prove something only if the decimal point
        // really is a comma. A locale that fails this is undone below.
        if (std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
            return true;
        }
        SetLocale("C");
        return false;
    }
    // Static because gtest makes a new fixture object for each test. The folder must live as long
    // as the suite, since each SetUp may load the locale from it again.
    static inline std::string s_name;
    static inline std::unique_ptr<TempDir> s_locales;
};

void CollectLine(void* context, int, const char* text, int length) {
    // Takes exactly length characters and replaces the earlier content, so the string holds the
    // latest line alone.
    static_cast<std::string*>(context)->assign(text, std::size_t(length));
}

} // namespace

TEST(DigtalStringToValue, CasesByType) {
    struct Case {
        const char* text;
        int type;
        bool ok;
        double expected;
    };
    // Integer targets accept surrounding white space and a fraction, which is cut towards zero
    // (-3.9 gives -3), but refuse exponents. Floating targets accept exponents; 1e39 is beyond the
    // float maximum of about 3.4e38 and fails, while 1e-50 is too small for a float and succeeds
    // as 0. Type numbers 0 and 11 are refused.
    const Case cases[] = {
        {"42", DigitalInt32, true, 42},
        {"  \t-17\r\n", DigitalInt32, true, -17},
        {"+7", DigitalInt32, true, 7},
        {"256000", DigitalInt32, true, 256000},
        {"40.000000", DigitalInt32, true, 40},
        {"-3.9", DigitalInt32, true, -3},
        {".5", DigitalInt32, true, 0},
        {"2147483647", DigitalInt32, true, 2147483647.0},
        {"-2147483648", DigitalInt32, true, -2147483648.0},
        {"2147483648", DigitalInt32, false, 0},
        {"1e3", DigitalInt32, false, 0},
        {"12abc", DigitalInt32, false, 0},
        {"1 2", DigitalInt32, false, 0},
        {"0x10", DigitalInt32, false, 0},
        {"", DigitalInt32, false, 0},
        {"   ", DigitalInt32, false, 0},
        {"-", DigitalInt32, false, 0},
        {"255", DigitalUInt8, true, 255},
        {"256", DigitalUInt8, false, 0},
        {"-128", DigitalInt8, true, -128},
        {"-129", DigitalInt8, false, 0},
        {"65535", DigitalUInt16, true, 65535},
        {"-32768", DigitalInt16, true, -32768},
        {"-1", DigitalUInt32, false, 0},
        {"4294967295", DigitalUInt32, true, 4294967295.0},
        {"1.5", DigitalFloat, true, 1.5},
        {" 3.25 ", DigitalFloat, true, 3.25},
        {"-0.5", DigitalFloat, true, -0.5},
        {"+2", DigitalFloat, true, 2},
        {"1e3", DigitalFloat, true, 1000},
        {"2.5E-1", DigitalFloat, true, 0.25},
        {".5", DigitalFloat, true, 0.5},
        {"5.", DigitalFloat, true, 5},
        {"1e39", DigitalFloat, false, 0},
        {"inf", DigitalFloat, false, 0},
        {"-inf", DigitalFloat, false, 0},
        {"infinity", DigitalFloat, false, 0},
        {"nan", DigitalFloat, false, 0},
        {"-nan", DigitalFloat, false, 0},
        {"0x1A", DigitalFloat, false, 0},
        {"inf", DigitalDouble, false, 0},
        {"nan", DigitalDouble, false, 0},
        {"1e-50", DigitalFloat, true, 0},
        {"1,5", DigitalFloat, false, 0},
        {"abc", DigitalFloat, false, 0},
        {"1e308", DigitalDouble, true, 1e308},
        {"1e309", DigitalDouble, false, 0},
        {"42", 0, false, 0},
        {"42", 11, false, 0},
    };
    for (const Case& c : cases) {
        double got = 0;
        const bool ok = ParseAs(c.text, c.type, got);
        EXPECT_EQ(ok, c.ok) << "\"" << c.text << "\" type " << c.type;
        // The value is compared just when success was both expected and reported; expected is a
        // mere filler in the failing rows.
        if (ok && c.ok) {
            EXPECT_EQ(got, c.expected) << "\"" << c.text << "\" type " << c.type;
        }
    }
}

TEST(DigtalStringToValue, LengthAndNulls) {
    std::int32_t value = 0;
    // An explicit length ends the number before the terminator: 3 characters of "12345" give 123.
    // A length of -1 reads up to the terminator.
    EXPECT_EQ(DigtalStringToValue("12345", 3, &value, DigitalInt32), 1);
    EXPECT_EQ(value, 123);
    EXPECT_EQ(DigtalStringToValue("", 0, &value, DigitalInt32), 0);
    EXPECT_EQ(DigtalStringToValue(nullptr, -1, &value, DigitalInt32), 0);
    EXPECT_EQ(DigtalStringToValue("1", -1, nullptr, DigitalInt32), 0);
    std::uint64_t big = 0;
    EXPECT_EQ(DigtalStringToValue("18446744073709551615", -1, &big, DigitalUInt64), 1);
    EXPECT_EQ(big, std::numeric_limits<std::uint64_t>::max());
    // One above the largest 64-bit value must be refused, not wrapped round to 0.
    EXPECT_EQ(DigtalStringToValue("18446744073709551616", -1, &big, DigitalUInt64), 0);
}

// What the configuration file holds was written by "%lld" and "%f" in the C locale; the desktop's
// comma locale must change neither the writing nor the reading.
TEST_F(CommaLocale, RoundTripsIntegersAndFloats) {
    const long long integers[] = {0,
                                  1,
                                  -1,
                                  40,
                                  256000,
                                  2147483647LL,
                                  -2147483647LL - 1,
                                  std::numeric_limits<long long>::max(),
                                  std::numeric_limits<long long>::min()};
    for (long long value : integers) {
        CBaseStringA text;
        text.Format("%lld", value);
        std::int64_t back = 0;
        ASSERT_EQ(DigtalStringToValue(text.GetString(), text.GetLength(), &back, DigitalInt64), 1) << value;
        EXPECT_EQ(back, value);
        // Values outside the 32-bit range are left out, since that conversion would rightly fail.
        // The zero written by the wide conversion is no help here, so the narrow one is checked
        // separately.
        if (value >= INT32_MIN && value <= INT32_MAX) {
            std::int32_t narrow = 0;
            ASSERT_EQ(DigtalStringToValue(text.GetString(), -1, &narrow, DigitalInt32), 1) << value;
            EXPECT_EQ(narrow, value);
        }
    }
    // These values need at most three decimals, so the six that "%f" writes lose nothing and exact
    // equality can be demanded.
    const float floats[] = {0.0f,  -0.5f,  3.5f,       0.125f,
                            40.0f, 1.5e6f, -12345.75f, std::numeric_limits<float>::max()};
    for (float value : floats) {
        CBaseStringA text;
        text.Format("%f", double(value));
        EXPECT_EQ(std::strchr(text.GetString(), ','), nullptr) << text.GetString();
        float back = 0;
        ASSERT_EQ(DigtalStringToValue(text.GetString(), text.GetLength(), &back, DigitalFloat), 1)
            << text.GetString();
        EXPECT_EQ(back, value) << text.GetString();
    }
    const double doubles[] = {0.1, -2.718281828, 1e15, 1e300, -1e-7};
    for (double value : doubles) {
        CBaseStringA text;
        text.Format("%f", value);
        double back = 0;
        ASSERT_EQ(DigtalStringToValue(text.GetString(), -1, &back, DigitalDouble), 1) << text.GetString();
        // "%f" rounds to six decimals, an error of up to 5e-7: -1e-7 is written as -0.000000 and
        // still passes. For large values the allowance grows with the size, to 0.5 for 1e15,
        // because a fixed 5e-7 would be finer than a double's own steps there.
        EXPECT_NEAR(back, value, 5e-7 * std::max(1.0, std::fabs(value) * 1e-9)) << text.GetString();
    }
    float comma = 0;
    // The comma is refused even while the locale in force uses it.
    EXPECT_EQ(DigtalStringToValue("3,5", -1, &comma, DigitalFloat), 0);
}

TEST_F(CommaLocale, FormattingWritesPlainNumbers) {
    CBaseStringA narrow;
    narrow.Format("%.2f;%d", 3.5, 1000);
    EXPECT_STREQ(narrow.GetString(), "3.50;1000");
    CBaseStringW wide;
    wide.Format("%f", 40.0);
    EXPECT_STREQ(wide.GetString(), L"40.000000");
    wide.FormatW(L"%.1f", 0.5);
    EXPECT_STREQ(wide.GetString(), L"0.5");
    std::string line;
    // The comparison below expects the bare text, so no time may be put in front of the line.
    DbgOutputSetTimeType(0);
    ASSERT_EQ(DbgOutputAddCallback(&CollectLine, &line), 1);
    DbgOutputA(2, "Distance=%.1f\r\n", 12.5);
    // Removal takes the same function and context as the registration. It must come before line
    // goes out of scope, because the callback writes through that pointer.
    DbgOutputDelCallback(&CollectLine, &line);
    EXPECT_EQ(line, "Distance=12.5\r\n");
    // The desktop locale itself is untouched.
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
}
