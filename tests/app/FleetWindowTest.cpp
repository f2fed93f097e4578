// The fleet window on the offscreen platform against simulated modules: Start all shows each
// module's own distance in its tile, a mark for all reaches every module, a tile's Stop ends only
// its run; 16 tiles stay readable at 1600x1000 and reflow as the window narrows; tiles and charts
// reach the accessibility interface with the port, the state and the distance.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../common/TempDir.h"
#include "MainWindowFixture.h"
#include "ShownTexts.h"
#include "config/AppConfig.h"
#include "app/FleetDlg.h"
#include "app/MultiReviewDlg.h"
#include "app/ZELK_Drelo7_Pem4ToolApp.h"
#include "fleet/FleetPorts.h"
#include "simulator/RadarSimulator.h"

namespace {

// An upper bound, not a delay: qWaitFor returns as soon as its condition holds, so a passing test
// seldom comes near it.
constexpr int kWaitMs = 20000;

// The session folder lies under the test's own temporary directory, so each test starts without
// recordings of another. The short report period matches the simulators' periodMs of 20, which
// keeps the waits brief.
FleetSettings Settings(const TempDir& data) {
    FleetSettings settings;
    settings.folder = data / "Fleet";
    settings.reportPeriodMs = 20;
    settings.toolVersion = "test";
    return settings;
}

// Uses EXPECT_NE because gtest's ASSERT macros need a function returning void. A missing button is
// reported with its object name here, which the caller's own line would not show.
QPushButton* ButtonNamed(QWidget& window, const char* name) {
    auto* button = window.findChild<QPushButton*>(QLatin1String(name));
    EXPECT_NE(button, nullptr) << name;
    return button;
}

TEST(FleetWindow, StartAllShowsEachModulesDistanceInItsTileAndAMarkReachesEveryModule) {
    // Stands before the window is made, as the texts compared below are the English ones;
    // ItSpeaksChineseByDefault has no such object.
    const shown_texts::CShownLanguage english(true);
    TempDir ports, data;
    // Three different distances, so a tile that showed another module's reading would fail. The
    // index is shared by frames, sims, paths and the tiles, which holds because the ports are
    // added in this order.
    const std::vector<zelk::sim::ReportFrame> frames = {{1, 111}, {2, 222}, {1, 333}};
    std::vector<std::unique_ptr<zelk::sim::RadarSimulator>> sims;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        zelk::sim::SimulatorConfig config;
        config.folder = ports.Path().string();
        config.linkName = "fleet-window-" + std::to_string(i);
        config.periodMs = 20;
        sims.push_back(std::make_unique<zelk::sim::RadarSimulator>(config));
        // Each simulator repeats a single frame, so its tile settles on one text that can be
        // waited for, "111 cm" for the first.
        sims.back()->UseFixedFrames({frames[i]});
        std::string error;
        ASSERT_TRUE(sims.back()->Start(&error)) << error;
        paths.push_back(sims.back()->PublishedPath());
    }
    const std::string portsFile = data / kFleetPortsFileName;
    // On the heap because closing deletes this window. The QPointer turns null at that moment,
    // which is how the end of the test notices the deletion without touching the freed object.
    auto* window = new CFleetDlg(Settings(data), portsFile);
    QPointer<CFleetDlg> guard(window);
    for (const std::string& path : paths) {
        ASSERT_TRUE(window->AddPort(path));
    }
    // The refused port is added before the file is read, so the comparison below also shows that
    // the refusal left no second entry in the file.
    EXPECT_FALSE(window->AddPort(paths[1])) << "a port is in the fleet once";
    const FleetPortsFile kept = ReadFleetPorts(portsFile);
    EXPECT_EQ(kept.ports, (std::vector<FleetPort>{{paths[0]}, {paths[1]}, {paths[2]}})) << "the ports kept in their order";
    window->show();
    ButtonNamed(*window, "fleetStartAll")->click();
    // Compares whole label texts, so a tile still without a reading keeps the wait going. One
    // lagging tile is enough to make it return false and be asked again after more events have
    // run.
    const auto allShown = [&] {
        for (int i = 0; i < window->TileCount(); ++i) {
            if (window->Tile(i)->DistanceLabel()->text() != QStringLiteral("%1 cm").arg(frames[i].distance)) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(allShown, kWaitMs)) << "each module's distance in its tile";
    for (int i = 0; i < window->TileCount(); ++i) {
        CFleetTile* tile = window->Tile(i);
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(tile);
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(access->role(), QAccessible::Grouping);
        EXPECT_EQ(access->text(QAccessible::Name), QString::fromStdString("Module on " + paths[i]));
        const QString description = access->text(QAccessible::Description);
        // The description reads link state, target state, distance, recording. The target state in
        // between is not compared here; the Chinese test checks the full sentence.
        EXPECT_TRUE(description.startsWith(QStringLiteral("running: ")) &&
                    description.contains(QStringLiteral("%1 cm").arg(frames[i].distance)) &&
                    description.contains(QStringLiteral(", recording")))
            << description.toStdString();
        QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(tile->Chart());
        ASSERT_NE(chart, nullptr);
        EXPECT_EQ(chart->role(), QAccessible::Chart);
        EXPECT_EQ(tile->StartButton()->text(), QStringLiteral("Stop"));
        EXPECT_FALSE(tile->RemoveButton()->isEnabled()) << "a connected module is not removed";
    }
    EXPECT_GT(window->FramesDrawn(), 0u);

    // The marks are given while all three modules run, hence "3 of 3". The figures opened next are
    // read after a mark has been set.
    ButtonNamed(*window, "fleetMarkPresent")->click();
    EXPECT_TRUE(window->StatusText().startsWith(QStringLiteral("Marked \"Someone there\" for 3 of 3 modules")))
        << window->StatusText().toStdString();
    ButtonNamed(*window, "fleetFigures")->click();
    ASSERT_TRUE(window->FiguresTable()->isVisible());
    EXPECT_EQ(window->FiguresTable()->columnCount(), 3);
    // More than one row is needed for the header item of row 1, read next. Row 0 holds the
    // recording's heading, as the Chinese test shows.
    EXPECT_GT(window->FiguresTable()->rowCount(), 1);
    EXPECT_EQ(window->FiguresTable()->verticalHeaderItem(1)->text(), QStringLiteral("detection latency"));
    // Running, marked and with its figures, the window says nothing in Chinese.
    EXPECT_EQ(shown_texts::ChineseTexts(window), "");

    // One tile's Stop ends its run only.
    window->Tile(1)->StartButton()->click();
    // The click only begins the stop; the module's answer arrives through the event loop. The
    // button's text going back to "Start" marks the end of the run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Tile(1)->StartButton()->text() == QStringLiteral("Start"); },
                                kWaitMs))
        << "the stopped tile";
    // Connected, not disconnected: Stop ends the run and leaves the port open. The neighbours on
    // both sides must still be Running, which would catch a stop sent to the wrong index or to the
    // whole fleet.
    EXPECT_EQ(window->Fleet().At(1).View().link, LinkState::Connected);
    EXPECT_EQ(window->Fleet().At(0).View().link, LinkState::Running);
    EXPECT_EQ(window->Fleet().At(2).View().link, LinkState::Running);
    // The modules' newest recordings on one timeline, from the fleet window.
    CMultiReviewDlg* review = window->ReviewRecordings();
    ASSERT_NE(review, nullptr) << window->StatusText().toStdString();
    // Still three, although the middle module has stopped: its finished recording belongs on the
    // timeline beside those of the two running modules.
    EXPECT_EQ(review->Timeline().Count(), 3u);
    for (std::size_t i = 0; i < review->Timeline().Count(); ++i) {
        EXPECT_TRUE(review->Timeline().At(i).times.FromLogLines()) << "timed by the module's own log";
    }
    review->close();
    window->close(); // deleted when closed: every module stops and closes its port
    // Qt deletes a window closed with WA_DeleteOnClose later, from the event loop, so the test has
    // to let events run. From here on window must not be used; the simulators are looked at after
    // the deletion because closing is what stops the modules.
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, kWaitMs)) << "the window deleted";
    for (const auto& sim : sims) {
        EXPECT_FALSE(sim->IsReporting()) << "each module told to stop reporting";
    }
}

