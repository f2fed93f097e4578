// The review of several recordings on one timeline, on the offscreen platform: two recordings
// whose session logs overlap by a known offset line up by time, the view zooms (keys and wheel)
// from the whole span to a few reports and back, the position moves by a report, A-B is exported
// for both, and the timeline reads as a chart with the position and each recording's values.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ShownTexts.h"
#include "TempDir.h"
#include "TimelineRecordings.h"
#include "app/MultiReviewDlg.h"
#include "app/ZELK_Drelo7_Pem4ToolApp.h"

namespace {

TEST(MultiReviewWindow, TwoRecordingsLineUpByTimeZoomAndExportTheirRangeTogether) {
    const shown_texts::CShownLanguage english(true);
    TempDir dir;
    const std::int64_t a0 = *ParseSessionStamp("Drelo7Pem4TOOL_20260501_140300_000.dat") + 10;
    const std::int64_t b0 = a0 + 2010; // B's first report, 2010 ms after A's by the logs
    const std::string a = MakeRecording(dir.Path() / "a", "20260501_140300_000", 100, 1, 100, a0);
    const std::string b = MakeRecording(dir.Path() / "b", "20260501_140302_000", 60, 2, 300, b0);
    std::string error;
    EXPECT_EQ(CMultiReviewDlg::Open({a}, 50, nullptr, error), nullptr) << "one recording is the single review's";
    EXPECT_EQ(CMultiReviewDlg::Open({a, (dir.Path() / "missing.dat").string()}, 50, nullptr, error), nullptr);
    EXPECT_NE(error.find("missing.dat"), std::string::npos) << error;
    CMultiReviewDlg* window = CMultiReviewDlg::Open({a, b}, 50, nullptr, error);
    ASSERT_NE(window, nullptr) << error;
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    std::unique_ptr<CMultiReviewDlg> owned(window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    const CSharedTimeline& timeline = window->Timeline();
    EXPECT_TRUE(timeline.At(0).times.FromLogLines() && timeline.At(1).times.FromLogLines());
    const TimelineView whole{a0, b0 + 60 * 50 - a0};
    EXPECT_EQ(window->View(), whole);
    EXPECT_EQ(window->Position(), a0);

    // The position where B begins: A shows its frame 41 (1-based), B its first.
    window->SetPosition(b0);
    const QString text = window->PositionText();
    EXPECT_TRUE(text.contains(QStringLiteral("frame 41, Moving target, 140 cm"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("frame 1, Motionless target, 300 cm"))) << text.toStdString();
    auto* plot = window->findChild<QWidget*>(QStringLiteral("multiTimeline"));
    ASSERT_NE(plot, nullptr);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(plot);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->role(), QAccessible::Chart);
    EXPECT_EQ(access->text(QAccessible::Description), text);

    // Keys: a report on, zoom in until single reports, back to the whole span.
    plot->setFocus();
    QTest::keyClick(plot, Qt::Key_Right);
    EXPECT_EQ(window->Position(), b0 + 50);
    EXPECT_TRUE(window->PositionText().contains(QStringLiteral("frame 2, Motionless target, 301 cm")));
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(plot, Qt::Key_Plus);
    }
    EXPECT_EQ(window->View().spanMs, 4 * 50) << "down to four reports across";
    EXPECT_LE(window->View().startMs, window->Position());
    EXPECT_GT(window->View().startMs + window->View().spanMs, window->Position());
    QTest::keyClick(plot, Qt::Key_0);
    EXPECT_EQ(window->View(), whole);
    // The wheel zooms about the pointer: the moment under it stays there.
    const QPointF under(plot->width() / 4.0, 30);
    const std::int64_t before =
        window->View().startMs + std::int64_t(under.x() * double(window->View().spanMs) / plot->width());
    QWheelEvent wheel(under, plot->mapToGlobal(under), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(plot, &wheel);
    EXPECT_LT(window->View().spanMs, whole.spanMs);
    const std::int64_t after =
        window->View().startMs + std::int64_t(under.x() * double(window->View().spanMs) / plot->width());
    EXPECT_NEAR(double(after), double(before), double(window->View().spanMs) / plot->width() + 1);

    // A at A's frame 41, B two reports later: both recordings' frames of that time, in time order.
    window->SetPosition(timeline.FrameMs(0, 40));
    QTest::keyClick(plot, Qt::Key_A);
    window->SetPosition(timeline.FrameMs(0, 42));
    QTest::keyClick(plot, Qt::Key_B);
    const std::string exported = (dir.Path() / "range.csv").string();
    ASSERT_TRUE(window->ExportRangeTo(exported, error)) << error;
    std::ifstream file(exported);
    const std::string csv{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 6) << csv;
    EXPECT_NE(csv.find(",Drelo7Pem4TOOL_20260501_140302_000.dat,2,2,301\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",Drelo7Pem4TOOL_20260501_140300_000.dat,43,1,142\n"), std::string::npos) << csv;
}

// Its texts follow the main window's setting: Chinese by default, English with Captions="ENG"
// (with any UI language), every one of them.
TEST(MultiReviewWindow, ItSpeaksChineseByDefaultAndEnglishWithTheCaptionsSetting) {
    TempDir dir;
    const std::int64_t a0 = *ParseSessionStamp("Drelo7Pem4TOOL_20260501_140300_000.dat") + 10;
    const std::string a = MakeRecording(dir.Path() / "a", "20260501_140300_000", 100, 1, 100, a0);
    const std::string b = MakeRecording(dir.Path() / "b", "20260501_140302_000", 60, 0, 300, a0 + 2010);
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "Captions=ENG" : "the default");
        const shown_texts::CShownLanguage language(english);
        std::string error;
        std::unique_ptr<CMultiReviewDlg> window(CMultiReviewDlg::Open({a, b}, 50, nullptr, error));
        ASSERT_NE(window, nullptr) << error;
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->SetPosition(a0 + 2010);
        if (english) {
            EXPECT_EQ(shown_texts::ChineseTexts(window.get()), "");
            EXPECT_EQ(window->windowTitle(), QStringLiteral("Review of 2 recordings"));
            continue;
        }
        EXPECT_EQ(window->windowTitle(), QStringLiteral("回看 2 个记录"));
        const QString text = window->PositionText();
        EXPECT_TRUE(text.contains(QStringLiteral("第 41 帧，运动目标，140 厘米"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("第 1 帧，无人，300 厘米"))) << text.toStdString();
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            EXPECT_TRUE(HasChineseCharacter(button->text().toStdWString())) << button->text().toStdString();
        }
    }
}

TEST(MultiReviewWindow, ReviewTakesSeveralFilesUpToTheNextOption) {
    struct Case {
        std::vector<const char*> args;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {{"tool"}, {}},
        {{"tool", "--review", "a.dat"}, {"a.dat"}},
        {{"tool", "--review", "--odd.dat", "b.dat", "--fleet"}, {"--odd.dat", "b.dat"}},
        {{"tool", "--review", "a.dat", "", "b.dat"}, {"a.dat", "b.dat"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CZELK_Drelo7_Pem4ToolApp::ReviewFilesFromArguments(int(c.args.size()), c.args.data()), c.files);
    }
}

} // namespace
