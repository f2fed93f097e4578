// The review window on the offscreen platform: what it shows at a slider position is the frame the
// command-line decode gives there, its export of a marked range is the decode of those frames, the
// keys move the player, the chart's menu opens from the keyboard and for assistive technology, and
// a recording dropped on the main window opens beside its live run.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "MainWindowFixture.h"
#include "RecordingFixture.h"
#include "app/ChartContextMenu.h"
#include "app/ReviewDlg.h"
#include "chart/WaveWnd.h"
#include "cli/ZelkRadarCli.h"
#include "common/Files.h"
#include "common/Strings.h"
#include "controls/ColorStatic.h"
#include "controls/DialogBuilder.h"
#include "imaging/GdiplusQt.h"

namespace {

using namespace review_test;

// Two null pictures count as the same and a null never equals a real one, so a state without a
// picture can still be compared with a control that shows none.
bool SamePicture(const GpBitmap* a, const GpBitmap* b) {
    if (!a || !b) {
        return a == b;
    }
    // Both sides are brought to ARGB32 first because QImage also compares formats: the same pixels
    // held in two formats would otherwise count as different.
    return Gdiplus_BitmapImage(a)->convertToFormat(QImage::Format_ARGB32) ==
           Gdiplus_BitmapImage(b)->convertToFormat(QImage::Format_ARGB32);
}

// What `zelk-radar decode FILE` prints: the CSV and the summary line.
struct CommandLineDecode {
    // Taken from the command's output stream with the header line still in it, so row n + 1 holds
    // frame n.
    std::string csv;
    // Taken from the command's error stream, which carries the summary when the decode succeeds;
    // it ends with a newline.
    std::string summary;
    std::vector<std::pair<int, int>> frames; // state, distance per frame
};

// Runs the command in-process with string streams in place of the console, so its output serves as
// the reference the window is compared with. It returns a value, so it can't use ASSERT macros: a
// failed run is recorded and the caller goes on with whatever was printed. Callers that index into
// frames check its size first.
CommandLineDecode DecodeWithCommandLine(const std::string& path) {
    std::ostringstream out;
    std::ostringstream err;
    const char* argv[] = {"zelk-radar", "decode", path.c_str()};
    EXPECT_EQ(zelk::cli::RunZelkRadar(3, argv, out, err), 0) << err.str();
    CommandLineDecode decode{out.str(), err.str(), {}};
    std::istringstream lines(decode.csv);
    std::string line;
    // Reads the header and drops it, so that frames[0] is the first frame.
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        int frame = 0, state = 0, distance = 0;
        // The frame number is parsed to get past it but not stored; a frame is known by its place
        // in the vector. The zeros set above stand for any field that does not parse.
        std::sscanf(line.c_str(), "%d,%d,%d", &frame, &state, &distance);
        decode.frames.emplace_back(state, distance);
    }
    return decode;
}

