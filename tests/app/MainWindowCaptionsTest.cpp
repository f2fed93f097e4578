// Captions="ENG": the main window and the parameter window in English, read as a screen reader
// reads them (every control's name, description and value through the accessibility interface,
// and the tips and titles a person sees), through a connect, a run and a parameter read; the
// message boxes keep the UI language. Without the setting the templates' Chinese captions stand.
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "MainWindowFixture.h"
#include "ShownTexts.h"
#include "app/ZELK_Drelo7_Pem4ToolApp.h"
#include "controls/DialogBuilder.h"
#include "params/ParamConfigDlg.h"
#include "resources/Captions.h"
#include "resources/StringTable.h"

using namespace app_test;

namespace {

using shown_texts::ChineseTexts;
using shown_texts::ShownTexts;

class CaptionsTest : public MainWindowTest {
protected:
    void TearDown() override {
        SetEnglishCaptions(false);
        MainWindowTest::TearDown();
    }
};

TEST_F(CaptionsTest, EnglishCaptionsLeaveNoChineseCharacterInEitherWindowWhileMessagesKeepTheirLanguage) {
    SetEnglishCaptions(true); // as start-up sets it from Captions="ENG"; the UI language stays Chinese
    StartSimulator();
    OpenWindow();
    CParamConfigDlg* params = window->GetParamDialog();
    EXPECT_EQ(ChineseTexts(window.get()), "") << "before the connect";
    EXPECT_EQ(Text(IDC_CONNECT), "Connect");
    EXPECT_EQ(Text(IDC_REFRESH), "Refresh");
    EXPECT_EQ(Text(IDC_PARAM_CONFIG), "Parameters");

    Connect();
    EXPECT_EQ(Text(IDC_CONNECT), "Disconnect");
    EXPECT_EQ(Text(IDC_FIRMWARE), "Firmware: Drelo7-Pem4 V1.0.3 (simulated)");
    Click(IDC_PARAM_CONFIG);
    ASSERT_TRUE(WaitUntil([&] { return params->isVisible(); })) << "the parameter window to show";
    EXPECT_EQ(params->windowTitle(), "Parameters");
    EXPECT_EQ(ChineseTexts(window.get()), "") << "connected";
    EXPECT_EQ(ChineseTexts(params), "") << "the parameter window";

    StartRun();
    EXPECT_EQ(Text(IDC_START_STOP), "Stop");
    EXPECT_EQ(ChineseTexts(window.get()), "") << "running";

    // A read stops the run; its message is the UI language's, Chinese here.
    qobject_cast<QPushButton*>(ControlById(params, IDC_READ_PARAM))->click();
    ASSERT_TRUE(WaitUntil([&] { return !params->IsSequenceRunning() && !boxes->Records().empty(); }, 20000))
        << "the read to end with its message";
    EXPECT_EQ(boxes->Records().back().text, L"读取参数成功");
    EXPECT_EQ(Text(IDC_START_STOP), "Start");
    EXPECT_EQ(ChineseTexts(window.get()), "") << "after the read";
    EXPECT_EQ(ChineseTexts(params), "") << "the parameter window after the read";

    // A box that holds no number is named by its English label in the Chinese message.
    qobject_cast<QLineEdit*>(ControlById(params, IDC_MOTIONLESS_RANGE_MIN))->setText("2O");
    qobject_cast<QPushButton*>(ControlById(params, IDC_SET_PARAM))->click();
    ASSERT_TRUE(WaitUntil([&] { return boxes->Records().size() == 2; })) << "the refusal of the box";
    EXPECT_EQ(boxes->Records().back().text, L"Still range (cm) from不是数值，未向模块写入任何参数");
}

TEST_F(CaptionsTest, WithEnglishCaptionsAndLanguageTheSuccessMessageIsSpeltRight) {
    SetEnglishCaptions(true);
    SetUiLanguageId(kLangIdEnglishUS);
    StartSimulator();
    OpenWindow();
    Connect();
    Click(IDC_PARAM_CONFIG);
    CParamConfigDlg* params = window->GetParamDialog();
    qobject_cast<QPushButton*>(ControlById(params, IDC_READ_PARAM))->click();
    ASSERT_TRUE(WaitUntil([&] { return !params->IsSequenceRunning() && !boxes->Records().empty(); }, 20000))
        << "the read to end with its message";
    EXPECT_EQ(boxes->Records().back().text, L"Read Configuration Successfully");
}

TEST_F(CaptionsTest, WithoutTheSettingEveryTemplateCaptionStaysAsItIs) {
    StartSimulator();
    OpenWindow();
    Connect();
    Click(IDC_PARAM_CONFIG);
    CParamConfigDlg* params = window->GetParamDialog();
    ASSERT_TRUE(WaitUntil([&] { return params->isVisible(); })) << "the parameter window to show";
    for (const auto& [dialogId, dialog] : {std::pair<int, QWidget*>{IDD_MAIN_DIALOG, window.get()},
                                           std::pair<int, QWidget*>{IDD_PARAM_DIALOG, params}}) {
        const DialogTemplate& tpl = *FindDialogTemplate(dialogId);
        const std::vector<std::pair<QString, QString>> shown = ShownTexts(dialog);
        for (const DialogControlTemplate& control : tpl.controls) {
            for (const wchar_t* text : {control.text, control.accessibleName}) {
                if (text == nullptr || !HasChineseCharacter(text)) {
                    continue;
                }
                const QString expected = QString::fromWCharArray(text);
                if (control.id == IDC_CONNECT || control.id == IDC_FIRMWARE || control.id == IDC_INDICATOR ||
                    control.id == IDC_CHART) {
                    continue; // the link's state, a picture and the chart's own name replace them
                }
                EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const auto& t) { return t.second == expected; }))
                    << dialogId << ": " << expected.toStdString();
            }
        }
    }
    EXPECT_EQ(Text(IDC_CONNECT), "断开设备");
    EXPECT_EQ(Text(IDC_FIRMWARE), "固件版本:Drelo7-Pem4 V1.0.3 (simulated)");
    EXPECT_EQ(params->windowTitle(), "参数配置");
}

// The program reads the setting from appConfig.xml (any letter case) and keeps it when it saves.
class CaptionsStartupTest : public CaptionsTest {
protected:
    std::optional<std::string> InitialConfig() const override {
        return "<?xml version=\"1.0\"?>\n<AppConfig\n\tLanguage=\"CHS\"\n\tCaptions=\"eng\" />\n";
    }
    bool LoadsConfigInSetUp() const override { return false; }
};

TEST_F(CaptionsStartupTest, CaptionsEngInTheFileStartsAnEnglishWindowAndIsKept) {
    int argc = 1;
    char name[] = "ZELK_Drelo7_Pem4Tool";
    char* argv[] = {name, nullptr};
    CZELK_Drelo7_Pem4ToolApp app(argc, argv);
    std::string chinese = "(not looked at)";
    QString connect;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CZELK_Drelo7_Pem4ToolDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        chinese = ChineseTexts(dlg) + ChineseTexts(dlg->GetParamDialog());
        connect = qobject_cast<QPushButton*>(ControlById(dlg, IDC_CONNECT))->text();
        dlg->close();
    });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(chinese, "");
    EXPECT_EQ(connect, "Connect");
    EXPECT_STREQ(LoadStringW(IDS_START), L"开始") << "the UI language is the file's Chinese";
    const std::string saved = ReadText(folder.Path("appConfig.xml"));
    EXPECT_NE(saved.find("\tCaptions=\"eng\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\tBaudRate=\"256000\""), std::string::npos) << saved;
}

} // namespace
