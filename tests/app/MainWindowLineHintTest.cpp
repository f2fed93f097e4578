// The hint over the chart when the line carries no reports, against the simulated module: the
// wrong rate, a module that never reports, reports that stop, and the hint's going at a report.
#include <QAccessible>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>

#include "MainWindowFixture.h"
#include "chart/WaveWnd.h"
#include "common/SerialPorts.h"
#include "device/RadarProtocol.h"
#include "resources/StringTable.h"

using namespace app_test;

namespace {

// A quiet time the tests wait out in a fraction of a second instead of three.
constexpr std::int64_t kTestQuietMs = 300;

class LineHintTest : public MainWindowTest {
protected:
    QString PortLabel() const {
        return QStringLiteral("COM%1 (%2)")
            .arg(SerialPortNumberForPath(sim->PublishedPath()))
            .arg(QString::fromStdString(sim->PublishedPath()));
    }
    LineHintKind Kind() { return window->LineHint().Current().kind; }
    // The English hint of a module that did not answer the connect's version request at 115200.
    QString NoAnswerAt115200() const {
        return "No answer from " + PortLabel() +
               " at 115200 baud. Is this the module's port, and its rate? zelk-radar find looks for the "
               "module at the common rates.";
    }
    QString ChartHint() const { return window->GetChart()->GetHintText(); }
    QString ChartDescription() const {
        return QAccessible::queryAccessibleInterface(window->GetChart())->text(QAccessible::Description);
    }
    // Waits until the hint is of kind, bounded; names what it waited for.
    void WaitForHint(LineHintKind kind, const char* what) {
        ASSERT_TRUE(WaitUntil([&] { return Kind() == kind; })) << "the hint " << what;
    }
};

TEST_F(LineHintTest, AtTheWrongRateTheVersionIsUnknownAndTheRunShowsBytesButNoReport) {
    SetUiLanguageId(kLangIdEnglishUS);
    // A module at its own 256000 that reports from power-on: the start commands sent at the wrong
    // rate mean nothing to it, its reports still reach the line.
    zelk::sim::SimulatorConfig config;
    config.reportAtStart = true;
    StartSimulator(config);
    OpenWindow();
    EXPECT_EQ(window->LineHint().QuietMs(), 3000);
    window->LineHint().SetQuietMs(kTestQuietMs);
    EXPECT_EQ(ChartHint(), "");
    TypeBaudRate("115200");
    Connect();
    EXPECT_EQ(Text(IDC_FIRMWARE), "固件版本:Unknown");
    // Right after the connect, before any run.
    EXPECT_EQ(Kind(), LineHintKind::NoVersionAnswer);
    // It says what was seen, no rate that was not measured.
    const QString noAnswer = NoAnswerAt115200();
    EXPECT_EQ(ChartHint(), noAnswer);
    EXPECT_EQ(ChartDescription(), noAnswer);

    StartRun();
    WaitForHint(LineHintKind::BytesButNoReport, "for bytes that form no report");
    const QRegularExpressionMatch match =
        QRegularExpression("^(\\d+) bytes received but no report at 115200 baud: the module may speak at "
                           "another rate\\. zelk-radar find looks for it at the common rates\\.$")
            .match(ChartHint());
    ASSERT_TRUE(match.hasMatch()) << ChartHint().toStdString();
    EXPECT_GT(match.captured(1).toULongLong(), 0u);
    EXPECT_LE(match.captured(1).toULongLong(), window->GetRun().GetLineFigures().bytesReceived);
    EXPECT_EQ(ChartDescription(), ChartHint());
    EXPECT_EQ(window->GetRun().GetLineFigures().reportsAccepted, 0u);

    // Stopped, the connect's silence speaks again; disconnected, nothing does.
    Click(IDC_START_STOP);
    EXPECT_EQ(ChartHint(), noAnswer);
    Click(IDC_CONNECT);
    EXPECT_EQ(ChartHint(), "");
    EXPECT_EQ(ChartDescription(), "");
    EXPECT_TRUE(boxes->Records().empty()) << "the hint is no message box";
}

// A module at 256000 that reports only once started hears neither the version request nor the
// start commands at 115200: the silent run keeps the hint on the rate, never on the wires.
TEST_F(LineHintTest, ARunAtARateThatGotNoAnswerKeepsPointingAtTheRate) {
    SetUiLanguageId(kLangIdEnglishUS);
    StartSimulator();
    OpenWindow();
    window->LineHint().SetQuietMs(kTestQuietMs);
    TypeBaudRate("115200");
    Connect();
    const QString noAnswer = NoAnswerAt115200();
    ASSERT_EQ(ChartHint(), noAnswer);
    StartRun();
    // The hint is looked at a few times per quiet time; three quiet times give it every chance
    // to turn to the wires.
    QElapsedTimer run;
    run.start();
    EXPECT_TRUE(WaitUntil([&] { return Kind() != LineHintKind::NoVersionAnswer || run.elapsed() > 3 * kTestQuietMs; }))
        << "three quiet times of the silent run";
    EXPECT_EQ(window->GetRun().GetLineFigures().bytesReceived, 0u);
    EXPECT_EQ(Kind(), LineHintKind::NoVersionAnswer);
    EXPECT_EQ(ChartHint(), noAnswer);
    EXPECT_EQ(ChartDescription(), noAnswer);
    EXPECT_TRUE(boxes->Records().empty());
}

TEST_F(LineHintTest, ASilentModuleGivesNoByteAReportEndsItAndReportsThatStopGiveTheirTime) {
    StartSimulator();
    sim->SetReplyFault(zelk::proto::CmdStartReport, zelk::sim::ReplyFault::Silent); // never reports
    OpenWindow();
    window->LineHint().SetQuietMs(kTestQuietMs);
    Connect();
    EXPECT_EQ(Kind(), LineHintKind::None) << "the module answered the version request";
    EXPECT_EQ(ChartHint(), "");

    StartRun();
    WaitForHint(LineHintKind::NoByte, "for a line without a byte");
    EXPECT_EQ(ChartHint(), PortLabel() + " 上没有收到任何数据。模块是否已上电，其 TX 是否接到转接器的 RX？");
    EXPECT_EQ(ChartDescription(), ChartHint());

    // The next report takes the hint away.
    sim->SetReporting(true);
    WaitForHint(LineHintKind::None, "to go at the first report");
    EXPECT_EQ(ChartHint(), "");
    EXPECT_EQ(ChartDescription(), "");
    EXPECT_GT(window->GetRun().GetLineFigures().reportsAccepted, 0u);

    // Reports that stop: the hint names the time of the last one.
    sim->SetReporting(false);
    WaitForHint(LineHintKind::ReportsStopped, "for reports that stopped");
    const QString last = QDateTime::fromMSecsSinceEpoch(window->GetRun().GetLineFigures().lastReportMs)
                             .toString(QStringLiteral("HH:mm:ss"));
    EXPECT_EQ(ChartHint(), "自 " + last + " 以来没有报告。");
    sim->SetReporting(true);
    WaitForHint(LineHintKind::None, "to go when reports come back");
    EXPECT_TRUE(boxes->Records().empty());
}

} // namespace