TEST(FleetWindow, SixteenTilesStayReadableAt1600x1000AndReflowAsTheWindowNarrows) {
    const shown_texts::CShownLanguage english(true);
    TempDir data;
    CFleetDlg window(Settings(data), "");
    // This window lives on the stack, so Qt must not delete it when it closes; the same holds for
    // the other stack windows below.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    for (int i = 0; i < 16; ++i) {
        // These paths name no device and nothing connects to them. The layout can thus be measured
        // with sixteen tiles in a steady "not connected" state and without simulators.
        ASSERT_TRUE(window.AddPort("/nonexistent/zelk-fleet-" + std::to_string(i)));
    }
    window.resize(1600, 1000);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* scroll = window.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // A resize takes effect through posted events, so Columns() read straight after it could still
    // give the old layout. Processing the events first makes the count belong to the new width.
    const auto layoutDone = [&] {
        QCoreApplication::processEvents();
        return window.Columns();
    };
    // Four columns make four rows of the sixteen tiles, which must fit the height of 1000 without
    // the vertical scroll bar.
    EXPECT_EQ(layoutDone(), 4);
    const QRect viewport = scroll->viewport()->rect();
    for (int i = 0; i < window.TileCount(); ++i) {
        CFleetTile* tile = window.Tile(i);
        // A tile's own position is relative to its parent, not to the visible area. Mapping its
        // corner into the viewport gives a rectangle that can be compared with what is shown; a
        // tile cut off at any edge fails.
        const QRect shown(tile->mapTo(scroll->viewport(), QPoint(0, 0)), tile->size());
        EXPECT_TRUE(viewport.contains(shown)) << "tile " << i << " lies whole in the window";
        EXPECT_GE(tile->DistanceLabel()->font().pointSizeF(), 2 * window.font().pointSizeF());
        EXPECT_GE(tile->Chart()->height(), 40) << "tile " << i;
        EXPECT_EQ(tile->accessibleName(), QStringLiteral("Module on /nonexistent/zelk-fleet-%1").arg(i));
        EXPECT_EQ(tile->accessibleDescription(), QStringLiteral("not connected: -, - cm, not recording"));
    }
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());

    window.resize(800, 1000);
    // A minimum width above 800 would make Qt keep the window wider, and the column count below
    // would then be measured at another width than intended.
    ASSERT_EQ(window.width(), 800) << "the window narrows that far";
    EXPECT_EQ(layoutDone(), 2);
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible()) << "eight rows scroll";
    // Together these two lines fix the reading order for two columns: tile 1 begins at or beyond
    // the right edge of tile 0, and tile 2 lies lower.
    EXPECT_GE(window.Tile(1)->x(), window.Tile(0)->x() + window.Tile(0)->width());
    EXPECT_GT(window.Tile(2)->y(), window.Tile(0)->y()) << "the third tile begins the second row";

    // A not connected module can be removed; the rest keep their order.
    window.Tile(3)->RemoveButton()->click();
    // Names count from 0, so removing tile 3 takes away zelk-fleet-3, and zelk-fleet-4 moves up to
    // index 3. ASSERT, since the index below relies on the new count.
    ASSERT_EQ(window.TileCount(), 15);
    EXPECT_EQ(window.Fleet().At(3).Path(), "/nonexistent/zelk-fleet-4");
}

