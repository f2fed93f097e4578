// The distance history feed as the reader hands it over: its length from the report period, the
// shift of each report into the chart's curve, the coalesced repaint requests and a display reset
// racing the reader thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>
#include <vector>

#include "ChartFixture.h"

using namespace chart_test;

namespace {

std::vector<double> NewestSamples(CWaveWnd& chart, int count) {
    std::vector<double> all(std::size_t(2 * chart.GetWindowLength()));
    all.resize(std::size_t(chart.GetCurveBuffer(0)->CopySamplesAsDouble(all.data(), int(all.size()))));
    return std::vector<double>(all.end() - count, all.end());
}

// Every sample the chart's curve 0 holds, oldest first (the whole array, not only the view).
std::vector<double> AllSamples(CWaveWnd& chart) {
    std::vector<double> all(std::size_t(4 * chart.GetWindowLength()));
    all.resize(std::size_t(chart.GetCurveBuffer(0)->CopySamplesAsDouble(all.data(), int(all.size()))));
    return all;
}

bool AllZero(const std::vector<double>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](double v) { return v == 0.0; });
}

TEST(DistanceHistoryLength, FifteenSecondsOfReports) {
    struct Case {
        int periodMs;
        int length;
    };
    const Case cases[] = {{50, 300},  {100, 150}, {1, 15000}, {7, 2142},
                          {15000, 1}, {20000, 1}, {0, 300},   {-10, 300}};
    for (const Case& c : cases) {
        EXPECT_EQ(DistanceHistoryLength(c.periodMs), c.length) << c.periodMs << " ms";
    }
}

TEST(DistanceHistory, ResetFillsTheChartWithZerosAcrossTheWholeWindow) {
    for (const int period : {50, 100}) {
        SCOPED_TRACE(period);
        DistanceChart d;
        d.Configure(1000, 400, 1.0, DistanceHistoryLength(period));
        const int n = 15000 / period;
        EXPECT_EQ(d.history.GetLength(), n);
        EXPECT_EQ(d.chart.GetWindowLength(), n);
        EXPECT_EQ(d.history.Snapshot(), std::vector<std::int32_t>(std::size_t(n), 0));
        d.Report(123);
        const auto newest = NewestSamples(d.chart, n);
        EXPECT_EQ(newest.back(), 123.0);
        EXPECT_EQ(newest.front(), 0.0);
    }
}

