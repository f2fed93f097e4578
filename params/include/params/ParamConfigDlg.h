#pragma once
// The parameter dialog (template 199): shows the main window's detection parameter record as text,
// reads it from the radar module, writes it back or restores the defaults, and stores the report
// period when the user closes it. A modeless window that hides on close and lives as long as the
// main window.
//
// Threads: the window lives on the UI thread. Its read, write and restore run beside it
// (CParamSequenceRunner: on the owner thread of the link whose line it was given, as one job, or
// on a thread of their own) so that the windows keep answering while the module takes its time;
// everything the sequence asks of the dialog and its owner comes back to the UI thread, in order.
// One sequence at a time: a button pressed while one runs does nothing; one pressed while other
// work holds the line runs once that is done, as the link runs its jobs in order.
#include <QDialog>
#include <cstdint>
#include <optional>

#include "device/RadarDevice.h"
#include "params/ParamLine.h"
#include "params/ParamSequenceRunner.h"
#include "params/ParamSequences.h"
#include "params/RadarParam.h"
#include "params/ToolDlgInterface.h"

class QCloseEvent;
class QLineEdit;

// Control ids of dialog 199.
inline constexpr int IDC_MOTIONLESS_RANGE_MIN = 1187;
inline constexpr int IDC_MOTIONLESS_RANGE_MAX = 1188;
inline constexpr int IDC_MOTION_RANGE_MIN = 1189;
inline constexpr int IDC_MOTION_RANGE_MAX = 1190;
inline constexpr int IDC_OFF_TIME = 1191;
inline constexpr int IDC_MOTION_IIR = 1207;
inline constexpr int IDC_MOTIONLESS_IIR = 1208;
inline constexpr int IDC_MOTION_WINDOW = 1206;
inline constexpr int IDC_MOTIONLESS_WINDOW = 1205;
inline constexpr int IDC_MOTION_NEAR_COEF = 1194;
inline constexpr int IDC_MOTION_FAR_COEF = 1195;
inline constexpr int IDC_MOTIONLESS_NEAR_COEF = 1196;
inline constexpr int IDC_MOTIONLESS_FAR_COEF = 1209;
inline constexpr int IDC_KALMAN1 = 1197;
inline constexpr int IDC_KALMAN2 = 1202;
inline constexpr int IDC_KALMAN3 = 1203;
inline constexpr int IDC_KALMAN4 = 1204;
inline constexpr int IDC_DISTANCE_CALIBRATION = 1198;
inline constexpr int IDC_REPORT_TIME = 1005;
inline constexpr int IDC_READ_PARAM = 1193;
inline constexpr int IDC_SET_PARAM = 1199;
inline constexpr int IDC_RESTORE_DEFAULT = 1200;

class CParamConfigDlg : public QDialog, private IParamSequenceUi {
    Q_OBJECT

public:
    // A dialog object for template 199 working on param (the main window's record, not owned).
    // No window exists until Create.
    explicit CParamConfigDlg(RadarParam* param);
    ~CParamConfigDlg() override;

    // The device handle and the owner interface (either may be null) the dialog uses; set before
    // Create.
    void SetDeviceAndOwner(ZELK_HANDLE device, IToolDlgInterface* owner);
    // The owner of the module's line (not owned; may be null). When set, every sequence runs on
    // its own exchange of that line instead of the bare handle, so nothing else speaks in between.
    void SetParamLine(IParamLine* line) {
        m_pLine = line;
        m_runner.SetHost(line ? line->SequenceHost() : CParamSequenceRunner::Host{});
    }

    // Builds the window from template 199 as a hidden modeless child of parent and fills the edit
    // boxes from the record (OnInitDialog). False when it was created already.
    bool Create(QWidget* parent);

    // Writes all nineteen fields of the record into their edit boxes.
    void ShowParam() override;

    // Shows value in edit id with at most two decimals ("40", "0.5", "0.85").
    void SetDlgItemFloat(int id, double value);
    // The decimal number at the start of edit id's text, in the C locale; 0 for none.
    double GetDlgItemDouble(int id) const;

    // Button handlers: read all parameters from the module (1193), write the typed values (1199),
    // restore and send the defaults (1200). Each starts its sequence and returns; SequenceEnded
    // tells when it is over.
    void OnReadParam();
    void OnSetParam();
    void OnRestoreDefault();
    // From a button's press until its sequence has ended (its last box closed).
    bool IsSequenceRunning() const { return m_runner.IsRunning(); }
    // The rest of the running sequence shows no box and sends no command but the one that leaves
    // command mode; SequenceEnded follows soon (at most the device call under way). For a close
    // of the tool that cannot wait for the user.
    void AbandonSequence() { m_runner.Abandon(); }
    // AbandonSequence, then waits for it (at most the device call under way): nothing of it runs
    // afterwards, and SequenceEnded is not sent. For the owner's teardown, before its line goes.
    void EndSequenceNow() { m_runner.AbandonAndWait(); }

signals:
    // A sequence ended; the record holds what it left.
    void SequenceEnded();

public:
    // The close request: stores edit 1005 as the report period and hides the dialog. A text that
    // is no period from 1 to 15000 ms is not stored: the old period goes back into the box and a
    // message says why.
    void OnClose();

protected:
    void closeEvent(QCloseEvent* event) override;

public slots:
    // Enter and Escape: the dialog neither closes nor hides.
    void accept() override {}
    void reject() override {}

private:
    bool OnInitDialog();
    void ConnectButtons();
    QLineEdit* EditById(int id) const;
    void SetDlgItemInt(int id, std::int32_t value);
    // Edit id's text as a signed decimal integer; nothing when it holds no number or one beyond
    // 64 bits.
    std::optional<std::int64_t> GetDlgItemInt64(int id) const;
    void ShowReportPeriodRefused();
    // Focus on edit editId, its text selected, and an error box with string stringId naming the
    // field (its "%s").
    void ShowFieldError(int editId, int stringId, const wchar_t* name);
    // Edit id's whole text as a number (ParseWholeDlgNumber); nothing when it is no number.
    std::optional<double> GetDlgItemNumber(int id) const;

    // The device calls of one button's sequence.
    std::unique_ptr<IParamDevice> BeginSequence();
    // Starts kind on its own thread, unless one runs.
    void StartSequence(ParamSequenceKind kind);
    void OnSequenceEnded(ParamSequenceKind kind, bool ok);

    // IParamSequenceUi
    void ShowMessage(std::uint32_t stringId, bool isError) override;
    void ShowNotFiniteField(float RadarParam::*field) override;
    bool ReadEditValues(RadarParam& out) override;
    IToolDlgInterface* GetOwner() override { return m_pToolDlg; }

    ZELK_HANDLE m_hDevice = nullptr;
    IToolDlgInterface* m_pToolDlg = nullptr;
    IParamLine* m_pLine = nullptr;
    RadarParam* m_pParam = nullptr;
    bool m_bCreated = false;
    // Declared last: it goes first, and a sequence still under way is abandoned and its thread
    // joined while everything it asks of the dialog is still there.
    CParamSequenceRunner m_runner{[this](std::function<void()> job) {
        QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
    }};
};
