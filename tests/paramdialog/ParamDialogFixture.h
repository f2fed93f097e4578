#pragma once
// The parameter dialog as the main window sets it up, connected through the real device library to
// a simulated module on a pseudo-terminal. Message boxes are recorded and dismissed.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ParamSequenceWait.h"
#include "SimParamRecord.h"
#include "common/SerialPorts.h"
#include "controls/DialogBuilder.h"
#include "controls/MessageBox.h"
#include "device/RadarDevice.h"
#include "params/ParamConfigDlg.h"
#include "simulator/RadarSimulator.h"

namespace zelk::test {

inline constexpr int kBaud = 256000;

// Stands in for the main window: holds button 1103 and the record's defaults, and runs a miniature
// acquisition (module reporting, a reader thread draining the line) that StopDetection ends the way
// the real window does: stop flag, join, stop the module's reporting; 1103 is not touched.
class FakeToolWindow final : public QWidget, public IToolDlgInterface {
public:
    FakeToolWindow(RadarParam& record, zelk::sim::RadarSimulator& sim) : m_record(record), m_sim(sim) {
        connectButton = new QPushButton(QStringLiteral("连接设备"), this);
        connectButton->setObjectName(QStringLiteral("ctl1103"));
    }
    ~FakeToolWindow() override { StopReader(); }

    void SetDefaultParameter() override {
        calls.push_back("SetDefaultParameter");
        SetDefaultRadarParam(m_record);
    }

    void StopDetection() override {
        calls.push_back("StopDetection");
        commandsBeforeStop = m_sim.ReceivedCommands().size();
        StopReader();
        ZELK_Interface_RadarDevice_Stop(device);
        running = false;
    }

    // The start button's sequence: the module reports, a reader drains the line, 1103 is disabled.
    void StartRun() {
        ZELK_Interface_RadarDevice_StartCmdMode(device, 2, 150);
        ZELK_Interface_RadarDevice_Protocol_CleanData(device, 500);
        ZELK_Interface_RadarDevice_Start(device);
        ZELK_Interface_RadarDevice_StopCmdMode(device);
        m_stop = false;
        m_reader = std::thread([this] {
            std::vector<std::uint8_t> block(4096);
            while (!m_stop) {
                const int n =
                    ZELK_Interface_RadarDevice_ReadData(device, block.data(), int(block.size()), 100, 0);
                if (n > 0) {
                    bytesRead += std::uint64_t(n);
                }
            }
        });
        running = true;
        connectButton->setEnabled(false);
    }

    ZELK_HANDLE device = nullptr;
    QPushButton* connectButton = nullptr;
    std::vector<std::string> calls;
    std::size_t commandsBeforeStop = 0;
    bool running = false;
    std::atomic<std::uint64_t> bytesRead{0};

private:
    void StopReader() {
        m_stop = true;
        if (m_reader.joinable()) {
            m_reader.join();
        }
    }

    RadarParam& m_record;
    zelk::sim::RadarSimulator& m_sim;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
};

class ParamDialogOnSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sim.Start(&error)) << error;
        device = ZELK_Interface_RadarDevice_Serial_Create();
        const int port = SerialPortNumberForPath(sim.PublishedPath());
        ASSERT_TRUE(ZELK_Interface_RadarDevice_Serial_OpenByPortNum(device, port, kBaud, 2, 1, 1, 150));
        window = std::make_unique<FakeToolWindow>(record, sim);
        window->device = device;
        dialog = std::make_unique<CParamConfigDlg>(&record);
        dialog->SetDeviceAndOwner(device, window.get());
        ASSERT_TRUE(dialog->Create(window.get()));
        sim.ClearReceived();
    }

    void TearDown() override {
        dialog.reset();
        window.reset();
        ZELK_Interface_RadarDevice_Serial_Destroy(device);
        sim.Stop();
    }

    QLineEdit* Edit(int id) const { return qobject_cast<QLineEdit*>(ControlById(dialog.get(), id)); }
    QString Text(int id) const { return Edit(id)->text(); }
    void Type(int id, const QString& text) const { Edit(id)->setText(text); }
    // Presses button id; a sequence it starts has ended when this returns.
    void Click(int id) const {
        EXPECT_TRUE(PressAndWaitForParamSequence(*dialog, id)) << "the sequence of button " << id << " did not end";
    }

    // The texts of several boxes, in the given order.
    std::vector<std::string> Texts(std::initializer_list<int> ids) const {
        std::vector<std::string> texts;
        for (int id : ids) {
            texts.push_back(Text(id).toStdString());
        }
        return texts;
    }

    // Group ids the module received writes for, in order.
    std::vector<std::uint16_t> GroupsReceived() const {
        std::vector<std::uint16_t> groups;
        for (const auto& write : sim.ReceivedGroupWrites()) {
            groups.push_back(write.group);
        }
        return groups;
    }

    CMessageBoxRecorder boxes;
    zelk::sim::RadarSimulator sim;
    ZELK_HANDLE device = nullptr;
    RadarParam record;
    std::unique_ptr<FakeToolWindow> window;
    std::unique_ptr<CParamConfigDlg> dialog;
};

// The edit boxes in the order of the dialog's edit table (record order, report period last).
inline const std::initializer_list<int> kEditsInTableOrder = {1187, 1188, 1189, 1190, 1191, 1207, 1208,
                                                              1206, 1205, 1194, 1195, 1196, 1209, 1197,
                                                              1202, 1203, 1204, 1198, 1005};

} // namespace zelk::test