// A port kept with a rate of its own opens at that rate and its tile says so; the others take the
// fleet's rate (appConfig.xml's BaudRate). A module at another rate answers only at its own.
TEST(FleetWindow, AModuleWithARateOfItsOwnRunsAtItAndItsTileShowsIt) {
    const shown_texts::CShownLanguage english(true);
    TempDir ports, data;
    std::vector<std::unique_ptr<zelk::sim::RadarSimulator>> sims;
    // Here path holds the simulator's link name, not a port; the published path goes into kept
    // below. A rate of 0 means none of its own: the simulator then runs at 256000, the fleet's
    // rate, while 0 is what gets saved.
    const std::vector<FleetPort> rates = {{"fleet-rate-own", 115200}, {"fleet-rate-fleet", 0}};
    std::vector<FleetPort> kept;
    for (const FleetPort& module : rates) {
        zelk::sim::SimulatorConfig config;
        config.folder = ports.Path().string();
        config.linkName = module.path;
        config.periodMs = 20;
        config.baudRate = module.baudRate > 0 ? module.baudRate : 256000;
        sims.push_back(std::make_unique<zelk::sim::RadarSimulator>(config));
        // The distance stands for the rate: 115 for the module at 115200, 256 for the one at
        // 256000. The tile texts alone therefore show which module answered.
        sims.back()->UseFixedFrames({{1, std::uint16_t(module.baudRate > 0 ? 115 : 256)}});
        std::string error;
        ASSERT_TRUE(sims.back()->Start(&error)) << error;
        kept.push_back({sims.back()->PublishedPath(), module.baudRate});
    }
    const std::string portsFile = data / kFleetPortsFileName;
    std::string error;
    // The file has to exist before AddKeptPorts, which fills the window from it; no port is added
    // by hand in this test.
    ASSERT_TRUE(SaveFleetPorts(portsFile, kept, error)) << error;
    CFleetDlg window(Settings(data), portsFile);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    ASSERT_TRUE(window.AddKeptPorts());
    ASSERT_EQ(window.TileCount(), 2);
    window.show();
    // Read before Start all is clicked, so the tile has to show the rate it will open with, not
    // one learned from a connection.
    EXPECT_EQ(window.Tile(0)->findChild<QLabel*>(QStringLiteral("fleetRate"))->text(), QStringLiteral("115200 baud"));
    EXPECT_EQ(window.Tile(1)->findChild<QLabel*>(QStringLiteral("fleetRate"))->text(), QStringLiteral("256000 baud"));
    ButtonNamed(window, "fleetStartAll")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return window.Tile(0)->DistanceLabel()->text() == QStringLiteral("115 cm") &&
                   window.Tile(1)->DistanceLabel()->text() == QStringLiteral("256 cm");
        },
        kWaitMs))
        << "each module's distance, each at its own rate";
    EXPECT_EQ(window.Fleet().At(0).Session().Link().BaudRate(), 115200);
    EXPECT_EQ(window.Fleet().At(1).Session().Link().BaudRate(), 256000);
    EXPECT_NE(window.Fleet().At(0).View().firmware, "Unknown") << "the module answered at its own rate";
    // Taking a port away keeps the others' rates in the file.
    window.Fleet().DisconnectAll();
    // Disconnecting also finishes through the event loop. The Remove button becomes enabled once
    // the module is no longer connected, and RemovePort is called after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Tile(1)->RemoveButton()->isEnabled(); }, kWaitMs))
        << "the module disconnected";
    ASSERT_TRUE(window.RemovePort(kept[1].path));
    // FleetPort equality takes in the rate as well as the path, so an entry rewritten without its
    // 115200 would fail here.
    EXPECT_EQ(ReadFleetPorts(portsFile).ports, std::vector<FleetPort>{kept[0]});
}

