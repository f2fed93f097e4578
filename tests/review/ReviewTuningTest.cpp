// Tuning in a review window: marks made at the frame shown land in the recording's marks file, and
// the figures of the whole recording and of the range between A and B follow them.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>

#include "MainWindowFixture.h"
#include "RecordingFixture.h"
#include "app/ChartContextMenu.h"
#include "app/ReviewDlg.h"
#include "app/ReviewTimeline.h"
#include "app/ReviewTuning.h"
#include "common/Files.h"
#include "controls/MessageBox.h"
#include "resources/StringTable.h"
#include "tuning/TruthMarks.h"

namespace {

using namespace review_test;

class ReviewTuningTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUiLanguageId(language);
        SetProgramPathOverrideA(folder.Root().c_str());
        // Nobody at 0..9, moving at 10..29, still at 30..39, nobody at 40..49.
        WriteFile(path, RecordingOf(Scene(10, 20, 10, 10)));
        QString error;
        dialog = CReviewDlg::Open(QString::fromStdString(path), 50, nullptr, &error);
        ASSERT_TRUE(dialog) << error.toStdString();
        dialog->show();
    }
    void TearDown() override {
        dialog.reset();
        SetProgramPathOverrideA(nullptr);
        SetUiLanguageId(kLangIdChineseSimplified);
    }

    CReviewTuningWnd* OpenTuning() {
        for (QAction* action : dialog->ChartMenu()->Menu()->actions()) {
            if (action->objectName() == "openReviewTuning") {
                action->trigger();
            }
        }
        return dialog->findChild<CReviewTuningWnd*>();
    }
    void MarkAt(CReviewTuningWnd& tuning, std::size_t frame, Truth truth) {
        dialog->Player().Seek(frame);
        ASSERT_TRUE(tuning.Mark(truth));
    }

    app_test::TempProgramFolder folder;
    std::string path = folder.Path("Drelo7Pem4TOOL_20260501_140307_125.dat");
    std::unique_ptr<CReviewDlg> dialog;
    // The checks of the figures read the English texts.
    std::uint16_t language = kLangIdEnglishUS;
};

// Under the table the tool starts with, simplified Chinese.
class ReviewTuningChineseTest : public ReviewTuningTest {
protected:
    ReviewTuningChineseTest() { language = kLangIdChineseSimplified; }
};

TEST_F(ReviewTuningTest, MarksAtTheFrameShownGiveTheFiguresOfTheWholeAndOfTheRange) {
    CReviewTuningWnd* tuning = OpenTuning();
    ASSERT_NE(tuning, nullptr) << "the chart's menu opens the tuning window";
    EXPECT_NE(tuning->WholeFiguresText().indexOf("No marks"), -1);

    MarkAt(*tuning, 0, Truth::Empty);
    MarkAt(*tuning, 8, Truth::Present);
    MarkAt(*tuning, 38, Truth::Empty);

    const MarksFileResult marks = ReadMarksFile(folder.Path("Drelo7Pem4TOOL_20260501_140307_125.marks.csv"));
    ASSERT_EQ(marks.status, MarksFileResult::Status::Read) << marks.error;
    const std::vector<TruthMark> expected = {
        {0, Truth::Empty, std::nullopt}, {8, Truth::Present, std::nullopt}, {38, Truth::Empty, std::nullopt}};
    EXPECT_EQ(marks.marks, expected);
    EXPECT_EQ(tuning->Spans().size(), 3u);

    // Seen two reports (100 ms) after the walk-in at 8; let go two reports after the leave at 38.
    const std::string whole = tuning->WholeFiguresText().toStdString();
    EXPECT_NE(whole.find("detection latency: 0.100 s"), std::string::npos) << whole;
    EXPECT_NE(whole.find("clear latency: 0.100 s"), std::string::npos) << whole;
    EXPECT_NE(tuning->RangeFiguresText().indexOf("A and B"), -1);

    dialog->Player().Seek(35);
    dialog->Player().SetMarkA();
    dialog->Player().Seek(45);
    dialog->Player().SetMarkB();
    tuning->Refresh();
    const std::string range = tuning->RangeFiguresText().toStdString();
    EXPECT_NE(range.find("11 reports"), std::string::npos) << range;
    EXPECT_NE(range.find("detection latency: -"), std::string::npos) << range;
    EXPECT_NE(range.find("clear latency: 0.100 s"), std::string::npos) << range;
}