// A curve at 400 cm, then a display reset: the chart's buffer (not only the history) must hold the
// flat history of zeros, also when the reset changes neither the sample type nor the length.
TEST(DistanceHistory, EveryResetLeavesTheCurveHoldingTheZeroedHistory) {
    struct Case {
        const char* what;
        int width; // chart width at the reset
        int length;
    };
    const Case cases[] = {
        {"resize while stopped", 1200, 300},
        {"stop, then start at the same period", 1000, 300},
        {"start at another period", 1000, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DistanceChart d;
        d.Configure(1000, 400);
        d.PushConstant(400, 350);
        ASSERT_EQ(AllSamples(d.chart), std::vector<double>(600, 400.0));

        d.chart.resize(c.width, 400);
        ApplyDistanceChartConfig(d.chart, DistanceChartSettings{1.0, c.length, 800, nullptr}, &d.history);
        const auto samples = AllSamples(d.chart);
        EXPECT_EQ(samples.size(), std::size_t(2 * c.length));
        EXPECT_TRUE(AllZero(samples)) << "a sample of the previous curve survived the reset";
        EXPECT_EQ(d.history.Snapshot(), std::vector<std::int32_t>(std::size_t(c.length), 0));

        d.Report(120);
        const auto shown = NewestSamples(d.chart, c.length);
        EXPECT_EQ(shown.back(), 120.0);
        EXPECT_TRUE(AllZero(std::vector<double>(shown.begin(), shown.end() - 1)));
    }
}

// A resize while the reader thread is running but between two reports: the reset alone must clear
// the curve, and the next report draws over zeros only.
TEST(DistanceHistory, ResetDuringARunClearsTheCurveBeforeTheNextReport) {
    DistanceChart d;
    d.Configure(1000, 400);
    std::promise<void> filled;
    std::promise<void> go;
    std::shared_future<void> goSignal = go.get_future().share();
    std::thread reader([&] {
        d.PushConstant(400, 350);
        filled.set_value();
        if (goSignal.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
            d.Report(400);
        }
    });
    const bool readerFilled =
        filled.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (readerFilled) {
        d.chart.resize(900, 400);
        ApplyDistanceChartConfig(d.chart, DistanceChartSettings{1.0, 300, 800, nullptr}, &d.history);
        EXPECT_TRUE(AllZero(AllSamples(d.chart))) << "the curve before the resize is still in the chart";
    }
    go.set_value();
    reader.join();
    ASSERT_TRUE(readerFilled) << "the reader thread did not push its first 350 reports within 10 s";
    std::vector<double> expected(600, 0.0);
    expected.back() = 400.0;
    EXPECT_EQ(AllSamples(d.chart), expected);
}

TEST(DistanceHistory, The301stReportDropsTheFirst) {
    DistanceChart d;
    d.Configure(1000, 400);
    for (int distance = 1; distance <= 301; ++distance) {
        d.Report(distance);
    }
    const auto history = d.history.Snapshot();
    ASSERT_EQ(history.size(), 300u);
    EXPECT_EQ(history.front(), 2);
    EXPECT_EQ(history.back(), 301);
    // The chart's curve shows exactly the history, oldest at the left.
    const auto shown = NewestSamples(d.chart, 300);
    EXPECT_EQ(shown, std::vector<double>(history.begin(), history.end()));
}

TEST(DistanceHistory, PushIntoAnEmptyHistoryIsHarmless) {
    CDistanceHistory history;
    std::vector<std::int32_t> copy{7};
    EXPECT_FALSE(history.Push(5, copy)); // nothing allocated yet
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(history.GetLength(), 0);
    history.Reset(3);
    ASSERT_TRUE(history.Push(5, copy));
    ASSERT_TRUE(history.Push(6, copy));
    EXPECT_EQ(copy, (std::vector<std::int32_t>{0, 5, 6}));
    EXPECT_EQ(history.Snapshot(), copy);
    history.Reset(-4);
    EXPECT_EQ(history.GetLength(), 0);
}

// However many reports came, with or without a copy each, and across a reset, the history is the
// last reports oldest first, zeros before them, and each copy is the history of its push.
TEST(DistanceHistory, TheHistoryIsTheLastReportsOldestFirstAfterAnyNumberOfPushes) {
    for (const int length : {1, 3, 7}) {
        for (int pushes = 0; pushes <= 3 * length + 1; ++pushes) {
            CDistanceHistory history;
            history.Reset(length);
            std::vector<std::int32_t> expected(std::size_t(length), 0);
            for (int i = 1; i <= pushes; ++i) {
                expected.erase(expected.begin());
                expected.push_back(i * 10);
                if (i % 2 == 0) {
                    std::vector<std::int32_t> copy;
                    ASSERT_TRUE(history.Push(i * 10, copy));
                    EXPECT_EQ(copy, expected) << length << " entries, push " << i;
                } else {
                    ASSERT_TRUE(history.Push(i * 10));
                }
            }
            EXPECT_EQ(history.Snapshot(), expected) << length << " entries, " << pushes << " pushes";
            // A reset starts afresh wherever the oldest entry was.
            history.Reset(length);
            ASSERT_TRUE(history.Push(5));
            expected.assign(std::size_t(length), 0);
            expected.back() = 5;
            EXPECT_EQ(history.Snapshot(), expected) << length << " entries after a reset";
        }
    }
}

// The reader's and the display reset's steps interleaved by hand: the reader copies the history,
// the UI thread resets history and curve, then the reader hands its copy to the chart. The stale
// copy must stay off the cleared curve; the next report's copy goes through.
TEST(DistanceHistory, ACopyHandedOverAfterADisplayResetStaysOffTheChart) {
    DistanceChart d;
    d.Configure(1000, 400);
    std::vector<std::int32_t> copy;
    ASSERT_TRUE(d.history.Push(400, copy));
    const DistanceHistoryCopy stale{copy, d.history.LastCopyGeneration()};

    d.chart.resize(900, 400);
    ApplyDistanceChartConfig(d.chart, DistanceChartSettings{1.0, 300, 800, nullptr}, &d.history);
    EXPECT_EQ(d.history.LastCopyGeneration(), stale.generation) << "a reset changed the copy's generation";
    ShowDistanceHistory(d.chart, stale);
    EXPECT_TRUE(AllZero(AllSamples(d.chart))) << "the stale curve was written back over the cleared chart";

    ASSERT_TRUE(d.history.Push(120, copy));
    ShowDistanceHistory(d.chart, {copy, d.history.LastCopyGeneration()});
    std::vector<double> expected(600, 0.0);
    expected.back() = 120.0;
    EXPECT_EQ(AllSamples(d.chart), expected);
}

// The reader asks the UI thread for a repaint only with the first report since the last paint.
TEST(DistanceHistory, TwoReportsBeforeAPaintAskForOneRepaint) {
    DistanceChart d;
    d.Configure(1000, 400);
    d.chart.show();
    ASSERT_TRUE(WaitFor([&] { return !d.chart.IsRepaintPending(); })) << "the first paint did not come";

    EXPECT_TRUE(d.Report(100));
    EXPECT_FALSE(d.Report(200)) << "a report found no repaint pending before the paint";
    d.chart.UpdateIfRepaintPending(); // the UI thread, at the report's state message
    ASSERT_TRUE(WaitFor([&] { return !d.chart.IsRepaintPending(); })) << "the repaint did not come";
    EXPECT_TRUE(d.Report(300)) << "after the paint a report did not ask again";
}

// A report that leaves the curve as it was (an empty room reporting 0 on the flat start, someone
// standing still long enough to fill the chart) would paint the same picture: it asks for no
// repaint, so the report wakes the UI thread only for its own state message.
TEST(DistanceHistory, AReportThatLeavesTheCurveAsItIsAsksForNoRepaint) {
    DistanceChart d;
    d.Configure(1000, 400);
    d.chart.show();
    ASSERT_TRUE(WaitFor([&] { return !d.chart.IsRepaintPending(); })) << "the first paint did not come";
    const auto paint = [&] {
        d.chart.UpdateIfRepaintPending();
        return WaitFor([&] { return !d.chart.IsRepaintPending(); });
    };

    EXPECT_FALSE(d.Report(0)) << "0 on the flat start of zeros asked for a repaint";
    EXPECT_FALSE(d.chart.IsRepaintPending());
    const QImage flat = d.Screen();
    EXPECT_TRUE(d.Report(120)) << "a new distance asked for no repaint";
    ASSERT_TRUE(paint()) << "the repaint did not come";
    // The same distance again still moves the step along the chart: each is drawn.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(d.Report(120)) << "report " << i << " of a moving step";
        ASSERT_TRUE(paint()) << "the repaint did not come";
    }
    // Once the whole curve holds 120 the chart no longer changes.
    d.PushConstant(120, 600);
    ASSERT_TRUE(paint()) << "the repaint did not come";
    const QImage full = d.Screen();
    EXPECT_NE(full, flat);
    EXPECT_FALSE(d.Report(120)) << "a report that changes nothing asked for a repaint";
    EXPECT_FALSE(d.chart.IsRepaintPending());
    EXPECT_EQ(d.Screen(), full);
    EXPECT_TRUE(d.Report(121));
}