// The fleet window speaks the main window's language: Chinese by default, through a run, a mark
// and the figures of its module.
TEST(FleetWindow, ItSpeaksChineseByDefault) {
    TempDir ports, data;
    zelk::sim::SimulatorConfig config;
    config.folder = ports.Path().string();
    config.linkName = "fleet-window-chinese";
    config.periodMs = 20;
    zelk::sim::RadarSimulator sim(config);
    sim.UseFixedFrames({{1, 111}});
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    CFleetDlg window(Settings(data), "");
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    // The second call with the same path must fail and say why in the status line, in Chinese.
    ASSERT_TRUE(window.AddPort(sim.PublishedPath()));
    EXPECT_FALSE(window.AddPort(sim.PublishedPath()));
    EXPECT_EQ(window.StatusText().toStdString(), sim.PublishedPath() + " 已在多模块窗口中");
    window.show();
    CFleetTile* tile = window.Tile(0);
    EXPECT_EQ(tile->accessibleName().toStdString(), sim.PublishedPath() + " 上的模块");
    EXPECT_EQ(tile->Description(), QStringLiteral("未连接：-，- 厘米，未记录"));
    ButtonNamed(window, "fleetStartAll")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tile->DistanceLabel()->text() == QStringLiteral("111 厘米"); }, kWaitMs))
        << "the module's distance in its tile";
    EXPECT_EQ(tile->Description(), QStringLiteral("运行中：运动目标，111 厘米，正在记录"));
    EXPECT_EQ(tile->StartButton()->text(), QStringLiteral("停止"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("多模块"));
    ButtonNamed(window, "fleetMarkDistance")->click();
    // The text names the mark first, then the modules reached and the fleet's size: one of one
    // here.
    EXPECT_EQ(window.StatusText(), QStringLiteral("已标记“有人 150 厘米”：1 个模块（共 1 个）"));
    ButtonNamed(window, "fleetFigures")->click();
    EXPECT_EQ(window.FiguresTable()->verticalHeaderItem(0)->text(), QStringLiteral("记录"));
    EXPECT_EQ(window.FiguresTable()->verticalHeaderItem(1)->text(), QStringLiteral("检测延迟"));
    // Every button and every fixed name of a control is in Chinese.
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        EXPECT_TRUE(HasChineseCharacter(button->text().toStdWString())) << button->text().toStdString();
    }
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        const QString name = widget->accessibleName();
        // The tile's name has been compared whole above and the buttons' texts in the loop before,
        // so both are left out. Widgets without an accessible name have nothing to check.
        if (!name.isEmpty() && widget != tile && qobject_cast<QPushButton*>(widget) == nullptr) {
            EXPECT_TRUE(HasChineseCharacter(name.toStdWString())) << name.toStdString();
        }
    }
}

