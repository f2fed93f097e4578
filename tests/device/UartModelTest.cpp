// The UART model between two line rates, against cases worked out by hand from the bit timing:
// ten sender bits per byte (start, data least significant first, stop), the receiver sampling in
// the middle of its own bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "simulator/UartModel.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using zelk::sim::ReceiveAtRate;

struct RateCase {
    std::string name;
    Bytes sent;
    int senderBaud;
    int receiverBaud;
    Bytes received;
};

class UartModelCases : public ::testing::TestWithParam<RateCase> {};

TEST_P(UartModelCases, ReceivesWhatTheBitTimingGives) {
    const RateCase& c = GetParam();
    EXPECT_EQ(ReceiveAtRate(c.sent, c.senderBaud, c.receiverBaud), c.received);
}

const Bytes kReport = {0xAA, 0xAA, 0x01, 0x2C, 0x01, 0x55, 0x55};

INSTANTIATE_TEST_SUITE_P(
    HandWorked, UartModelCases,
    ::testing::Values(
        RateCase{"SameRateReport", kReport, 256000, 256000, kReport},
        RateCase{"SameRateCommandHeader", {0xFD, 0xFC, 0xFB, 0xFA}, 115200, 115200, {0xFD, 0xFC, 0xFB, 0xFA}},
        // 2.4 % slow: the stop bit's sample falls at 9.73 sender bits, still in the stop bit.
        RateCase{"TwoPercentApartStillPasses", kReport, 256000, 250000, kReport},
        // Half the rate: one receiver bit spans two sender bits, so it reads bits 2, 4, 6 and the
        // stop bit of the first byte and bits 0, 2, 4, 6 of the second: AA AA gives 0000 1000.
        RateCase{"HeaderAtHalfRate", {0xAA, 0xAA}, 256000, 128000, {0x08}},
        RateCase{"F0_0F_AtHalfRate", {0xF0, 0x0F}, 256000, 128000, {0x3E}},
        // 55 starts with a one: each falling edge meets a high line half a bit later.
        RateCase{"FiftyFiveAtHalfRateIsOnlyGlitches", {0x55}, 256000, 128000, {}},
        RateCase{"ReportAtHalfRate", kReport, 256000, 128000, {0x08, 0x94, 0xFC}},
        // Twice the rate: each sender bit is read twice, the stop bit's sample falls on data bit 3.
        RateCase{"FF_AtDoubleRate", {0xFF}, 256000, 512000, {0xFE}},
        RateCase{"ZeroAtDoubleRateIsAFramingError", {0x00}, 256000, 512000, {}},
        // The first byte fails on bit 3; the edge into bit 5 starts a second byte that ends in
        // the idle line: 0 1 1 0 0 1 1 1 read least significant first.
        RateCase{"FiftyFiveAtDoubleRate", {0x55}, 256000, 512000, {0xE6}}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return info.param.name; });

TEST(UartModel, EveryByteValuePassesBackToBackAtEqualRates) {
    Bytes all(256);
    std::iota(all.begin(), all.end(), 0);
    for (const int baud : {9600, 115200, 256000, 921600}) {
        EXPECT_EQ(ReceiveAtRate(all, baud, baud), all) << baud;
    }
}

TEST(UartModel, TheModuleRateReadAtCommonWrongRatesCarriesNoReportFrame) {
    Bytes stream;
    for (int i = 0; i < 20; ++i) {
        stream.insert(stream.end(), kReport.begin(), kReport.end());
    }
    for (const int baud : {9600, 57600, 115200, 230400, 460800, 921600}) {
        const Bytes got = ReceiveAtRate(stream, 256000, baud);
        const Bytes header = {0xAA, 0xAA};
        EXPECT_EQ(std::search(got.begin(), got.end(), header.begin(), header.end()), got.end()) << baud;
    }
}

} // namespace
