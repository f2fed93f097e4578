// Port list and the connect/disconnect toggle against a simulated module on a pseudo-terminal.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>

#include "MainWindowFixture.h"
#include "controls/FittedText.h"
#include "common/SerialPorts.h"
#include "common/Strings.h"
#include "config/AppConfig.h"
#include "controls/ColorStatic.h"
#include "resources/StringTable.h"

using namespace app_test;

namespace {

QComboBox* PortList(QWidget* w) {
    return qobject_cast<QComboBox*>(w);
}

TEST_F(MainWindowTest, WithoutAnyPortConnectSaysNoDeviceAndKeepsStartDisabled) {
    OpenWindow();
    EXPECT_EQ(PortList(Control(IDC_PORT_LIST))->count(), 0);
    TypeBaudRate("9600");
    Click(IDC_CONNECT);

    ASSERT_EQ(boxes->Records().size(), 1u);
    EXPECT_EQ(boxes->Records()[0].text, L"未检测到设备");
    EXPECT_EQ(boxes->Records()[0].caption, L"错误");
    EXPECT_EQ(boxes->Records()[0].kind, MessageBoxKind::Error);
    EXPECT_EQ(boxes->Records()[0].owner, window.get());
    EXPECT_FALSE(Button(IDC_START_STOP)->isEnabled());
    EXPECT_FALSE(Button(IDC_PARAM_CONFIG)->isEnabled());
    EXPECT_EQ(Text(IDC_CONNECT), "连接设备");
    // The no-port case still saves the baud rate typed.
    window->WaitForSettingsSaved();
    EXPECT_NE(ReadText(folder.Path("appConfig.xml")).find("\tBaudRate=\"9600\"\n"), std::string::npos);
}

TEST_F(MainWindowTest, ConnectShowsTheVersionAndDisconnectForgetsIt) {
    zelk::sim::SimulatorConfig config;
    config.version = "Drelo7-Pem4 V2.4.1";
    config.baudRate = 115200; // a module set to another rate than its default
    StartSimulator(config);
    OpenWindow();
    auto* ports = PortList(Control(IDC_PORT_LIST));
    ASSERT_EQ(ports->count(), 1);
    const int number = SerialPortNumberForPath(sim->PublishedPath());
    EXPECT_EQ(ports->itemText(0),
              QStringLiteral("COM%1 (%2)").arg(number).arg(QString::fromStdString(sim->PublishedPath())));
    EXPECT_EQ(ports->itemData(0).toInt(), number);
    EXPECT_EQ(ports->currentIndex(), 0);

    TypeBaudRate("115200");
    Click(IDC_CONNECT);
    EXPECT_TRUE(boxes->Records().empty());
    EXPECT_EQ(Text(IDC_CONNECT), "断开设备");
    EXPECT_TRUE(Button(IDC_START_STOP)->isEnabled());
    EXPECT_TRUE(Button(IDC_PARAM_CONFIG)->isEnabled());
    EXPECT_EQ(Text(IDC_FIRMWARE), "固件版本:Drelo7-Pem4 V2.4.1");
    EXPECT_EQ(window->GetDistanceLabel()->GetWindowText(), L"0");
    window->WaitForSettingsSaved();
    EXPECT_NE(ReadText(folder.Path("appConfig.xml")).find("\tBaudRate=\"115200\"\n"), std::string::npos);

    // Refreshing rebuilds the list under the open link; the next click disconnects.
    Click(IDC_REFRESH);
    EXPECT_EQ(ports->count(), 1);
    EXPECT_TRUE(window->GetLink().IsConnected());
    Click(IDC_CONNECT);
    EXPECT_FALSE(window->GetLink().IsConnected());
    EXPECT_EQ(Text(IDC_CONNECT), "连接设备");
    EXPECT_FALSE(Button(IDC_START_STOP)->isEnabled());
    EXPECT_FALSE(Button(IDC_PARAM_CONFIG)->isEnabled());
    EXPECT_EQ(Text(IDC_FIRMWARE), "固件版本:Unknown");
    EXPECT_TRUE(boxes->Records().empty());
}

TEST_F(MainWindowTest, InEnglishTheButtonsSwitchToEnglishOnFirstUse) {
    SetUiLanguageId(kLangIdEnglishUS);
    StartSimulator();
    OpenWindow();
    EXPECT_EQ(Text(IDC_CONNECT), "连接设备");
    Click(IDC_CONNECT);
    EXPECT_EQ(Text(IDC_CONNECT), "Disconnect");
    Click(IDC_START_STOP);
    EXPECT_EQ(Text(IDC_START_STOP), "Stop");
    Click(IDC_START_STOP);
    EXPECT_EQ(Text(IDC_START_STOP), "Start");
    Click(IDC_CONNECT);
    EXPECT_EQ(Text(IDC_CONNECT), "Connect");
    // The firmware label's format is the same in both languages.
    EXPECT_EQ(Text(IDC_FIRMWARE), "固件版本:Unknown");
}

TEST_F(MainWindowTest, APortInUseGivesTheOpenFailureWithItsReasonAndChangesNothing) {
    StartSimulator();
    OpenWindow();
    // Another program holds the port.
    ZELK_HANDLE other = ZELK_Interface_RadarDevice_Serial_Create();
    const int number = SerialPortNumberForPath(sim->PublishedPath());
    ASSERT_TRUE(ZELK_Interface_RadarDevice_Serial_OpenByPortNum(other, number, 256000, 2, 1, 1, 150));

    const std::string before = ReadText(folder.Path("appConfig.xml"));
    TypeBaudRate("57600");
    Click(IDC_CONNECT);
    ASSERT_EQ(boxes->Records().size(), 1u);
    const std::wstring& text = boxes->Records()[0].text;
    const std::wstring firstLine = text.substr(0, text.find(L'\n'));
    EXPECT_EQ(firstLine, L"设备打开失败");
    // The reason is the window's own text, in its language.
    EXPECT_EQ(text.substr(text.find(L'\n') + 1),
              L"端口 " + Utf8ToWide(SerialPortPathForNumber(number)) + L" 正被其他程序占用。")
        << QString::fromStdWString(text).toStdString();
    EXPECT_EQ(boxes->Records()[0].caption, L"错误");
    EXPECT_EQ(boxes->Records()[0].kind, MessageBoxKind::Error);
    EXPECT_EQ(Text(IDC_CONNECT), "连接设备");
    EXPECT_FALSE(Button(IDC_START_STOP)->isEnabled());
    EXPECT_EQ(Text(IDC_FIRMWARE), "固件版本:Unknown");
    // A failed open saves nothing, so the typed baud rate is not stored.
    window->WaitForSettingsSaved();
    EXPECT_EQ(ReadText(folder.Path("appConfig.xml")), before);

    ZELK_Interface_RadarDevice_Serial_Destroy(other);
    Click(IDC_CONNECT);
    EXPECT_EQ(Text(IDC_CONNECT), "断开设备");
}

// A module unplugged while the link is open and idle is seen without any click: the button reads
// Disconnect while the link waits for it, and a click gives it up.
TEST_F(MainWindowTest, AfterTheModuleVanishedWhileIdleConnectGivesTheWaitUp) {
    StartSimulator();
    OpenWindow();
    Connect();
    sim->VanishPort();
    ASSERT_TRUE(WaitUntil([&] { return window->GetShownLinkState() == LinkState::WaitingForDevice; }))
        << "the window to show that the link noticed the unplug";
    EXPECT_TRUE(window->IsWaitingForDevice());
    EXPECT_EQ(Text(IDC_CONNECT), "断开设备");
    EXPECT_FALSE(Button(IDC_START_STOP)->isEnabled());
    Click(IDC_CONNECT);
    EXPECT_FALSE(window->IsWaitingForDevice());
    EXPECT_EQ(Text(IDC_CONNECT), "连接设备");
    EXPECT_FALSE(Button(IDC_START_STOP)->isEnabled());
    ASSERT_EQ(boxes->Records().size(), 1u) << "only the message about the loss";
}

TEST_F(MainWindowTest, ABaudRateThatIsNoPositiveWholeNumberIsNeverStored) {
    StartSimulator();
    OpenWindow();
    Click(IDC_REFRESH);
    TypeBaudRate("57600");
    Click(IDC_CONNECT); // a good rate, stored
    Click(IDC_CONNECT); // disconnect
    ASSERT_EQ(window->GetBaudRate(), 57600);
    // The edit takes digits only from the keyboard; anything can still be put in it.
    for (const char* text :
         {"", "  ", "0", "00", "-9600", "+9600", "96 00", "9600x", "4294967296", "2147483648"}) {
        SCOPED_TRACE(text);
        boxes.reset(); // the old recorder gives the hook back before the new one takes it
        boxes = std::make_unique<CMessageBoxRecorder>();
        TypeBaudRate(QString::fromLatin1(text));
        Click(IDC_CONNECT);
        EXPECT_FALSE(window->GetLink().IsConnected());
        ASSERT_EQ(boxes->Records().size(), 1u);
        EXPECT_EQ(boxes->Records()[0].kind, MessageBoxKind::Error);
        EXPECT_NE(boxes->Records()[0].text.find(L"“" + QString::fromLatin1(text).toStdWString() + L"”"),
                  std::wstring::npos);
        EXPECT_EQ(window->GetBaudRate(), 57600);
        EXPECT_EQ(Text(IDC_CONNECT), "连接设备");
    }
    // Close keeps the last good rate in the file.
    TypeBaudRate("abc");
    CloseWindow();
    EXPECT_NE(ReadText(folder.Path("appConfig.xml")).find("\tBaudRate=\"57600\"\n"), std::string::npos);
}

TEST_F(MainWindowTest, TheFirmwareVersionIsShownAsPlainTextNotMarkup) {
    zelk::sim::SimulatorConfig config;
    config.version = "<b>V1</b> & <img src=x>";
    StartSimulator(config);
    OpenWindow();
    Connect();
    auto* label = qobject_cast<QLabel*>(Control(IDC_FIRMWARE));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(FittedTextOf(label), "固件版本:<b>V1</b> & <img src=x>");
    // The tip shows the same characters: as rich text it holds them escaped, so nothing is
    // interpreted.
    QTextDocument tip;
    tip.setHtml(label->toolTip());
    EXPECT_EQ(tip.toPlainText(), "固件版本:<b>V1</b> & <img src=x>");
    QTextDocument portTip;
    portTip.setHtml(Control(IDC_PORT_LIST)->toolTip());
    EXPECT_EQ(portTip.toPlainText(), PortList(Control(IDC_PORT_LIST))->currentText());
}

// The controls keep their places; a version longer than its label shows cut with "…" and whole in
// the tip, and whole once the window is wide enough to hold it.
TEST_F(MainWindowTest, ALongFirmwareTextIsWholeWhereThereIsRoomElseCutWithTheWholeInItsTip) {
    zelk::sim::SimulatorConfig config;
    config.version = "Drelo7-Pem4 V2.4.1 build 20260501 (hardware rev C)";
    const QString whole = QString::fromUtf8("固件版本:Drelo7-Pem4 V2.4.1 build 20260501 (hardware rev C)");
    StartSimulator(config);
    CZELK_Drelo7_Pem4ToolDlg& main = OpenWindow();
    Connect();
    auto* label = qobject_cast<QLabel*>(Control(IDC_FIRMWARE));
    ASSERT_NE(label, nullptr);
    const QSize design = main.size();
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    EXPECT_TRUE(whole.startsWith(label->text().chopped(1)));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
    QTextDocument tip;
    tip.setHtml(label->toolTip());
    EXPECT_EQ(tip.toPlainText(), whole);
    EXPECT_EQ(label->accessibleName(), whole) << "a screen reader reads all of it";
    // The fonts follow the smaller of the two ratios: a wider window gives the label room.
    main.resize(design.width() * 3, design.height());
    EXPECT_TRUE(WaitUntil([&] { return label->text() == whole; })) << label->text().toStdString();
    main.resize(design);
    EXPECT_TRUE(WaitUntil([&] { return label->text() != whole; })) << "cut again at the design size";
}

} // namespace
