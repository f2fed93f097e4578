// The main window on a module that speaks another rate than the one typed: the link opens, but
// the module does not understand the version request, so the firmware reads Unknown.
#include <QPushButton>

#include "MainWindowFixture.h"

using namespace app_test;

namespace {

TEST_F(MainWindowTest, AtAnotherRateThanTheModulesTheFirmwareReadsUnknown) {
    StartSimulator(); // the module speaks 256000
    OpenWindow();
    TypeBaudRate("115200");
    Click(IDC_CONNECT);
    EXPECT_TRUE(boxes->Records().empty());
    EXPECT_EQ(Text(IDC_CONNECT), "断开设备");
    EXPECT_EQ(Text(IDC_FIRMWARE), "固件版本:Unknown");
    EXPECT_TRUE(sim->ReceivedCommands().empty()) << "the module understood a command sent at 115200";

    Click(IDC_CONNECT);
    TypeBaudRate("256000");
    Click(IDC_CONNECT);
    EXPECT_EQ(Text(IDC_FIRMWARE), "固件版本:Drelo7-Pem4 V1.0.3 (simulated)");
}

} // namespace