// The main window's chart menu opens one fleet window of its own with the ports kept beside
// appConfig.xml; the main window's own link is not touched.
class FleetFromMainWindow : public app_test::MainWindowTest {};

TEST_F(FleetFromMainWindow, TheChartMenuOpensOneFleetWindowWithTheKeptPortsAndLeavesTheMainLinkAlone) {
    StartSimulator();
    OpenWindow();
    Connect();
    // Deliberately not in alphabetical order and with one rate of its own, so sorting the ports or
    // losing the rate would make the comparison with KeptPorts() fail.
    const std::vector<FleetPort> kept = {{"/nonexistent/zelk-kept-b", 0}, {"/nonexistent/zelk-kept-a", 115200}};
    std::string error;
    // Saved while the main window is already open and connected, so the fleet window must read the
    // file when the menu entry opens it.
    ASSERT_TRUE(SaveFleetPorts(FleetPortsPathBeside(GetAppConfigPath()), kept, error)) << error;
    auto* open = window->findChild<QAction*>(QStringLiteral("openFleet"));
    ASSERT_NE(open, nullptr) << "the chart menu's fleet entry";
    open->trigger();
    open->trigger(); // the window open already is raised, not made again
    // Searching the main window's children finds the fleet window because it is one of them,
    // though isWindow() below shows that it is still a window of its own. Two triggers must leave
    // a single result.
    const QList<CFleetDlg*> fleets = window->findChildren<CFleetDlg*>();
    ASSERT_EQ(fleets.size(), 1);
    CFleetDlg* fleet = fleets.front();
    EXPECT_TRUE(fleet->isWindow());
    EXPECT_TRUE(fleet->isVisible());
    EXPECT_EQ(fleet->Fleet().KeptPorts(), kept);
    EXPECT_EQ(fleet->TileCount(), 2);
    EXPECT_EQ(window->GetLink().State(), LinkState::Connected);
    fleet->close();
    // The deletion comes later than close(), so the child list is polled until it is empty. The
    // main link is then checked again, as closing the fleet window must not disconnect it.
    ASSERT_TRUE(app_test::WaitUntil([&] { return window->findChildren<CFleetDlg*>().isEmpty(); }))
        << "the fleet window deleted once closed";
    EXPECT_EQ(window->GetLink().State(), LinkState::Connected);
}

