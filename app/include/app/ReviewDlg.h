#pragma once
// The review window of one recording: the main window's presence picture, state buttons, distance
// number and 15-second chart (the same controls, set up the same way), driven by a player over
// the decoded recording instead of by the module. Play and pause, speeds x1 .. x10, steps of one
// report, a slider over the whole recording with the timeline of presence under it, jumps to the
// next or previous change, two marks and the export of the range between them. Keys: space plays
// or pauses, Left/Right step, Up/Down jump to the previous/next change, Home/End.
//
// Several may be open beside the main window; none touches the live run. UI thread only.
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <memory>

#include "app/PresenceDisplay.h"
#include "controls/WndResizeTool.h"
#include "review/RecordingLoader.h"
#include "review/RecordingPlayer.h"
#include "tuning/TruthMarks.h"

class CChartContextMenu;
class CColorStatic;
class CReviewTimeline;
class CWaveWnd;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimer;
class CReviewOpening;

// Control ids of the review window; the display keeps the main window's ids.
enum ReviewDialogControl {
    IDC_REVIEW_FILE = 2100,
    IDC_REVIEW_FRAME = 2101,
    IDC_REVIEW_TIME = 2102,
    IDC_REVIEW_SUMMARY = 2103,
    IDC_REVIEW_TIMES_SOURCE = 2104,
    IDC_REVIEW_MARKS = 2105,
    IDC_REVIEW_SLIDER = 2110,
    IDC_REVIEW_TIMELINE = 2111,
    IDC_REVIEW_PLAY = 2120,
    IDC_REVIEW_STEP_BACK = 2121,
    IDC_REVIEW_STEP_FORWARD = 2122,
    IDC_REVIEW_SPEED = 2123,
    IDC_REVIEW_PREVIOUS_CHANGE = 2124,
    IDC_REVIEW_NEXT_CHANGE = 2125,
    IDC_REVIEW_MARK_A = 2126,
    IDC_REVIEW_MARK_B = 2127,
    IDC_REVIEW_EXPORT = 2128,
};

class CReviewDlg : public QDialog {
    Q_OBJECT

public:
    // Decodes the recording at path, on the calling thread, into a new, hidden review window; the
    // report period (ms) times the frames when no session log beside the recording does, and sets
    // the chart's length. Null, with error set to plain words, when the file cannot be read.
    static std::unique_ptr<CReviewDlg> Open(const QString& path, int reportPeriodMs, QWidget* parent,
                                            QString* error);
    // Opens the recording off the UI thread (CReviewOpening) and then shows its window, which
    // deletes itself when closed; an error box instead when the file cannot be read. parent: the
    // window it belongs to (may be null). Returns at once.
    static CReviewOpening* OpenAndShow(const QString& path, int reportPeriodMs, QWidget* parent);
    // Asks for a recording (from the "Log" folder beside the program) and opens it.
    static void AskAndOpen(QWidget* parent, int reportPeriodMs);

    ~CReviewDlg() override;

    CRecordingPlayer& Player() { return *m_player; }
    CChartContextMenu* ChartMenu() const { return m_chartMenu; }
    // The picture the indicator shows for a state (null for a picture that did not load).
    const GpBitmap* PictureOf(int state) const { return m_presence.PictureOf(state); }
    int HistoryLength() const;

    // Shows the player's position on every control.
    void ShowPosition();
    // Draws the marks of what was true on the timeline (none: no strip).
    void ShowTruthMarks(const std::vector<TruthMark>& marks);
    // Writes the marked range to path as CSV. False (an error box shown) when no range is marked
    // or the file could not be written.
    bool ExportRangeTo(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class CReviewOpening;
    CReviewDlg(const QString& path, std::unique_ptr<CRecordingIndex> index, CFrameTimes times,
               int reportPeriodMs, QWidget* parent);
    void BindControls();
    void SetTexts();
    void ResetChart();
    // Runs an action of the player, then shows where it went (and stops the timer when it paused).
    template <typename Action> void Do(Action action);
    void OnTick();
    void AskAndExport();
    bool HandleKey(int key);

    QString m_path;
    std::unique_ptr<CRecordingIndex> m_index;
    std::unique_ptr<CRecordingPlayer> m_player;
    int m_periodMs;
    double m_scale = 1.0;
    CWndResizeTool m_resizeTool;
    CPresenceDisplay m_presence;
    BitmapPtr m_pictures[3];
    BitmapPtr m_plotPicture;
    std::vector<std::int32_t> m_history;

    CColorStatic* m_indicator = nullptr;
    CColorStatic* m_distanceLabel = nullptr;
    CColorStatic* m_unitLabel = nullptr;
    CWaveWnd* m_chart = nullptr;
    QSlider* m_slider = nullptr;
    CReviewTimeline* m_timeline = nullptr;
    QPushButton* m_playButton = nullptr;
    QComboBox* m_speedList = nullptr;
    QPushButton* m_exportButton = nullptr;
    QLabel* m_frameLabel = nullptr;
    QLabel* m_timeLabel = nullptr;
    QLabel* m_marksLabel = nullptr;
    QTimer* m_playTimer = nullptr;
    QElapsedTimer m_sinceTick;
    CChartContextMenu* m_chartMenu = nullptr;
};

// A recording being opened for a review window. The file is decoded on a thread of its own
// (CRecordingLoader) while the windows stay usable; when that takes a while a progress window
// shows how far it is and can give it up. Then the review window shows, or an error box says why
// the file cannot be read. Deletes itself when over (and goes with its parent window). UI thread
// only.
class CReviewOpening : public QObject {
    Q_OBJECT

public:
    // How long an opening runs before its progress window shows: a quick one shows none.
    static constexpr int kProgressDelayMs = 400;

    CReviewOpening(const QString& path, int reportPeriodMs, QWidget* parent);
    ~CReviewOpening() override;

    const QString& Path() const { return m_path; }
    // Another delay before the progress window shows; 0 shows it now.
    void SetProgressDelayMs(int ms);
    // Gives the opening up (as the progress window's Cancel does): no window and no box follow.
    void Cancel();
    // The progress window while it exists (null before it was made and once the opening is over).
    QProgressDialog* ProgressWindow() const { return m_progress.data(); }

signals:
    // The file could not be read (error: the file and why), said before the error box shows.
    void Failed(const QString& error);
    // The opening is over: dialog is the review window shown, null when it failed (after its box
    // closed) or was given up.
    void Finished(CReviewDlg* dialog);

private:
    void LoadEnded();
    void ShowProgress();
    void End(CReviewDlg* dialog);

    QString m_path;
    int m_periodMs;
    QPointer<QWidget> m_parent;
    std::unique_ptr<CRecordingLoader> m_loader;
    QTimer* m_progressTimer = nullptr;
    QElapsedTimer m_sinceStart;
    int m_progressDelayMs = kProgressDelayMs;
    QPointer<QProgressDialog> m_progress;
    bool m_cancelled = false;
    bool m_ended = false;
};