// Writes one damaged recording of 800 frames for each test and catches message boxes instead of
// showing them. Tests open the window themselves through OpenReview, so they can first put other
// files beside the recording.
class ReviewWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetProgramPathOverrideA(folder.Root().c_str());
        // The hook answers OK at once, so no box waits for a user, and keeps each record for the
        // test to examine. It captures this, so TearDown has to put the previous hook back before
        // the fixture goes away.
        previousHook = SetMessageBoxHook([this](const MessageBoxRecord& box) {
            boxes.push_back(box);
            return IDOK;
        });
        // Noise in front, a broken tail amid the moving part and an unfinished frame at the end.
        Bytes bytes = {0x10, 0x20};
        // Gives nobody at 0..99, moving at 100..399, motionless at 400..749 and nobody at
        // 750..799. The damage is 2 bytes in front, 7 after frame 200 and 3 at the end, 12 in all,
        // and adds no frame to the 800.
        const std::vector<Report> scene = Scene(100, 300, 350, 50);
        for (std::size_t i = 0; i < scene.size(); ++i) {
            Append(bytes, FrameBytes(scene[i].state, scene[i].distance));
            if (i == 200) {
                Append(bytes, {0xAA, 0xAA, 0x01, 0x10, 0x00, 0x5A, 0x5A});
            }
        }
        Append(bytes, {0xAA, 0xAA, 0x02});
        WriteFile(path, bytes);
    }
    void TearDown() override {
        // The window goes first, while the hook and the program path it was opened under are still
        // in place.
        dialog.reset();
        SetMessageBoxHook(previousHook);
        SetProgramPathOverrideA(nullptr);
    }
    // Opens the recording directly, without the progress step of OpenAndShow, at 50 ms per report.
    // The fixture owns the window, and a second call replaces the first one's.
    CReviewDlg& OpenReview() {
        QString error;
        dialog = CReviewDlg::Open(QString::fromStdString(path), 50, nullptr, &error);
        EXPECT_TRUE(dialog) << error.toStdString();
        dialog->show();
        return *dialog;
    }
    // Finds a control of the open window by its id; null if the control is not a T. It needs
    // OpenReview to have run, since it looks inside dialog.
    template <typename T> T* Control(int id) const { return qobject_cast<T*>(ControlById(dialog.get(), id)); }

    // Declared before path, whose initializer uses it; members are initialized in the order of
    // declaration.
    app_test::TempProgramFolder folder;
    std::string path = folder.Path("recording.dat");
    MessageBoxHook previousHook;
    std::vector<MessageBoxRecord> boxes;
    // Empty until OpenReview. Windows opened through OpenAndWait are not held here.
    std::unique_ptr<CReviewDlg> dialog;
};

TEST_F(ReviewWindowTest, NumberPictureButtonsAndChartAtASliderPositionAreTheDecodersFrame) {
    const CommandLineDecode decode = DecodeWithCommandLine(path);
    ASSERT_EQ(decode.frames.size(), 800u);
    CReviewDlg& review = OpenReview();
    ASSERT_FALSE(SamePicture(review.PictureOf(1), review.PictureOf(2)))
        << "the pictures tell the states apart";
    // Controls are looked up by number: 1500 is the chart, 1403 the distance, 1400 the picture,
    // 1401 and 1402 the buttons for states 1 and 2.
    auto* chart = Control<CWaveWnd>(1500);
    const int length = review.HistoryLength();
    // Covers both ends, the step from nobody to moving at 99 and 100, and frames behind the damage
    // that follows frame 200. The slider already stands at 0 when the window opens, so the first
    // round checks the window as opened.
    for (const int position : {0, 99, 100, 250, 420, 799}) {
        Control<QSlider>(IDC_REVIEW_SLIDER)->setValue(position);
        const auto [state, distance] = decode.frames[std::size_t(position)];
        EXPECT_EQ(Control<CColorStatic>(1403)->text(), QString::number(distance)) << position;
        EXPECT_TRUE(SamePicture(Control<CColorStatic>(1400)->GetImage(), review.PictureOf(state)))
            << position;
        // A state other than 1 or 2 must leave both buttons unchecked.
        EXPECT_EQ(Control<QRadioButton>(1401)->isChecked(), state == 1) << position;
        EXPECT_EQ(Control<QRadioButton>(1402)->isChecked(), state == 2) << position;
        // The buffer has room for four histories, as the chart may hand back more samples than it
        // shows; the comparison below uses the last length of those copied.
        std::vector<double> samples(std::size_t(length) * 4);
        const int copied = chart->GetCurveBuffer(0)->CopySamplesAsDouble(samples.data(), int(samples.size()));
        ASSERT_GE(copied, length);
        for (int i = 0; i < length; ++i) {
            // The newest sample belongs to the slider's frame and the older ones go back from
            // there. With 300 entries at position 420, entry 0 is frame 121 and entry 299 is frame
            // 420. At position 0 all entries but the last fall before the recording and must read
            // 0.
            const int frame = position - (length - 1) + i;
            const double expected = frame < 0 ? 0.0 : decode.frames[std::size_t(frame)].second;
            ASSERT_EQ(samples[std::size_t(copied - length + i)], expected)
                << "position " << position << ", entry " << i;
        }
    }
}