// The columns of the truth strip, as in a band 10 pixels wide over 20 frames (two frames a column).
TEST(ReviewTimelineTruth, ColumnsShowTheMarkedTruthAndNothingWhereNoMarkCovers) {
    constexpr auto E = Truth::Empty;
    constexpr auto P = Truth::Present;
    const std::optional<Truth> _;
    struct Case {
        const char* what;
        std::vector<TruthSpan> spans;
        std::vector<std::optional<Truth>> columns;
    };
    const Case cases[] = {
        {"no marks", {}, {_, _, _, _, _, _, _, _, _, _}},
        {"nothing before the first mark", {{6, 20, E}}, {_, _, _, E, E, E, E, E, E, E}},
        {"empty, then present, then empty", {{0, 8, E}, {8, 14, P}, {14, 20, E}}, {E, E, E, E, P, P, P, E, E, E}},
        {"present wins a shared column", {{0, 5, E}, {5, 20, P}}, {E, E, P, P, P, P, P, P, P, P}},
        {"a one-frame presence is kept", {{0, 9, E}, {9, 10, P}, {10, 20, E}}, {E, E, E, E, P, E, E, E, E, E}},
        {"a span past the end is clipped", {{16, 40, P}}, {_, _, _, _, _, _, _, _, P, P}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CReviewTimeline::TruthColumns(c.spans, 20, 10), c.columns) << c.what;
    }
    EXPECT_TRUE(CReviewTimeline::TruthColumns({{0, 20, P}}, 0, 10) == std::vector<std::optional<Truth>>(10))
        << "an empty recording";
}

// The timeline under the slider: the marks file beside the recording when the window opens, the
// marks made in the tuning window, and a damaged file that draws nothing.
TEST_F(ReviewTuningTest, TheTimelineShowsTheMarkedTruth) {
    auto* timeline = dialog->findChild<CReviewTimeline*>();
    ASSERT_NE(timeline, nullptr);
    const QString presenceOnly = timeline->accessibleDescription();
    EXPECT_EQ(presenceOnly.indexOf("marked"), -1) << presenceOnly.toStdString();

    CReviewTuningWnd* tuning = OpenTuning();
    ASSERT_NE(tuning, nullptr);
    MarkAt(*tuning, 10, Truth::Empty);
    MarkAt(*tuning, 20, Truth::Present);
    // 10..19 nobody there (20%), 20..49 someone there (60%).
    EXPECT_EQ(timeline->accessibleDescription(), presenceOnly + "; marked someone there 60%, nobody there 20%");
    const QImage drawn = timeline->grab().toImage();
    ASSERT_FALSE(drawn.isNull());
    const auto topAt = [&](double share) { return drawn.pixelColor(int(share * (drawn.width() - 1)), 0); };
    EXPECT_EQ(topAt(0.05), drawn.pixelColor(int(0.05 * (drawn.width() - 1)), drawn.height() - 1))
        << "no strip before the first mark";
    EXPECT_NE(topAt(0.30), topAt(0.80)) << "nobody there and someone there differ";
    for (const double share : {0.30, 0.80}) {
        EXPECT_NE(topAt(share), drawn.pixelColor(int(share * (drawn.width() - 1)), drawn.height() - 1))
            << "the strip is drawn over the band at " << share;
    }
    dialog.reset();

    // A new window reads the marks from the file beside the recording.
    QString error;
    dialog = CReviewDlg::Open(QString::fromStdString(path), 50, nullptr, &error);
    ASSERT_TRUE(dialog) << error.toStdString();
    timeline = dialog->findChild<CReviewTimeline*>();
    EXPECT_EQ(timeline->accessibleDescription(), presenceOnly + "; marked someone there 60%, nobody there 20%");
    dialog.reset();

    // A file that does not parse draws no strip and leaves the rest as it was.
    app_test::WriteText(MarksPathFor(path), "frame,truth,distance_cm\n10,maybe,\n");
    dialog = CReviewDlg::Open(QString::fromStdString(path), 50, nullptr, &error);
    ASSERT_TRUE(dialog) << error.toStdString();
    timeline = dialog->findChild<CReviewTimeline*>();
    EXPECT_EQ(timeline->accessibleDescription(), presenceOnly);
}

TEST_F(ReviewTuningChineseTest, TheTuningTextsComeFromTheChineseTable) {
    QAction* open = nullptr;
    for (QAction* action : dialog->ChartMenu()->Menu()->actions()) {
        open = action->objectName() == "openReviewTuning" ? action : open;
    }
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text().toStdString(), "调参…");
    CReviewTuningWnd* tuning = OpenTuning();
    ASSERT_NE(tuning, nullptr);
    EXPECT_EQ(tuning->WholeFiguresText().toStdString(), "尚无标记。");
    MarkAt(*tuning, 0, Truth::Empty);
    MarkAt(*tuning, 8, Truth::Present);

    struct Case {
        const char* what;
        QString text;
        const char* chinese;
    };
    const Case cases[] = {
        {"caption", tuning->windowTitle(), "调参：回放："},
        {"figures", tuning->WholeFiguresText(), "50 个报告，2 个标记\n检测延迟："},
        {"range", tuning->RangeFiguresText(), "请设置标记A和B以选定区间。"},
        {"distance", tuning->findChild<QSpinBox*>()->suffix(), " 厘米"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.text.startsWith(QString::fromUtf8(c.chinese))) << c.what << ": " << c.text.toStdString();
    }
    for (QPushButton* button : tuning->findChildren<QPushButton*>()) {
        EXPECT_TRUE(button->text().startsWith(QString::fromUtf8("在此标记："))) << button->text().toStdString();
    }
}

} // namespace