// A report's repaint puts on the screen only what its composition changed: after reports of someone
// walking about (the curve moves everywhere, with the plot picture under it), each repainted in
// turn, and a marker set (which the whole chart repaints for), the screen holds exactly what a
// paint of the whole chart shows.
TEST(DistanceHistory, RepaintsOfWhatChangedLeaveTheScreenAsAWholePaint) {
    const BitmapPtr picture = MakeTwoColourPicture();
    DistanceChart d;
    d.Configure(1000, 400, 1.0, 300, picture.get());
    d.chart.show();
    ASSERT_TRUE(WaitFor([&] { return !d.chart.IsRepaintPending(); })) << "the first paint did not come";
    const auto onScreen = [&] {
        QApplication::processEvents();
        return d.chart.screen()->grabWindow(d.chart.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage first = onScreen();
    for (int i = 0; i < 120; ++i) {
        d.Report(std::int32_t(400 + 300 * std::sin(i * 0.13)) + (i % 7 == 0 ? 250 : 0));
        d.chart.UpdateIfRepaintPending(); // the UI thread, at the report's state message
        if (i % 10 == 9) {
            const QImage shown = onScreen();
            ASSERT_EQ(shown, d.Screen()) << "after report " << i;
        } else {
            QApplication::processEvents();
        }
    }
    EXPECT_NE(onScreen(), first) << "the reports changed nothing on the screen";
    d.chart.EnableMarkers(1);
    d.chart.AddMarker(150);
    d.chart.Redraw();
    d.Report(100);
    d.chart.UpdateIfRepaintPending();
    const QImage marked = onScreen();
    EXPECT_EQ(marked, d.Screen());
    d.Report(700);
    d.chart.UpdateIfRepaintPending();
    EXPECT_EQ(onScreen(), d.Screen());
}

TEST(DistanceHistory, DisplayResetWhileTheReaderPushes) {
    DistanceChart d;
    d.Configure(1000, 400);
    d.chart.show();
    std::atomic<bool> stop{false};
    std::atomic<int> pushes{0};
    std::thread reader([&] {
        for (int value = 0; !stop.load(); ++value) {
            d.Report(value % 800);
            pushes.fetch_add(1);
            // Reports come faster than any real module sends them, yet leave the UI thread room.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    // Resizes during a run: every reset re-allocates the history and reconfigures the chart.
    for (int round = 0; round <= 8; ++round) { // the last round keeps 300
        const int length = round % 2 ? 150 : 300;
        d.chart.resize(1000 - round, 400);
        ApplyDistanceChartConfig(d.chart, DistanceChartSettings{1.0, length, 800, nullptr}, &d.history);
        d.chart.UpdateIfRepaintPending();
        QApplication::processEvents();
    }
    while (pushes.load() < 1000) {
        std::this_thread::yield();
    }
    stop.store(true);
    reader.join();
    EXPECT_EQ(d.history.GetLength(), 300);
    d.chart.UpdateIfRepaintPending();
    ASSERT_TRUE(WaitFor([&] { return !d.chart.IsRepaintPending(); })) << "the last repaint did not come";
    // After the last reset every report went through whole: the newest samples are the history.
    const auto history = d.history.Snapshot();
    d.Report(799);
    const auto shown = NewestSamples(d.chart, 300);
    EXPECT_EQ(shown.back(), 799.0);
    EXPECT_EQ(shown[298], double(history.back()));
}

} // namespace