TEST_F(ReviewWindowTest, TheMarkedRangeExportsWhatTheCommandLineDecodesOfThoseFrames) {
    const CommandLineDecode decode = DecodeWithCommandLine(path);
    OpenReview();
    EXPECT_FALSE(Control<QPushButton>(IDC_REVIEW_EXPORT)->isEnabled()) << "no range without two marks";
    // A is set behind B on purpose: the export has to put the two in order and run from 120 to
    // 480, both included.
    Control<QSlider>(IDC_REVIEW_SLIDER)->setValue(480);
    QTest::mouseClick(Control<QPushButton>(IDC_REVIEW_MARK_A), Qt::LeftButton);
    Control<QSlider>(IDC_REVIEW_SLIDER)->setValue(120);
    QTest::mouseClick(Control<QPushButton>(IDC_REVIEW_MARK_B), Qt::LeftButton);
    ASSERT_TRUE(Control<QPushButton>(IDC_REVIEW_EXPORT)->isEnabled());
    const std::string csv = folder.Path("range.csv");
    ASSERT_TRUE(dialog->ExportRangeTo(QString::fromStdString(csv)));
    std::istringstream lines(decode.csv);
    std::string expected;
    std::string line;
    for (int row = 0; std::getline(lines, line); ++row) {
        // Row 0 is the header and frame n stands in row n + 1, so frames 120..480 are rows
        // 121..481, which makes 361 frames. The rows keep their frame numbers from the whole
        // recording.
        if (row == 0 || (row >= 121 && row <= 481)) {
            expected += line + "\n";
        }
    }
    EXPECT_EQ(app_test::ReadText(csv), expected);
    // A file that cannot be written says so and reports failure.
    EXPECT_FALSE(dialog->ExportRangeTo(QString::fromStdString(folder.Path("no-such-folder/range.csv"))));
    // One box in all: the successful export before it raised none.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(L"no-such-folder/range.csv"), std::wstring::npos);
}

TEST_F(ReviewWindowTest, ADamagedRecordingShowsTheCountsTheCommandLineReports) {
    const CommandLineDecode decode = DecodeWithCommandLine(path);
    // Pins the reference itself before the window is compared with it: 2 + 7 + 3 bytes skipped,
    // and one wrong tail from the piece after frame 200. The command prints the full path, the
    // window just the file name.
    ASSERT_EQ(decode.summary, path + ": 800 frames, 12 bytes skipped, 1 wrong tails\n");
    OpenReview();
    const std::string shown = Control<QLabel>(IDC_REVIEW_SUMMARY)->text().toStdString();
    EXPECT_EQ(shown, "recording.dat: 800 frames, 12 bytes skipped, 1 wrong tails");
}

// Opens path as Open recording… does and waits (bounded) until the opening is over; returns the
// review window shown, or null.
CReviewDlg* OpenAndWait(const std::string& path, QWidget* parent = nullptr) {
    // The result comes by signal from the event loop, so connecting after the call still catches
    // it.
    CReviewOpening* opening = CReviewDlg::OpenAndShow(QString::fromStdString(path), 50, parent);
    bool over = false;
    CReviewDlg* shown = nullptr;
    QObject::connect(opening, &CReviewOpening::Finished, [&](CReviewDlg* dialog) {
        over = true;
        shown = dialog;
    });
    // The wait turns the event loop, without which Finished could not arrive. The flag is needed
    // beside the pointer because a failed opening also ends with a null window.
    EXPECT_TRUE(app_test::WaitUntil([&] { return over; }, 20000)) << "the opening of " << path << " to end";
    return shown;
}

