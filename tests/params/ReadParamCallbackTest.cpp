// The module's read-all answer and the six parameter groups, as byte blocks.
#include <algorithm>
#include <bit>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "params/ParamProtocol.h"

namespace {

// Low byte first: 0x1234 is stored as 0x34, 0x12. The vector must already reach past at + 1,
// because indexing does not grow it.
void PutU16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}

// The same order over four bytes, so 0x3F59999A is stored as 9A 99 59 3F. Floats go through here
// as their bit patterns, which keeps them exact.
void PutU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = std::uint8_t(v >> (8 * i));
    }
}

// 50 parameter bytes in the module's layout, with values that show byte order, zero-extension and
// unaligned floats.
std::vector<std::uint8_t> ParamBlock() {
    // The writes below fill all 50 bytes without a gap: five 16-bit values up to byte 9, four
    // floats up to 25, four single bytes up to 29, four floats up to 45, and the 32-bit
    // calibration in 46 to 49.
    std::vector<std::uint8_t> b(50, 0);
    PutU16(b, 0, 800);    // nMotionRangeMax
    PutU16(b, 2, 0xFFFF); // nMotionRangeMin: 65535, never -1
    PutU16(b, 4, 0x0102); // nMotionlessRangeMax
    PutU16(b, 6, 31);     // nMotionlessRangeMin
    PutU16(b, 8, 40);     // nOffTime
    PutU32(b, 10, std::bit_cast<std::uint32_t>(41.5f));
    PutU32(b, 14, std::bit_cast<std::uint32_t>(7.25f));
    PutU32(b, 18, std::bit_cast<std::uint32_t>(-2.0f));
    PutU32(b, 22, std::bit_cast<std::uint32_t>(9.5f));
    b[26] = 0xFF; // nMotionIIR: 255
    b[27] = 3;
    b[28] = 6;
    b[29] = 12;
    PutU32(b, 30, 0x3F000000u); // 0.5
    PutU32(b, 34, 0x3E800000u); // 0.25
    PutU32(b, 38, 0x3F59999Au); // 0.85
    PutU32(b, 42, 0x3E19999Au); // 0.15
    PutU32(b, 46, 0xFFFFFFFEu); // calibration -2
    return b;
}

// The record that ParamBlock must decode to, written out by hand so that it does not lean on the
// decoder; a change to one needs the same change to the other. The block has no report period, so
// the caller passes the one the record should hold.
RadarParam DecodedParamBlock(std::int32_t reportTimeMs) {
    RadarParam p;
    p.nMotionRangeMax = 800;
    p.nMotionRangeMin = 65535;
    p.nMotionlessRangeMax = 0x0102;
    p.nMotionlessRangeMin = 31;
    p.nOffTime = 40;
    p.fMotionNearEndCoef = 41.5f;
    p.fMotionFarEndCoef = 7.25f;
    p.fMotionlessNearEndCoef = -2.0f;
    p.fMotionlessFarEndCoef = 9.5f;
    p.nMotionIIR = 255;
    p.nMotionlessIIR = 3;
    p.nMotionWindowRange = 6;
    p.nMotionlessWindowRange = 12;
    p.fKalman1 = 0.5f;
    p.fKalman2 = 0.25f;
    p.fKalman3 = std::bit_cast<float>(0x3F59999Au);
    p.fKalman4 = std::bit_cast<float>(0x3E19999Au);
    p.nDistanceCalibration = -2;
    p.ReportTimeMS = reportTimeMs;
    return p;
}

// Puts the 16-bit status ahead of the parameters, which then start at byte 2 and make the answer
// 52 bytes long.
std::vector<std::uint8_t> WithStatus(std::uint16_t status) {
    std::vector<std::uint8_t> b(2);
    PutU16(b, 0, status);
    const auto block = ParamBlock();
    b.insert(b.end(), block.begin(), block.end());
    return b;
}

// One answer and its outcome. nullData passes a null pointer but keeps the length of bytes, so a
// null block can be tried with an otherwise correct size.
struct AnswerCase {
    const char* name;
    int hasStatus;
    std::vector<std::uint8_t> bytes;
    bool nullData;
    std::uint16_t expectedResult;
    bool recordTaken;
};

std::vector<AnswerCase> AnswerCases() {
    auto noStatus = ParamBlock();
    // Without a status the parameters start at byte 0, and these two bytes bring the answer up to
    // 52. Both forms therefore have the same length, and only the flag tells them apart.
    noStatus.push_back(0xEE); // the two unused trailing bytes
    noStatus.push_back(0xEE);
    // 51 and 53 bytes, one to each side of the accepted 52, show that the length must match
    // exactly and that a longer answer is not simply cut.
    auto truncated = WithStatus(0);
    truncated.pop_back();
    auto longer = WithStatus(0);
    longer.push_back(0);
    // A nonzero status comes back unchanged as the result, and the record is left alone. A wrong
    // size or a null block gives kReadParamBadSize whatever the flag says.
    return {
        {"status_flag_set_status_0", 1, WithStatus(0), false, 0, true},
        {"status_flag_set_status_1", 1, WithStatus(1), false, 1, false},
        {"status_flag_set_status_0x1234", 1, WithStatus(0x1234), false, 0x1234, false},
        {"status_flag_clear_reads_from_byte_0", 0, noStatus, false, 0, true},
        {"fifty_bytes_with_flag", 1, ParamBlock(), false, kReadParamBadSize, false},
        {"fifty_bytes_without_flag", 0, ParamBlock(), false, kReadParamBadSize, false},
        {"fifty_one_bytes", 1, truncated, false, kReadParamBadSize, false},
        {"fifty_three_bytes", 1, longer, false, kReadParamBadSize, false},
        {"empty", 1, {}, false, kReadParamBadSize, false},
        {"null_block_of_52", 1, std::vector<std::uint8_t>(52), true, kReadParamBadSize, false},
    };
}

class ReadAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ReadAnswer, TakesOnlyWellFormedAcceptedAnswers) {
    const AnswerCase& c = GetParam();
    // One byte off alignment, so the floats are read from odd addresses.
    std::vector<std::uint8_t> storage(c.bytes.size() + 1);
    std::copy(c.bytes.begin(), c.bytes.end(), storage.begin() + 1);
    const std::uint8_t* data = c.nullData ? nullptr : storage.data() + 1;

    RadarParam record;
    // The period is not part of the answer, so it must survive a successful read. 120 differs from
    // the default of 50, so a read that reset the record would show.
    record.ReportTimeMS = 120;
    const RadarParam before = record;
    EXPECT_EQ(ReadParamCallback(c.hasStatus, data, int(c.bytes.size()), &record), c.expectedResult);
    // A refused answer must leave the whole record as it was, with no field half written.
    EXPECT_EQ(record, c.recordTaken ? DecodedParamBlock(120) : before);
}

INSTANTIATE_TEST_SUITE_P(Blocks, ReadAnswer, ::testing::ValuesIn(AnswerCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The answer itself is well formed and has status 0, so the null record is the only reason left
// for a refusal.
TEST(ReadAnswerContext, NullRecordIsRefused) {
    const auto bytes = WithStatus(0);
    EXPECT_EQ(ReadParamCallback(1, bytes.data(), int(bytes.size()), nullptr), kReadParamBadSize);
}

// Values are held as raw 32-bit words, the form in which integers and floats alike appear in a
// group.
struct ExpectedGroup {
    std::uint16_t id;
    std::vector<std::uint32_t> values;
    std::uint32_t failureMessageId;
};

TEST(ParamGroups, SixGroupsInSendingOrderWithTheirItems) {
    // The integer fields hold values that differ from one another, as do the floats, so two
    // swapped items would show up in the comparison.
    RadarParam p;
    p.nMotionlessRangeMin = 11;
    p.nMotionlessRangeMax = 22;
    p.nMotionRangeMin = 33;
    p.nMotionRangeMax = 44;
    p.nOffTime = 55;
    p.nMotionIIR = 6;
    p.nMotionlessIIR = 7;
    p.fMotionNearEndCoef = 1.0f;
    p.fMotionFarEndCoef = 2.0f;
    p.fMotionlessNearEndCoef = -1.0f;
    p.fMotionlessFarEndCoef = 0.5f;
    p.nMotionWindowRange = 8;
    p.nMotionlessWindowRange = 9;
    p.fKalman1 = 0.25f;
    p.fKalman2 = 0.125f;
    p.fKalman3 = 0.85f;
    p.fKalman4 = 0.15f;
    p.nDistanceCalibration = -1;
    p.ReportTimeMS = 999; // never sent

    // In group 103 each maximum comes before its minimum, and motion before motionless. Floats
    // appear as their bits, 1.0 being 0x3F800000, and the calibration of -1 as 0xFFFFFFFF.
    const std::vector<ExpectedGroup> expected = {
        {103, {44, 33, 22, 11, 55}, 50044},
        {104, {0x3F800000, 0x40000000, 0xBF800000, 0x3F000000}, 50045},
        {105, {6, 7}, 50046},
        {112, {8, 9}, 50047},
        {113, {0x3E800000, 0x3E000000, 0x3F59999A, 0x3E19999A}, 50048},
        {114, {0xFFFFFFFF}, 50049},
    };
    const auto groups = BuildParamGroups(p);
    // The loop below indexes expected with the same g, so a different number of groups has to end
    // the test here.
    ASSERT_EQ(groups.size(), expected.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        SCOPED_TRACE(expected[g].id);
        EXPECT_EQ(groups[g].id, expected[g].id);
        EXPECT_EQ(groups[g].failureMessageId, expected[g].failureMessageId);
        ASSERT_EQ(groups[g].count, int(expected[g].values.size()));
        for (int i = 0; i < groups[g].count; ++i) {
            // Item ids start again from 0 in every group and equal the position of the value.
            EXPECT_EQ(groups[g].ids[i], i);
            EXPECT_EQ(groups[g].values[i], expected[g].values[i]);
        }
    }
}

TEST(ParamDefaults, SetDefaultKeepsTheReportPeriod) {
    RadarParam p;
    // Fills the record with junk, so a field that SetDefaultRadarParam forgot would keep 0x5A
    // bytes and differ from a fresh RadarParam. The period is set afterwards, and to 100 rather
    // than the default 50, to show that it is kept and not reset.
    std::memset(static_cast<void*>(&p), 0x5A, sizeof p);
    p.ReportTimeMS = 100;
    SetDefaultRadarParam(p);
    RadarParam expected;
    expected.ReportTimeMS = 100;
    EXPECT_EQ(p, expected);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(p.fKalman3), 0x3F59999Au);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(p.fKalman4), 0x3E19999Au);
    EXPECT_EQ(RadarParam{}.ReportTimeMS, 50);
}

} // namespace
