// Tuning in a review window: marks made at the frame shown land in the recording's marks file, and
// the figures of the whole recording and of the range between A and B follow them.
#include <gtest/gtest.h>

#include <QAccessible>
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
#include "controls/DialogBuilder.h"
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

// The timeline with marks: a truth strip a reader can see, the runs the figures count drawn in a
// row of their own, and the range between A and B over the band; each a region assistive technology
// finds with its name and what it shows.
//   Reports: nobody 0..9, moving 10..29, motionless 30..39, nobody 40..49, 50 ms apart.
//   Marks: nobody there from 10, someone there from 20.
//   False presence: 10..19 (the stretch the marks begin with), 0.5 s; drop-out: 40..49, up to
//   one report past the end, 0.5 s. Range: A at frame 35, B at 45, shown 1-based: 36 to 46.
TEST_F(ReviewTuningTest, TheTimelineDrawsTheTruthTheRunsAndTheRangeAsRegionsOfTheirOwn) {
    auto* timeline = dialog->findChild<CReviewTimeline*>();
    ASSERT_NE(timeline, nullptr);
    QAccessibleInterface* band = QAccessible::queryAccessibleInterface(timeline);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->role(), QAccessible::Chart);
    ASSERT_EQ(band->childCount(), CReviewTimeline::kRegionCount);
    const auto region = [&](CReviewTimeline::Region r) { return band->child(int(r)); };
    EXPECT_EQ(region(CReviewTimeline::Region::Truth)->text(QAccessible::Description), "No marks yet.");
    EXPECT_TRUE(region(CReviewTimeline::Region::Truth)->state().invisible) << "no strip without marks";

    CReviewTuningWnd* tuning = OpenTuning();
    ASSERT_NE(tuning, nullptr);
    MarkAt(*tuning, 10, Truth::Empty);
    MarkAt(*tuning, 20, Truth::Present);
    dialog->Player().Seek(35);
    qobject_cast<QPushButton*>(ControlById(dialog.get(), IDC_REVIEW_MARK_A))->click();
    dialog->Player().Seek(45);
    qobject_cast<QPushButton*>(ControlById(dialog.get(), IDC_REVIEW_MARK_B))->click();

    struct Expected {
        CReviewTimeline::Region region;
        const char* name;
        const char* description;
    };
    const Expected regions[] = {
        {CReviewTimeline::Region::Truth, "Marked truth", "marked someone there 60%, nobody there 20%"},
        {CReviewTimeline::Region::Runs, "False presence and drop-outs",
         "false presence: 1 runs, 0.500 s; drop-outs: 1 runs, 0.500 s"},
        {CReviewTimeline::Region::Range, "Range A–B", "frames 36 to 46 (11 reports)"},
    };
    const QRect bandOnScreen(timeline->mapToGlobal(QPoint(0, 0)), timeline->size());
    for (const Expected& e : regions) {
        QAccessibleInterface* p = region(e.region);
        ASSERT_NE(p, nullptr) << e.name;
        EXPECT_EQ(p->text(QAccessible::Name).toStdString(), e.name);
        EXPECT_EQ(p->text(QAccessible::Description).toStdString(), e.description);
        EXPECT_FALSE(p->state().invisible) << e.name;
        EXPECT_TRUE(bandOnScreen.contains(p->rect())) << e.name;
        EXPECT_EQ(band->indexOfChild(p), int(e.region));
        EXPECT_EQ(p->parent(), band);
    }

    const TimelineRows rows = timeline->Rows();
    EXPECT_GE(rows.truthHeight, kMinTimelineRowPx) << "a truth strip to be read at a glance";
    EXPECT_GE(rows.runsHeight, kMinTimelineRowPx);
    const QImage drawn = timeline->grab().toImage();
    ASSERT_FALSE(drawn.isNull());
    const auto at = [&](double share, int y) { return drawn.pixelColor(int(share * (drawn.width() - 1)), y); };
    const int runsRow = rows.runsTop + rows.runsHeight / 2;
    const int presenceRow = rows.presenceTop + rows.presenceHeight / 2;
    // The strip fills its row: the same colour at its top and bottom line.
    EXPECT_EQ(at(0.5, 0), at(0.5, rows.truthHeight - 1)) << "someone there, the whole row";
    EXPECT_NE(at(0.5, 0), at(0.3, 0)) << "someone there and nobody there";
    // A point on the screen finds the region drawn there.
    const auto regionAt = [&](double share, int y) {
        return band->childAt(bandOnScreen.left() + int(share * (drawn.width() - 1)), bandOnScreen.top() + y);
    };
    EXPECT_EQ(regionAt(0.3, 1), region(CReviewTimeline::Region::Truth));
    EXPECT_EQ(regionAt(0.3, runsRow), region(CReviewTimeline::Region::Runs));
    EXPECT_EQ(regionAt(0.8, presenceRow), region(CReviewTimeline::Region::Range));
    EXPECT_EQ(regionAt(0.3, presenceRow), nullptr);
    // The runs' row: false presence at 10..19, nothing at 20..39, a drop-out at 40..49.
    const QColor falsePresence = at(0.3, runsRow);
    const QColor nothing = at(0.5, runsRow);
    const QColor dropout = at(0.95, runsRow);
    EXPECT_NE(falsePresence, nothing);
    EXPECT_NE(dropout, nothing);
    EXPECT_NE(falsePresence, dropout);
    EXPECT_EQ(at(0.1, runsRow), nothing) << "no run before the first mark";
    // The range is bracketed along the band's top and bottom edges between A and B (frames 35 to
    // 45), and leaves the colours of the rows alone: motionless at 32 and at 37 alike.
    const int bottom = drawn.height() - 1;
    EXPECT_EQ(at(37.0 / 49, 0), at(43.0 / 49, bottom));
    EXPECT_NE(at(37.0 / 49, 0), at(37.0 / 49, rows.truthHeight - 1)) << "the bracket over the truth strip";
    EXPECT_NE(at(32.0 / 49, bottom), at(37.0 / 49, bottom));
    EXPECT_EQ(at(32.0 / 49, presenceRow), at(37.0 / 49, presenceRow));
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