TEST_F(ReviewWindowTest, WhatCannotBeARecordingIsReportedAndOpensNoWindow) {
    const std::string fifo = folder.Path("pipe.dat");
    // Creating the FIFO does not block; opening it for reading would, until a writer came.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(folder.Path("folder.dat"));
    // A session log beside a recording holds no report frame.
    app_test::WriteText(folder.Path("session.log"), "[2026-05-01 14:03:07.125] State=1, M_D=120\r\n");
    struct Case {
        std::string path;
        std::wstring says;
    };
    // Each text is looked for inside the message, so an entry may stop partway through the
    // sentence. The log's 44 bytes are 25 for the bracketed time, 9 for the state, 8 for the
    // distance and 2 for the line end.
    const Case cases[] = {
        {folder.Path("missing.dat"), L"missing.dat: cannot be read (No such file or directory)"},
        // Nobody writes the FIFO: reading it would wait for good.
        {fifo, L"pipe.dat: cannot be read (a FIFO (named pipe), not a recording; only a regular file is opened)"},
        {folder.Path("folder.dat"), L"folder.dat: cannot be read (a folder, not a recording"},
        {"/dev/null", L"/dev/null: cannot be read (a character device (a terminal or serial port)"},
        {folder.Path("session.log"), L"session.log: no report frame in 44 bytes (not a recording of the module's reports)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Emptied for each case, so that the count of one below belongs to this file alone.
        boxes.clear();
        EXPECT_EQ(OpenAndWait(c.path), nullptr);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, MessageBoxKind::Error);
        EXPECT_NE(boxes[0].text.find(c.says), std::wstring::npos) << WideToUtf8(boxes[0].text);
    }
}

