// The curve sample buffer: appends and shifting, whole-window mode, view pages, the sample under a
// pixel column and the points built for drawing.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "chart/WaveBuffer.h"

namespace {

// Consecutive values make each sample identifiable: Ramp(3, 1000) gives 1000, 1001, 1002, so an
// expected value tells which appended sample landed at an index.
std::vector<std::int32_t> Ramp(int count, int first) {
    std::vector<std::int32_t> v(std::size_t(count), 0);
    std::iota(v.begin(), v.end(), first);
    return v;
}

// Drops the result and passes no generation, so tests that need the return value, the change flag
// or a stamp call AppendSamples directly.
void Append(CWaveBuffer& buffer, const std::vector<std::int32_t>& samples) {
    buffer.AppendSamples(samples.data(), int(samples.size()));
}

// Reads the whole array, oldest sample first, not just the visible window. The vector starts far
// larger than the arrays read here, at most 1200 samples, and is then cut to the count the copy
// returns.
std::vector<double> Contents(const CWaveBuffer& buffer) {
    std::vector<double> out(100000);
    out.resize(std::size_t(buffer.CopySamplesAsDouble(out.data(), int(out.size()))));
    return out;
}

// An int32 buffer of N = 300 (capacity 600) holding 0 .. 599.
void MakeRampBuffer(CWaveBuffer& buffer, int n = 300) {
    // The 2 * n samples fill the array exactly, so each value equals its index. The expected
    // numbers in the tests below rely on this.
    buffer.SetSampleType(SampleInt32);
    buffer.SetWindowLength(n);
    Append(buffer, Ramp(2 * n, 0));
}

TEST(WaveBufferAppend, ShiftsOlderSamplesAndDropsWhatNoLongerFits) {
    struct Case {
        const char* name;
        int count;
        // expected array[0], array[299], array[300], array[599]
        double at0, at299, at300, at599;
    };
    // The appended ramp starts at 1000, so values below 1000 are survivors of the old contents.
    // With 700 samples, 1000 to 1699, only the last 600 fit and index 0 holds 1100. With one
    // sample the old value 1 moves to index 0, and 1000 takes index 599.
    const Case cases[] = {
        {"300 samples: the older half moves to the front", 300, 300, 599, 1000, 1299},
        {"700 samples: the last 600 replace the array", 700, 1100, 1399, 1400, 1699},
        {"600 samples: exactly a full array", 600, 1000, 1299, 1300, 1599},
        {"1 sample: everything moves one place", 1, 1, 300, 301, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWaveBuffer buffer;
        MakeRampBuffer(buffer);
        Append(buffer, Ramp(c.count, 1000));
        const auto a = Contents(buffer);
        ASSERT_EQ(a.size(), 600u);
        EXPECT_EQ(a[0], c.at0);
        EXPECT_EQ(a[299], c.at299);
        EXPECT_EQ(a[300], c.at300);
        EXPECT_EQ(a[599], c.at599);
    }
}

// The flag compares the array before and after the append, not the new samples with the newest
// one. Appending 599 to the ramp leaves index 599 at 599, yet index 0 goes from 0 to 1, so it
// counts as a change.
TEST(WaveBufferAppend, SaysWhetherTheArrayChanged) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> before; // appended first (the array holds 600)
        std::vector<std::int32_t> append;
        bool changed;
    };
    const std::vector<std::int32_t> flat(600, 7);
    const Case cases[] = {
        {"the flat line's own value", flat, {7}, false},
        {"a window of the flat line's value", flat, std::vector<std::int32_t>(300, 7), false},
        {"more than the array, all the same value", flat, std::vector<std::int32_t>(700, 7), false},
        {"another value on the flat line", flat, {8}, true},
        {"the same value on a ramp (everything moves)", Ramp(600, 0), {599}, true},
        {"the array's own samples again, whole", Ramp(600, 0), Ramp(600, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWaveBuffer buffer;
        buffer.SetSampleType(SampleInt32);
        buffer.SetWindowLength(300);
        Append(buffer, c.before);
        // Starting from the opposite of the expected answer makes the test fail if the call never
        // writes the flag.
        bool changed = !c.changed;
        // The return value says that the samples were accepted, and it is true even where nothing
        // changed. kAnyGeneration is passed only to reach the flag behind it.
        EXPECT_TRUE(buffer.AppendSamples(c.append.data(), int(c.append.size()), CWaveBuffer::kAnyGeneration, &changed));
        EXPECT_EQ(changed, c.changed);
    }
}

TEST(WaveBufferAppend, CountsWholeWindowsAndPartialSamples) {
    CWaveBuffer buffer;
    buffer.SetSampleType(SampleInt32);
    buffer.SetWindowLength(300);
    // Counts are taken relative to this value, so the test does not depend on where the counter
    // starts.
    const std::int64_t start = buffer.GetWindowsReceived();
    // 450 samples are one window of 300 and 150 over; the next 150 complete the second window and
    // bring the remainder back to 0.
    Append(buffer, Ramp(450, 0));
    EXPECT_EQ(buffer.GetWindowsReceived() - start, 1);
    EXPECT_EQ(buffer.GetPartialSamples(), 150);
    Append(buffer, Ramp(150, 0));
    EXPECT_EQ(buffer.GetWindowsReceived() - start, 2);
    EXPECT_EQ(buffer.GetPartialSamples(), 0);
    Append(buffer, Ramp(300, 0));
    EXPECT_EQ(buffer.GetWindowsReceived() - start, 3);
    // Re-sizing keeps the count.
    buffer.SetWindowLength(100);
    EXPECT_EQ(buffer.GetWindowsReceived() - start, 3);
}

// Samples enter the array only in blocks of N = 300 and the rest waits in a queue. Of the 450
// appended, 1000 to 1299 go in and 1300 to 1449 wait; 150 more make up a full block, which goes in
// with the queued samples ahead of the new ones.
TEST(WaveBufferAppend, WholeWindowModeMovesOnlyMultiplesOfN) {
    CWaveBuffer buffer;
    MakeRampBuffer(buffer);
    buffer.SetWholeWindowsOnly(1);
    Append(buffer, Ramp(450, 1000));
    EXPECT_EQ(buffer.GetPendingCount(), 150);
    auto a = Contents(buffer);
    EXPECT_EQ(a[0], 300); // old second window moved to the front
    EXPECT_EQ(a[300], 1000);
    EXPECT_EQ(a[599], 1299);
    Append(buffer, Ramp(150, 2000));
    EXPECT_EQ(buffer.GetPendingCount(), 0);
    a = Contents(buffer);
    EXPECT_EQ(a[0], 1000);
    EXPECT_EQ(a[300], 1300); // the 150 that waited, then the 150 new ones
    EXPECT_EQ(a[449], 1449);
    EXPECT_EQ(a[450], 2000);
    EXPECT_EQ(a[599], 2149);
}

// An append that has nowhere to store its samples must not count them either, or the counters
// would run ahead of the data. Drawing and lookup have to cope with the missing array as well.
TEST(WaveBufferAppend, BufferWithoutArrayIgnoresAppends) {
    CWaveBuffer buffer; // default type and N = 1024: the byte size never changes
    buffer.SetWindowLength(1024);
    EXPECT_FALSE(buffer.HasSamples());
    const std::vector<std::int16_t> samples(10, 7);
    buffer.AppendSamples(samples.data(), 10);
    EXPECT_EQ(buffer.GetWindowsReceived(), 0);
    EXPECT_EQ(buffer.GetPartialSamples(), 0);
    CPtrArrayCtrl points;
    buffer.BuildCurvePoints(RECT{0, 0, 100, 100}, 1.0, points);
    EXPECT_EQ(points.GetCount(), 0);
    int number = -1, type = -1;
    double value = 0, row = 0;
    EXPECT_FALSE(buffer.GetSampleAt(RECT{0, 0, 100, 100}, 1.0, 0, &number, &type, &value, &row));
}

TEST(WaveBufferAppend, NegativeOrNullAppendsChangeNothing) {
    CWaveBuffer buffer;
    MakeRampBuffer(buffer);
    const std::int64_t windows = buffer.GetWindowsReceived();
    Append(buffer, {});
    // A null pointer comes with a positive count and, below, a valid pointer with a negative one,
    // so each check is exercised alone.
    buffer.AppendSamples(nullptr, 5);
    const std::int32_t one = 5;
    buffer.AppendSamples(&one, -3);
    EXPECT_EQ(buffer.GetWindowsReceived(), windows);
    const auto ramp = Ramp(600, 0);
    EXPECT_EQ(Contents(buffer), std::vector<double>(ramp.begin(), ramp.end()));
}

TEST(WaveBufferPages, GrowAddsZerosAtTheNewestEndAndShrinkDropsTheNewest) {
    CWaveBuffer buffer;
    MakeRampBuffer(buffer);
    buffer.SetViewPages(3);
    // The array holds one window more than the view has pages: 3 pages give 4 windows, or 1200
    // samples, and 1 page gives 2 windows, or 600.
    EXPECT_EQ(buffer.GetWindowCount(), 4);
    auto a = Contents(buffer);
    ASSERT_EQ(a.size(), 1200u);
    EXPECT_EQ(a[599], 599);
    EXPECT_EQ(a[600], 0);
    EXPECT_EQ(a[1199], 0);
    // Old samples keep their indexes when the array grows, so shrinking cuts off just the zeros
    // added at 600 to 1199, and 599 is the newest sample again.
    buffer.SetViewPages(1);
    a = Contents(buffer);
    ASSERT_EQ(a.size(), 600u);
    EXPECT_EQ(a[599], 599);
}

TEST(WaveBufferPages, SamePageCountKeepsArrayAndPendingQueue) {
    CWaveBuffer buffer;
    MakeRampBuffer(buffer);
    buffer.SetWholeWindowsOnly(1);
    Append(buffer, Ramp(150, 1000));
    ASSERT_EQ(buffer.GetPendingCount(), 150);
    // Setting the page count already in force must do nothing. The queued samples are not in the
    // array yet, so its newest value is still 599.
    buffer.SetViewPages(1);
    EXPECT_EQ(buffer.GetPendingCount(), 150);
    EXPECT_EQ(Contents(buffer)[599], 599);
    buffer.SetViewPages(2); // a real change empties the queue
    EXPECT_EQ(buffer.GetPendingCount(), 0);
}

TEST(WaveBufferClear, ZeroesArrayAndPendingQueueButKeepsSizeAndCounters) {
    CWaveBuffer buffer;
    MakeRampBuffer(buffer);
    buffer.SetWholeWindowsOnly(1);
    Append(buffer, Ramp(150, 1000)); // waits in the queue
    ASSERT_EQ(buffer.GetPendingCount(), 150);
    const std::int64_t windows = buffer.GetWindowsReceived();
    buffer.ClearSamples();
    EXPECT_EQ(Contents(buffer), std::vector<double>(600, 0.0));
    EXPECT_EQ(buffer.GetPendingCount(), 0);
    EXPECT_EQ(buffer.GetWindowsReceived(), windows);
    Append(buffer, Ramp(150, 2000)); // the cleared 150 do not complete a window with these
    // Had the clear left the old 150 in the queue, these would have completed a block of 300: the
    // queue would be empty and the array no longer all zeros.
    EXPECT_EQ(buffer.GetPendingCount(), 150);
    EXPECT_EQ(Contents(buffer), std::vector<double>(600, 0.0));

    CWaveBuffer empty; // without an array there is nothing to clear
    empty.ClearSamples();
    EXPECT_FALSE(empty.HasSamples());
}

// A clear with a generation refuses samples stamped with an older one (a copy taken before a
// display reset); the generation never goes back, and unstamped samples always go in.
TEST(WaveBufferClear, RefusesSamplesOfAnOlderGeneration) {
    CWaveBuffer buffer;
    MakeRampBuffer(buffer);
    buffer.ClearSamples(5);
    const auto stale = Ramp(10, 1000);
    // Only a strictly older stamp is refused: after a clear with 5, samples stamped 4 are turned
    // away, while those stamped 5 go in further down.
    EXPECT_FALSE(buffer.AppendSamples(stale.data(), 10, 4));
    EXPECT_EQ(Contents(buffer), std::vector<double>(600, 0.0));
    // A clear with a lower number still leaves 5 as the limit, so late clears cannot let stale
    // samples back in.
    buffer.ClearSamples(3);
    EXPECT_FALSE(buffer.AppendSamples(stale.data(), 10, 4)) << "an older clear lowered the generation";
    EXPECT_TRUE(buffer.AppendSamples(stale.data(), 10, 5));
    EXPECT_EQ(Contents(buffer)[599], 1009);
    Append(buffer, Ramp(1, 2000));
    EXPECT_EQ(Contents(buffer)[599], 2000);
}

TEST(WaveBufferPages, SameWindowLengthKeepsSamplesAndNewLengthClears) {
    CWaveBuffer buffer;
    MakeRampBuffer(buffer);
    buffer.SetViewOffset(20);
    // Setting the same length again keeps the samples but puts the view offset back to 0.
    buffer.SetWindowLength(300);
    EXPECT_EQ(buffer.GetViewOffset(), 0);
    EXPECT_EQ(Contents(buffer)[599], 599);
    // A length of 1 gives an array of two samples, both zero because a changed length discards the
    // old contents.
    buffer.SetWindowLength(0); // counts as 1
    EXPECT_EQ(buffer.GetWindowLength(), 1);
    EXPECT_EQ(Contents(buffer), std::vector<double>(2, 0.0));
}

TEST(WaveBufferSampleAt, PlotEdgesAndViewOffset) {
    // The plot starts at x = 50, but the columns in the cases count from the plot's own left edge,
    // so 0 to 899 are valid.
    const RECT plot{50, 0, 950, 376}; // 900 x 376
    struct Case {
        const char* name;
        int offset;
        int x;
        BOOL ok;
        int number;
        double value;
    };
    // Column 0 shows array index N minus the offset. With N = 300, offset 0 gives 300, offset 10
    // gives 290, and offset 1000, limited to 300, gives 0. The sample number counts from the left
    // of the view, so it stays 0 in all three.
    const Case cases[] = {
        {"left of the plot", 0, -1, 0, 0, 0},
        {"right of the plot", 0, 900, 0, 0, 0},
        {"first column shows array index N", 0, 0, 1, 0, 300},
        {"last column shows the newest sample", 0, 899, 1, 299, 599},
        {"offset 10 moves the first column back", 10, 0, 1, 0, 290},
        {"offset above N is clamped to N", 1000, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWaveBuffer buffer;
        MakeRampBuffer(buffer);
        buffer.SetValueRange(0, 600);
        buffer.SetViewOffset(c.offset);
        int number = -1, type = -1;
        double value = -1, row = -1;
        EXPECT_EQ(buffer.GetSampleAt(plot, 1.0, c.x, &number, &type, &value, &row), c.ok);
        if (c.ok) {
            EXPECT_EQ(number, c.number);
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(type, SampleInt32);
            // The row is relative to the plot's top and uses its height, 376, with the value range
            // set above.
            EXPECT_EQ(row, CWaveBuffer::ValueToRow(c.value, 376, 0, 600));
        }
    }
    // The offset is read back only after the lookup, to show that the buffer itself now holds the
    // limited value and not the 1000 that was set.
    CWaveBuffer clamped;
    MakeRampBuffer(clamped);
    clamped.SetViewOffset(1000);
    int number, type;
    double value, row;
    clamped.GetSampleAt(plot, 1.0, 0, &number, &type, &value, &row);
    EXPECT_EQ(clamped.GetViewOffset(), 300); // the clamp is stored back
}

TEST(WaveBufferRows, ValuesMapToRowsAndClampAtTheEdges) {
    struct Case {
        double v;
        int h;
        double lo, hi;
        int row;
    };
    // The rows follow (hi - v) / (hi - lo) * h, rounded and then limited to 0 to h - 1. For 400
    // this is 400 / 800 * 376 = 188. The 2.5 case pins down the rounding, since rounding halves to
    // even would give 2.
    const Case cases[] = {
        {800, 376, 0, 800, 0},   // max on the top row
        {900, 376, 0, 800, 0},   // above max clamps to row 0
        {0, 376, 0, 800, 375},   // min falls on row h, clamped to h-1
        {-50, 376, 0, 800, 375}, // below min
        {400, 376, 0, 800, 188}, // the middle row
        {1, 4, 0, 8, 4 - 1},     // 3.5 rounds away from zero to 4, clamped to 3
        {3, 4, 0, 8, 3},         // 2.5 rounds up to 3
        {5, 100, 5, 5, 0},       // a zero span gives no number; the row stays inside the plot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(CWaveBuffer::ValueToRow(c.v, c.h, c.lo, c.hi), c.row);
    }
}

TEST(WaveBufferPoints, PointCountsAcrossA600PixelPlot) {
    const RECT plot{10, 20, 610, 220};
    struct Case {
        int n;
        int points;
        int approxSpacing;
    };
    // Up to one sample per column, every sample gets a point: 60 samples over 600 pixels lie about
    // 10 apart. With 3000 samples, five share a column and the curve is held to one point per
    // column, 600 in all.
    const Case cases[] = {{60, 60, 10}, {300, 300, 2}, {3000, 600, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        CWaveBuffer buffer;
        MakeRampBuffer(buffer, c.n);
        // The upper limit equals the newest sample's value, which is why the last point is
        // expected at the top of the plot.
        buffer.SetValueRange(0, 2 * c.n - 1);
        CPtrArrayCtrl points;
        buffer.BuildCurvePoints(plot, 1.0, points);
        // This has to be fatal, because the lines below read points 0 and 1 and the last one.
        ASSERT_EQ(points.GetCount(), c.points);
        const POINT first = UnpackWavePoint(points.GetAt(0));
        const POINT second = UnpackWavePoint(points.GetAt(1));
        const POINT last = UnpackWavePoint(points.GetAt(points.GetCount() - 1));
        EXPECT_EQ(first.x, plot.left);
        EXPECT_NEAR(second.x - first.x, c.approxSpacing, 1);
        EXPECT_LE(last.x, plot.right - 1);
        // The last point may fall short of the right edge by up to one spacing: with 60 samples,
        // anywhere from 599 to 609.
        EXPECT_GE(last.x, plot.right - 1 - c.approxSpacing);
        // The newest sample (value 2N-1, near max) is drawn near the top row.
        EXPECT_LE(last.y, plot.top + 1);
        EXPECT_GE(first.y, plot.top);
        EXPECT_LT(first.y, plot.bottom);
    }
}

TEST(WaveBufferPoints, ZoomOutReadsOlderPagesAndUnknownTypesBuildNothing) {
    const RECT plot{0, 0, 600, 100};
    CWaveBuffer buffer;
    MakeRampBuffer(buffer);
    // Zoom 0.5 spans twice the window, about 600 samples, which is more than a single page of 300
    // covers.
    buffer.SetViewPages(2); // room for zoom 0.5
    CPtrArrayCtrl points;
    buffer.BuildCurvePoints(plot, 0.5, points);
    EXPECT_EQ(points.GetCount(), 600); // 599 samples over 600 columns: one per column

    CWaveBuffer unknown;
    unknown.SetSampleType(7);
    unknown.SetWindowLength(50);
    // The list still holds the 600 points from above; emptying it makes a count of 0 mean that
    // nothing was added.
    points.RemoveAll();
    unknown.BuildCurvePoints(plot, 1.0, points);
    EXPECT_EQ(points.GetCount(), 0);
    int number, type;
    double value = 123.0, row;
    // For a sample type it does not know, the lookup still succeeds and reports the type but
    // writes no value, so a caller has to initialise value itself.
    EXPECT_TRUE(unknown.GetSampleAt(plot, 1.0, 0, &number, &type, &value, &row));
    EXPECT_EQ(type, 7);
    EXPECT_EQ(value, 123.0); // left untouched
}

TEST(WaveBufferPoints, PackedPointsKeepNegativeCoordinates) {
    // -70000 does not fit in 16 bits, so both coordinates need a wider field, and with both
    // negative the sign of one must not spill into the other.
    const POINT p = UnpackWavePoint(PackWavePoint(-5, -70000));
    EXPECT_EQ(p.x, -5);
    EXPECT_EQ(p.y, -70000);
}

} // namespace