// "--fleet" starts the fleet window in the language appConfig.xml gives (English here), as the
// main window would start; a port it names keeps the rate of its own the ports file gives it.
class FleetStartup : public app_test::MainWindowTest {
protected:
    std::optional<std::string> InitialConfig() const override {
        return "<?xml version=\"1.0\"?>\n<AppConfig\n\tLanguage=\"ENG\" />\n";
    }
    // Leaves the configuration for the application's own start to read, which is what the test
    // looks at.
    bool LoadsConfigInSetUp() const override { return false; }
};

TEST_F(FleetStartup, ItFollowsTheLanguageOfAppConfigAndTheKeptRateOfAPortItNames) {
    // Passes false where the English tests pass true, so the English title found later has to come
    // from appConfig.xml.
    const shown_texts::CShownLanguage restored(false);
    char name[] = "ZELK_Drelo7_Pem4Tool";
    char fleet[] = "--fleet";
    char port[] = "/nonexistent/zelk-fleet-startup";
    // The array ends with a null pointer as main's does, and argc does not count it. The texts are
    // writable arrays because argv's type is char*.
    char* argv[] = {name, fleet, port, nullptr};
    int argc = 3;
    const std::string portsFile = folder.Path(kFleetPortsFileName);
    // Two ports in the file, one of them named on the command line. The window must show just the
    // named one, with the 9600 found here, and afterwards the file holds the same list: the other
    // port is gone from it.
    app_test::WriteText(portsFile, std::string("/nonexistent/zelk-other\n") + port + " baud=9600\n");
    CZELK_Drelo7_Pem4ToolApp app(argc, argv);
    // Starts with a text that is not empty, so the check for no Chinese fails if the timer never
    // finds a fleet window.
    std::string chinese = "(not looked at)";
    QString title;
    std::vector<FleetPort> shown;
    // InitInstance does not return while the window is open, so the checks are queued beforehand
    // and run from its event loop. The values are copied out, since the dialog is closed at the
    // end, which lets InitInstance return.
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<CFleetDlg*>(widget)) {
                chinese = shown_texts::ChineseTexts(dialog);
                title = dialog->windowTitle();
                shown = dialog->Fleet().KeptPorts();
                dialog->close();
            }
        }
    });
    // False although the window was shown: the fleet window's whole life lies within this call.
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(title, QStringLiteral("Fleet"));
    EXPECT_EQ(chinese, "");
    EXPECT_EQ(shown, (std::vector<FleetPort>{{port, 9600}})) << "the port named, at its kept rate";
    EXPECT_EQ(ReadFleetPorts(portsFile).ports, shown);
}

TEST(FleetArguments, PortsRunFromFleetToTheNextOption) {
    using Ports = std::optional<std::vector<std::string>>;
    // No value means this is no fleet start; an empty list means a fleet start that names no
    // ports. The optional keeps the two apart in the comparison.
    struct Case {
        std::vector<const char*> args;
        Ports ports;
    };
    const Case cases[] = {
        {{"tool"}, std::nullopt},
        {{"tool", "--review", "--fleet"}, std::nullopt}, // a recording named --fleet
        {{"tool", "--fleet"}, std::vector<std::string>{}},
        {{"tool", "--fleet", "/dev/ttyUSB1", "/dev/ttyUSB0"}, std::vector<std::string>{"/dev/ttyUSB1", "/dev/ttyUSB0"}},
        {{"tool", "--fleet", "/dev/ttyUSB1", "", "--version"}, std::vector<std::string>{"/dev/ttyUSB1"}},
    };
    // The argument count printed on a failure tells which case it was, except for the two with
    // four arguments.
    for (const Case& c : cases) {
        EXPECT_EQ(CZELK_Drelo7_Pem4ToolApp::FleetPortsFromArguments(int(c.args.size()), c.args.data()), c.ports)
            << c.args.size();
    }
    // The ports are no options, whatever they read: --fleet's PORT "-h" is not asked for help.
    const std::vector<const char*> args = {"tool", "--fleet", "-h"};
    std::ostringstream out;
    // No value means that no information was asked for. The same "-h" elsewhere on the command
    // line is not tested here.
    EXPECT_EQ(CZELK_Drelo7_Pem4ToolApp::AnswerInformationRequest(int(args.size()), args.data(), out), std::nullopt);
}

} // namespace