// The marks beside the recording are read by the window's own thread: a marks file that is a FIFO
// nobody writes once froze it (and a review opened from the main window froze that too). Now it
// opens at once without a strip of marks. A watchdog writes the FIFO's other end should the
// opening wait, so a failure here never hangs the test.
TEST_F(ReviewWindowTest, AMarksFileThatIsAFifoNeitherHoldsTheWindowNorDrawsMarks) {
    // The name the window looks for: the recording's name with .dat replaced by .marks.csv, in the
    // same folder.
    const std::string marks = folder.Path("recording.marks.csv");
    ASSERT_EQ(mkfifo(marks.c_str(), 0600), 0);
    // Both flags are shared between the test's thread and the watchdog, hence atomic: opened tells
    // the watchdog to stop, waited tells the test that it had to step in.
    std::atomic<bool> opened{false};
    std::atomic<bool> waited{false};
    std::thread watchdog([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!opened.load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!opened.load()) {
            waited = true;
            // Opening for writing with O_NONBLOCK succeeds if a reader has the FIFO open or is
            // waiting to, and fails at once otherwise, so the watchdog itself can't hang. Closing
            // the descriptor then gives the reader an end of file.
            const int fd = open(marks.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                close(fd);
            }
        }
    });
    const auto start = std::chrono::steady_clock::now();
    OpenReview();
    opened = true;
    // Joined before waited is read, so the watchdog has had its last word; it also has to be
    // joined before the thread object is destroyed. The watchdog looks at opened every 10 ms, so
    // the join adds little to the time measured below.
    watchdog.join();
    EXPECT_FALSE(waited) << "the window waited for a writer of the marks FIFO";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    struct stat info {};
    // The opening must leave the FIFO as it was and not put a regular file in its place.
    ASSERT_EQ(lstat(marks.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A long recording is read beside the window: the window goes on answering (its event loop turns)
// while a progress window says how far the load is, and Cancel gives the load up with no window
// and no box.
TEST_F(ReviewWindowTest, ALongRecordingLoadsBesideTheWindowWithProgressAndCanBeGivenUp) {
    const std::string big = folder.Path("big.dat");
    {
        // One block has 10,000 frames of 7 bytes; 600 of them give the 6,000,000 frames expected
        // at the end. The inner scope closes the stream, so everything is on disk before the file
        // is opened.
        const Bytes one = RecordingOf(Scene(2000, 3000, 3000, 2000));
        std::ofstream out(big, std::ios::binary);
        for (int i = 0; i < 600; ++i) { // 42 MB, 6 million frames
            out.write(reinterpret_cast<const char*>(one.data()), std::streamsize(one.size()));
        }
    }
    QWidget owner;
    owner.show();
    CReviewOpening* opening = CReviewDlg::OpenAndShow(QString::fromStdString(big), 50, &owner);
    bool over = false;
    CReviewDlg* shown = nullptr;
    QObject::connect(opening, &CReviewOpening::Finished, [&](CReviewDlg* dialog) {
        over = true;
        shown = dialog;
    });
    // The load's end comes through the event loop, so the opening is still under way here.
    opening->SetProgressDelayMs(0);
    // A QPointer, because the opening may delete the progress window when it ends; the pointer
    // then turns null instead of dangling, and the check after the click accepts either outcome.
    const QPointer<QProgressDialog> progress = opening->ProgressWindow();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_FALSE(over);
    QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
    EXPECT_TRUE(over) << "Cancel ends the opening at once";
    EXPECT_EQ(shown, nullptr);
    EXPECT_TRUE(progress.isNull() || !progress->isVisible()) << "the progress window goes with the opening";
    EXPECT_TRUE(boxes.empty());
    // Review windows are children of the owner given to OpenAndShow, so a window left behind by
    // the cancelled load would be found here.
    EXPECT_TRUE(owner.findChildren<CReviewDlg*>().isEmpty());

    int ticks = 0;
    // The timer fires when this thread's event loop turns, so its count shows whether the thread
    // was free during the second load.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(5);
    // Opened again to its end: the whole recording, and the UI thread free all along.
    CReviewDlg* review = OpenAndWait(big, &owner);
    ASSERT_NE(review, nullptr);
    EXPECT_GT(ticks, 0) << "the UI thread turned while the file was read";
    EXPECT_EQ(review->Player().FrameCount(), 6000000u);
    EXPECT_TRUE(review->isVisible());
    EXPECT_TRUE(boxes.empty());
    review->close();
}

TEST_F(ReviewWindowTest, KeysStepJumpAndPlay) {
    CReviewDlg& review = OpenReview();
    QSlider* slider = Control<QSlider>(IDC_REVIEW_SLIDER);
    struct Case {
        Qt::Key key;
        std::size_t expected;
    };
    // Runs: nobody 0-99, moving 100-399, motionless 400-749, nobody 750-799.
    const Case cases[] = {{Qt::Key_Right, 1}, {Qt::Key_Down, 100}, {Qt::Key_Down, 400}, {Qt::Key_Left, 399},
                          {Qt::Key_Up, 100},  {Qt::Key_End, 799},  {Qt::Key_Up, 750},   {Qt::Key_Home, 0}};
    // Each key starts from where the last one left the player. Down goes to the start of the next
    // run (1 to 100, then 400); Up goes back to the start of the run it is in (399 to 100, 799 to
    // 750).
    for (const Case& c : cases) {
        QTest::keyClick(slider, c.key);
        EXPECT_EQ(review.Player().Position(), c.expected) << QKeySequence(c.key).toString().toStdString();
        EXPECT_EQ(slider->value(), int(c.expected));
    }
    QTest::keyClick(slider, Qt::Key_Space);
    EXPECT_TRUE(review.Player().IsPlaying());
    // The last key was Home, so playback starts from 0 and any later position proves it moves.
    EXPECT_TRUE(app_test::WaitUntil([&] { return review.Player().Position() > 0; })) << "playing moves on";
    QTest::keyClick(slider, Qt::Key_Space);
    EXPECT_FALSE(review.Player().IsPlaying());
}

TEST_F(ReviewWindowTest, TheChartMenuOpensFromTheKeyboardAndForAssistiveTechnology) {
    OpenReview();
    auto* chart = Control<CWaveWnd>(1500);
    QMenu* menu = dialog->ChartMenu()->Menu();
    QStringList names;
    for (QAction* action : menu->actions()) {
        names << action->objectName();
    }
    // The order counts too: this is the menu as the user sees it from top to bottom.
    EXPECT_EQ(names, QStringList({"savePicture", "copyData", "openRecording", "openReviewTuning"}));
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_Menu, Qt::NoModifier}, {Qt::Key_F10, Qt::ShiftModifier}}) {
        QTest::keyClick(chart, key, modifiers);
        EXPECT_TRUE(app_test::WaitUntil([&] { return menu->isVisible(); })) << "the menu for key " << key;
        // Hidden after each way of opening it, or the next check would pass on the menu still open
        // from the last one.
        menu->hide();
    }
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(chart);
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->actionInterface(), nullptr);
    ASSERT_TRUE(
        accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    accessible->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_TRUE(app_test::WaitUntil([&] { return menu->isVisible(); }))
        << "the menu for the show-menu action";
    menu->hide();
}

