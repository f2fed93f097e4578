// The search for the module's rate from the main window, against the simulated module at 256000
// with the box at 115200: the chart's menu offers it under the wrong-rate hint (and during a run
// says to stop first), the search runs while the window goes on, the hint says that it looks and
// then the rate found, and the menu puts that rate in the baud-rate box for the next connect. The
// menu's entries and the hint reach Qt's accessibility interface.
#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QPushButton>

#include "MainWindowFixture.h"
#include "app/ChartContextMenu.h"
#include "app/MainDlgRateSearch.h"
#include "chart/WaveWnd.h"
#include "common/SerialPorts.h"
#include "device/RadarProtocol.h"
#include "resources/StringTable.h"

using namespace app_test;

namespace {

constexpr std::int64_t kTestQuietMs = 300;

class RateSearchWindowTest : public MainWindowTest {
protected:
    QString PortLabel() const {
        return QStringLiteral("COM%1 (%2)")
            .arg(SerialPortNumberForPath(sim->PublishedPath()))
            .arg(QString::fromStdString(sim->PublishedPath()));
    }
    QString ChartHint() const { return window->GetChart()->GetHintText(); }
    QString ChartDescription() const {
        return QAccessible::queryAccessibleInterface(window->GetChart())->text(QAccessible::Description);
    }
    QMenu* ChartMenu() const { return window->GetChart()->findChild<CChartContextMenu*>()->Menu(); }
    // Opens the chart's menu as assistive technology does, and closes it again.
    void OpenChartMenu() {
        QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(window->GetChart());
        chart->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        ASSERT_TRUE(WaitUntil([&] { return ChartMenu()->isVisible(); })) << "the chart's menu to open";
    }
    // The menu's entry named name as its accessibility interface gives it; null when it has none.
    QAccessibleInterface* MenuEntry(const QString& name) const {
        QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(ChartMenu());
        for (int i = 0; i < menu->childCount(); ++i) {
            QAccessibleInterface* entry = menu->child(i);
            if (entry != nullptr && entry->text(QAccessible::Name) == name) {
                return entry;
            }
        }
        return nullptr;
    }
};

TEST_F(RateSearchWindowTest, TheMenuFindsTheModulesRateAndPutsItInTheBox) {
    SetUiLanguageId(kLangIdEnglishUS);
    StartSimulator(); // the module speaks 256000 and does not report before a start
    OpenWindow();
    window->LineHint().SetQuietMs(kTestQuietMs);
    CMainDlgRateSearch& search = *window->RateSearch();

    // Connected at the rate the module does not speak: the hint blames the rate, the menu offers
    // the search.
    TypeBaudRate("115200");
    Connect();
    const QString noAnswer = "No answer from " + PortLabel() +
                             " at 115200 baud. Is this the module's port, and its rate? zelk-radar find "
                             "looks for the module at the common rates.";
    ASSERT_EQ(ChartHint(), noAnswer);
    OpenChartMenu();
    QAccessibleInterface* find = MenuEntry("Find the module's rate");
    ASSERT_NE(find, nullptr) << "the search's entry in the chart's menu";
    EXPECT_EQ(find->role(), QAccessible::MenuItem);
    EXPECT_FALSE(find->state().disabled);
    EXPECT_FALSE(search.UseRateAction()->isVisible()) << "a rate offered before any search";
    ChartMenu()->hide();
    sim->ClearReceived();

    // The search runs on while the window does: the hint says it looks.
    search.FindAction()->trigger();
    EXPECT_TRUE(search.IsSearching()) << "the search ran on the UI thread";
    EXPECT_EQ(ChartHint(), noAnswer + "\nLooking for the module's rate on " + PortLabel() + "…");
    ASSERT_TRUE(WaitUntil([&] { return !search.IsSearching(); }, 15000)) << "the search's end";

    const QString found = noAnswer +
                          "\nThe module answers at 256000 baud (firmware \"Drelo7-Pem4 V1.0.3 (simulated)\"). The "
                          "chart's menu puts this rate in the baud-rate box; then disconnect and connect again.";
    EXPECT_EQ(ChartHint(), found);
    EXPECT_EQ(ChartDescription(), found);
    EXPECT_EQ(sim->ReceivedCommands(), (std::vector<std::uint16_t>{zelk::proto::CmdReadVersion}));
    EXPECT_FALSE(sim->InCommandMode());
    // The link and the box are as the user left them.
    EXPECT_EQ(window->GetLink().BaudRate(), 115200);
    EXPECT_EQ(Text(IDC_BAUD_RATE), "115200");
    EXPECT_EQ(Text(IDC_FIRMWARE), "固件版本:Unknown");

    OpenChartMenu();
    QAccessibleInterface* use = MenuEntry("Put 256000 baud in the baud-rate box");
    ASSERT_NE(use, nullptr) << "the found rate's entry in the chart's menu";
    EXPECT_EQ(use->role(), QAccessible::MenuItem);
    EXPECT_FALSE(use->state().disabled);
    ChartMenu()->hide();
    search.UseRateAction()->trigger();
    EXPECT_EQ(Text(IDC_BAUD_RATE), "256000");

    // The user reconnects at the rate found: the module answers, and no hint is left.
    Click(IDC_CONNECT);
    Click(IDC_CONNECT);
    EXPECT_EQ(Text(IDC_FIRMWARE), "固件版本:Drelo7-Pem4 V1.0.3 (simulated)");
    EXPECT_EQ(ChartHint(), "");
    EXPECT_TRUE(boxes->Records().empty());
}

TEST_F(RateSearchWindowTest, DuringARunTheMenuSaysToStopFirstAndSearchesNothing) {
    SetUiLanguageId(kLangIdEnglishUS);
    zelk::sim::SimulatorConfig config;
    config.reportAtStart = true; // its reports reach the line whatever the start commands said
    StartSimulator(config);
    OpenWindow();
    window->LineHint().SetQuietMs(kTestQuietMs);
    TypeBaudRate("115200");
    Connect();
    StartRun();
    ASSERT_TRUE(WaitUntil([&] { return window->LineHint().Current().kind == LineHintKind::BytesButNoReport; }))
        << "the hint for bytes that form no report";

    OpenChartMenu();
    QAccessibleInterface* find = MenuEntry("Find the module's rate (stop the run first)");
    ASSERT_NE(find, nullptr) << "the search's entry during a run";
    EXPECT_TRUE(find->state().disabled);
    ChartMenu()->hide();
    sim->ClearReceived();
    EXPECT_FALSE(window->RateSearch()->Start()) << "a search began during a run";
    EXPECT_TRUE(sim->ReceivedCommands().empty());
    EXPECT_TRUE(window->IsRunning());
}

TEST_F(RateSearchWindowTest, ADisconnectOrACloseDuringTheSearchEndsIt) {
    SetUiLanguageId(kLangIdEnglishUS);
    StartSimulator();
    // A module that answers no version request: the search tries every rate.
    sim->SetReplyFault(zelk::proto::CmdReadVersion, zelk::sim::ReplyFault::Silent);
    OpenWindow();
    CMainDlgRateSearch& search = *window->RateSearch();
    Connect();
    ASSERT_EQ(window->LineHint().Current().kind, LineHintKind::NoVersionAnswer);

    ASSERT_TRUE(search.Start());
    ASSERT_TRUE(sim->WaitForCommands(1, 15000)) << "the search's first version request";
    // Disconnect: the press returns at once (the search's rate under way is the link's thread's
    // to wait for), and the search ends at its next rate.
    Button(IDC_CONNECT)->click();
    EXPECT_TRUE(window->IsLineBusy()) << "the Disconnect waited for the search on the UI thread";
    ASSERT_TRUE(WaitUntil([&] { return !window->IsLineBusy(); }, 15000)) << "the Disconnect, carried out";
    EXPECT_EQ(window->GetLink().State(), LinkState::NotConnected);
    ASSERT_TRUE(WaitUntil([&] { return !search.IsSearching(); }, 15000)) << "the search's end";
    EXPECT_EQ(ChartHint(), "");
    EXPECT_FALSE(search.ApplicableResult().has_value());
    EXPECT_EQ(Text(IDC_CONNECT), "Connect");
    EXPECT_TRUE(boxes->Records().empty());

    // Connected again, a search that goes when the window closes ends with it.
    Connect();
    ASSERT_TRUE(search.Start());
    CloseWindow();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->GetLink().State(), LinkState::NotConnected);
    EXPECT_FALSE(sim->InCommandMode());
}

} // namespace
