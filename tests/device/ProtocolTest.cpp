// The framing and the module's parameter layout against the byte examples of the protocol
// document, and the scanner that digs acknowledgements out of a mixed stream.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "device/RadarProtocol.h"
#include "simulator/Scene.h"
#include "simulator/SimParams.h"

using namespace zelk;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Glues byte runs together in the given order, so a table row can describe a stream as it would
// arrive. The expected skip of a row is then the summed size of the parts before the wanted frame,
// e.g. two 7-byte reports give 14.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

} // namespace

// The expected bytes are written out by hand so that an encoder error can't cancel itself out.
// Every multi-byte number is little-endian, and the length field counts the command word plus what
// follows it, without header, length or tail: two revision bytes give 2 + 2 = 4.
TEST(RadarProtocol, FramesMatchTheDocumentedBytes) {
    const Bytes revision = {0x01, 0x00};
    EXPECT_EQ(proto::EncodeFrame(proto::CmdEnterCommandMode, revision),
              (Bytes{0xFD, 0xFC, 0xFB, 0xFA, 0x04, 0x00, 0xFF, 0x00, 0x01, 0x00, 0x04, 0x03, 0x02, 0x01}));
    // An acknowledgement repeats the command word with 0x0100 added (FF 00 becomes FF 01) and puts
    // a 16-bit status before the payload, so the same two revision bytes now give a length of 2 +
    // 2 + 2 = 6.
    EXPECT_EQ(proto::EncodeAck(proto::CmdEnterCommandMode, proto::StatusOk, revision),
              (Bytes{0xFD, 0xFC, 0xFB, 0xFA, 0x06, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x01, 0x00, 0x04, 0x03, 0x02,
                     0x01}));
    EXPECT_EQ(proto::EncodeFrame(proto::CmdReadAll, {}),
              (Bytes{0xFD, 0xFC, 0xFB, 0xFA, 0x02, 0x00, 0x73, 0x00, 0x04, 0x03, 0x02, 0x01}));
    const std::uint16_t ids[] = {0, 1};
    const std::uint32_t values[] = {2, 8};
    // A group payload is a 16-bit count, then a 16-bit index and a 32-bit value per item. Two
    // items take 2 + 2 * 6 = 14 bytes, and the command word brings the length field to 16 (0x10).
    EXPECT_EQ(proto::EncodeFrame(proto::CmdWriteIir, proto::EncodeGroupPayload(ids, values)),
              (Bytes{0xFD, 0xFC, 0xFB, 0xFA, 0x10, 0x00, 0x69, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02,
                     0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(proto::EncodeAck(proto::CmdWriteIir, proto::StatusRefused, {}),
              (Bytes{0xFD, 0xFC, 0xFB, 0xFA, 0x04, 0x00, 0x69, 0x01, 0x01, 0x00, 0x04, 0x03, 0x02, 0x01}));
}

// One input for the scanner and what it must answer. skip is the number of leading bytes the
// caller may drop, with or without a frame behind them; word is compared only when found is true,
// so the other rows leave it 0.
struct ScanCase {
    const char* name;
    Bytes input;
    bool found;
    std::size_t skip;
    std::uint16_t word;
};

TEST(RadarProtocol, ScannerFindsFramesInAMixedStream) {
    const Bytes ack = proto::EncodeAck(proto::CmdStopReport, 0, {});
    const Bytes report = {0xAA, 0xAA, 0x01, 0x2C, 0x01, 0x55, 0x55};
    Bytes brokenTail = ack;
    brokenTail.back() = 0x00;
    // The length field holds 1, less than the two bytes of the command word, so no frame can
    // follow this header.
    const Bytes badLength = {0xFD, 0xFC, 0xFB, 0xFA, 0x01, 0x00};
    // The length field holds 0x0401 = 1025. A scanner that believed it would wait for a body that
    // never comes and miss the acknowledgement right behind.
    const Bytes hugeLength = {0xFD, 0xFC, 0xFB, 0xFA, 0x01, 0x04};
    // The rows without a frame fix what must survive until more bytes arrive: a started frame, or
    // even two bytes of a header, stays in the buffer, so skip stops at 7, right after the report.
    // Plain noise goes entirely, which is 7 as well because the report is the whole input.
    const ScanCase cases[] = {
        {"frame alone", ack, true, 0, proto::CmdStopReport | proto::kAckFlag},
        {"report frames before the acknowledgement are skipped", Concat({report, report, ack}), true, 14,
         proto::CmdStopReport | proto::kAckFlag},
        {"header with wrong tail resyncs one byte later", Concat({brokenTail, ack}), true, brokenTail.size(),
         proto::CmdStopReport | proto::kAckFlag},
        {"impossible length is passed over", Concat({badLength, ack}), true, badLength.size(),
         proto::CmdStopReport | proto::kAckFlag},
        {"length above the limit is passed over", Concat({hugeLength, ack}), true, hugeLength.size(),
         proto::CmdStopReport | proto::kAckFlag},
        {"incomplete frame waits at its header", Concat({report, Bytes(ack.begin(), ack.end() - 1)}), false,
         7, 0},
        {"header cut after two bytes is kept", Concat({report, Bytes{0xFD, 0xFC}}), false, 7, 0},
        {"noise without a header is dropped", report, false, 7, 0},
        {"empty input", {}, false, 0, 0},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const proto::ScanResult result = proto::ScanFrame(c.input);
        EXPECT_EQ(result.found, c.found);
        EXPECT_EQ(result.skip, c.skip);
        if (c.found) {
            EXPECT_EQ(result.word, c.word);
            // Every found row ends in the same acknowledgement, so one size serves them all: 4
            // header + 2 length + 2 word + 2 status + 4 tail = 14 bytes. The payload is the status
            // alone, since the word is reported separately.
            EXPECT_EQ(result.frameSize, ack.size());
            EXPECT_EQ(result.payloadSize, 2u);
        }
    }
}

// Apart from the two fields set here, the expected bytes come from a default-constructed
// SimParams, so changing a default means changing this test too.
TEST(SimParams, ReadAllBlockFollowsTheModuleLayout) {
    sim::SimParams params;
    params.nDistanceCalibration = -5;
    params.nMotionIIR = 3;
    const Bytes block = sim::EncodeParamBlock(sim::ToWords(params));
    ASSERT_EQ(block.size(), 50u);
    // Little-endian 16-bit values 717, 30, 425, 30 and 20, then the float 40.0f, whose bits are
    // 0x42200000.
    const Bytes head = {0xCD, 0x02, 0x1E, 0x00, 0xA9, 0x01, 0x1E, 0x00, 0x14, 0x00, 0x00, 0x00, 0x20, 0x42};
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 14), head);
    EXPECT_EQ(block[26], 3);                           // nMotionIIR
    EXPECT_EQ(block[27], 8);                           // nMotionlessIIR
    EXPECT_EQ(block[28], 5);                           // nMotionWindowRange
    EXPECT_EQ(block[29], 10);                          // nMotionlessWindowRange
    EXPECT_EQ(proto::GetU32(&block[38]), 0x3F59999Au); // fKalman3 = 0.85f
    EXPECT_EQ(proto::GetU32(&block[42]), 0x3E19999Au); // fKalman4 = 0.15f
    EXPECT_EQ(proto::GetU32(&block[46]), 0xFFFFFFFBu); // calibration -5, bit for bit
    // Exact comparison of floats is right here: the words carry the bit pattern, so nothing may be
    // rounded on the way there and back.
    EXPECT_EQ(sim::FromWords(sim::ToWords(params)).fKalman3, 0.85f);
}

struct GroupCase {
    const char* name;
    std::uint16_t group;
    Bytes payload;
    std::uint16_t status;
};

// A write is taken whole or not at all. Structural errors (unknown group, bad index, too many
// items, short payload) give StatusMalformed; a well-formed item whose value doesn't fit its field
// gives StatusOutOfRange.
TEST(SimParams, GroupWritesAreCheckedAndTakenWhole) {
    const auto payload = [](std::vector<std::uint16_t> ids, std::vector<std::uint32_t> values) {
        return proto::EncodeGroupPayload(ids, values);
    };
    const GroupCase cases[] = {
        {"whole group 103", 103, payload({0, 1, 2, 3, 4}, {600, 40, 400, 35, 30}), proto::StatusOk},
        {"one item of group 113", 113, payload({2}, {std::bit_cast<std::uint32_t>(0.9f)}), proto::StatusOk},
        {"index outside the group", 105, payload({0, 2}, {1, 1}), proto::StatusMalformed},
        {"more items than the group has", 114, payload({0, 0}, {1, 2}), proto::StatusMalformed},
        {"payload shorter than its count", 112, Bytes{0x02, 0x00, 0x00, 0x00, 0x05}, proto::StatusMalformed},
        {"range above 16 bits", 103, payload({0, 1}, {70000, 30}), proto::StatusOutOfRange},
        {"negative range", 103, payload({1}, {std::uint32_t(-1)}), proto::StatusOutOfRange},
        {"IIR above 8 bits", 105, payload({0}, {256}), proto::StatusOutOfRange},
        {"negative calibration is a 32-bit value", 114, payload({0}, {std::uint32_t(-20)}), proto::StatusOk},
        {"unknown group", 106, payload({0}, {1}), proto::StatusMalformed},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ParamWords words = sim::ToWords(sim::SimParams{});
        const sim::ParamWords before = words;
        EXPECT_EQ(sim::ApplyGroupWrite(c.group, c.payload, words, nullptr), c.status);
        // A refused write must leave even its valid items unapplied: for group 105 with indexes 0
        // and 2, index 0 exists but has to keep its old value.
        if (c.status != proto::StatusOk) {
            EXPECT_EQ(words, before);
        }
    }
    // The table checks only the status of accepted writes; this part checks that indexes 0 to 4 of
    // group 103 land in the right fields.
    sim::ParamWords words = sim::ToWords(sim::SimParams{});
    ASSERT_EQ(sim::ApplyGroupWrite(103, payload({0, 1, 2, 3, 4}, {600, 40, 400, 35, 30}), words, nullptr), 0);
    const sim::SimParams written = sim::FromWords(words);
    EXPECT_EQ(written.nMotionRangeMax, 600);
    EXPECT_EQ(written.nMotionRangeMin, 40);
    EXPECT_EQ(written.nMotionlessRangeMax, 400);
    EXPECT_EQ(written.nMotionlessRangeMin, 35);
    EXPECT_EQ(written.nOffTime, 30);
}

TEST(Scene, SomeoneWalksInSitsStillAndLeavesWithSmoothDistances) {
    std::vector<std::uint8_t> phases;
    sim::ReportFrame previous = sim::SceneAt(0);
    for (int frame = 1; frame <= 800; ++frame) { // one 40-second loop at 50 ms
        const sim::ReportFrame now = sim::SceneAt(frame * 0.05);
        // Records a state only when it changes, which reduces 800 reports to the order of the
        // phases.
        if (phases.empty() || phases.back() != now.state) {
            phases.push_back(now.state);
        }
        // Appearing and disappearing may make the distance jump, so only neighbouring reports that
        // both have a target are compared. The limit of 12 per 50 ms report is 240 per second.
        if (now.state != sim::StateNobody && previous.state != sim::StateNobody) {
            EXPECT_LE(std::abs(int(now.distance) - int(previous.distance)), 12) << "at frame " << frame;
        }
        EXPECT_LE(now.distance, 700);
        previous = now;
    }
    EXPECT_EQ(phases, (std::vector<std::uint8_t>{0, 1, 2, 1, 0}));
    EXPECT_EQ(sim::SceneAt(20.0), sim::SceneAt(20.0 + sim::kSceneLoopSeconds));
    EXPECT_EQ(sim::EncodeReport({1, 300}), (Bytes{0xAA, 0xAA, 0x01, 0x2C, 0x01, 0x55, 0x55}));
}

// The panel's walk-in test played by the module: stay out 10 s, in for 20 s, out 15 s.
TEST(Scene, TheGuidedWalkInFollowsThePanelsSteps) {
    // At 50 ms a report: in at frame 200, seen from 210, still from 400, out at 600, let go after
    // the hold; a loop is the test's 45 s, or 5 s after a hold that ends later.
    const struct {
        // One unit of offTime holds the target for one 50 ms report: 20 gives frames 600 to 619,
        // so lastSeen is 599 + offTime. The loop is the larger of 900 and 700 + offTime; 200 just
        // reaches 900, and 300 gives 1000.
        std::int32_t offTime;
        int lastSeen;
        int loop;
    } cases[] = {{20, 619, 900}, {0, 599, 900}, {200, 799, 900}, {300, 899, 1000}};
    for (const auto& c : cases) {
        const double hold = sim::HoldSecondsOf(c.offTime);
        // Adding 0.5 rounds to the nearest report; a quotient just below a whole number would
        // otherwise be cut to one less.
        EXPECT_EQ(int(sim::GuidedLoopSeconds(hold) / 0.05 + 0.5), c.loop) << c.offTime;
        for (int frame = 0; frame < c.loop; ++frame) {
            const sim::ReportFrame report = sim::GuidedSceneAt(frame * 0.05, hold);
            const bool seen = frame >= 210 && frame <= c.lastSeen;
            EXPECT_EQ(report.state != sim::StateNobody, seen) << "nOffTime " << c.offTime << ", frame " << frame;
            if (seen) {
                EXPECT_EQ(report.state, frame < 400 ? sim::StateMotion : sim::StateMotionless) << frame;
                EXPECT_EQ(report.distance, sim::kWalkInReportedCm) << frame;
            }
        }
        // The two neighbouring reports pin the repeat to a single frame: 209 into the second loop
        // is still empty, 210 has the target. An error of one report in the loop length fails one
        // of them.
        EXPECT_EQ(sim::GuidedSceneAt((c.loop + 210) * 0.05, hold).state, sim::StateMotion) << c.offTime;
        EXPECT_EQ(sim::GuidedSceneAt((c.loop + 209) * 0.05, hold).state, sim::StateNobody) << c.offTime;
    }
}

TEST(Scene, TheWalkInIsSeenHalfASecondLateAndLetGoAfterTheHoldTime) {
    // At 50 ms a report: in at frame 100, seen from 110, out at 300, let go after the hold.
    const struct {
        // Here the visit ends at frame 300, so lastSeen is 299 + offTime, and the loop always
        // grows with the hold: 400 + offTime, leaving 100 empty reports (5 s) after the target is
        // let go.
        std::int32_t offTime;
        int lastSeen; // the last report with a target
        int loop;     // reports in one loop
    } cases[] = {{20, 319, 420}, {60, 359, 460}, {0, 299, 400}};
    for (const auto& c : cases) {
        const double hold = sim::HoldSecondsOf(c.offTime);
        EXPECT_EQ(int(sim::WalkInLoopSeconds(hold) / 0.05 + 0.5), c.loop) << c.offTime;
        for (int frame = 0; frame < c.loop; ++frame) {
            const sim::ReportFrame report = sim::WalkInSceneAt(frame * 0.05, hold);
            const bool seen = frame >= 110 && frame <= c.lastSeen;
            EXPECT_EQ(report.state != sim::StateNobody, seen) << "nOffTime " << c.offTime << ", frame " << frame;
            if (seen) {
                // The state turns still at frame 200 and remains so through the hold, after the
                // person has left at 300, with the distance unchanged.
                EXPECT_EQ(report.state, frame < 200 ? sim::StateMotion : sim::StateMotionless) << frame;
                EXPECT_EQ(report.distance, sim::kWalkInReportedCm) << frame;
            }
        }
        // The next loop begins as the first did.
        EXPECT_EQ(sim::WalkInSceneAt((c.loop + 110) * 0.05, hold).state, sim::StateMotion) << c.offTime;
        EXPECT_EQ(sim::WalkInSceneAt((c.loop + 109) * 0.05, hold).state, sim::StateNobody) << c.offTime;
    }
}