TEST_F(ReviewWindowTest, TheMenuCopiesTheShownHistoryAndSavesPictures) {
    CReviewDlg& review = OpenReview();
    Control<QSlider>(IDC_REVIEW_SLIDER)->setValue(420);
    for (QAction* action : review.ChartMenu()->Menu()->actions()) {
        if (action->objectName() == "copyData") {
            action->trigger();
        }
    }
    const QStringList rows = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
    // One header and one row per report of the history; a newline at the end of the text makes no
    // extra row because empty parts are skipped.
    ASSERT_EQ(rows.size(), review.HistoryLength() + 1);
    EXPECT_EQ(rows.front(), "time,distance");
    // 300 reports at 50 ms: the oldest shown is frame 121, 14.95 s before the newest.
    EXPECT_EQ(rows[1], "-14.950," + QString::number(review.Player().Index().DistanceAt(121)));
    EXPECT_EQ(rows.back(), "0.000," + Control<CColorStatic>(1403)->text());
    const QString chartPng = QString::fromStdString(folder.Path("chart.png"));
    const QString windowPng = QString::fromStdString(folder.Path("window.png"));
    ASSERT_TRUE(review.ChartMenu()->SaveChartPicture(chartPng));
    ASSERT_TRUE(review.ChartMenu()->SaveWindowPicture(windowPng));
    // Pictures are saved in device pixels, so the widget's size is multiplied by the screen's
    // scale before comparing.
    EXPECT_EQ(QImage(chartPng).size(),
              Control<CWaveWnd>(1500)->size() * Control<CWaveWnd>(1500)->devicePixelRatio());
    EXPECT_EQ(QImage(windowPng).size(), review.size() * review.devicePixelRatio());
    // The folder does not exist, so the save has to report failure through its return value.
    EXPECT_FALSE(review.ChartMenu()->SaveChartPicture(QString::fromStdString(folder.Path("none/chart.png"))));
}

class MainWindowDropTest : public app_test::MainWindowTest {};

TEST_F(MainWindowDropTest, ARecordingDroppedOnTheMainWindowOpensAReviewBesideIt) {
    const std::string recording = folder.Path("Log/Drelo7Pem4TOOL_20260501_140307_125.dat");
    std::filesystem::create_directories(folder.Path("Log"));
    WriteFile(recording, RecordingOf(Scene(3, 4, 5, 6)));
    CZELK_Drelo7_Pem4ToolDlg& main = OpenWindow();
    // The drag and drop events keep a pointer to this object without owning it, so it has to
    // outlive both.
    QMimeData data;
    data.setUrls(
        {QUrl::fromLocalFile(QString::fromStdString(recording)), QUrl::fromLocalFile("/tmp/notes.txt")});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&main, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&main, &drop);
    // The drop only starts the opening; the review window appears once the event loop has
    // delivered the loaded recording.
    EXPECT_TRUE(app_test::WaitUntil([&] { return !main.findChildren<CReviewDlg*>().isEmpty(); }, 20000))
        << "the review window of the dropped recording";
    const QList<CReviewDlg*> reviews = main.findChildren<CReviewDlg*>();
    // Two files were dropped and one window opens: the text file beside the recording is passed
    // over without spoiling the drop.
    ASSERT_EQ(reviews.size(), 1);
    EXPECT_TRUE(reviews[0]->isVisible());
    // 3 + 4 + 5 + 6 reports, the whole scene.
    EXPECT_EQ(reviews[0]->Player().FrameCount(), 18u);
    EXPECT_FALSE(main.IsRunning());
    QMimeData other;
    other.setUrls({QUrl::fromLocalFile("/tmp/notes.txt")});
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
    // Cleared beforehand, so that an accepted event could only be the window's doing.
    refused.setAccepted(false);
    QApplication::sendEvent(&main, &refused);
    EXPECT_FALSE(refused.isAccepted()) << "only recordings are taken";
}

} // namespace
