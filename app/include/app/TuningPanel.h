#pragma once
// The tuning panel: a window of its own beside the main window, where whoever watches the module
// marks what is true in front of it during a live run (nobody there, someone there, someone at a
// typed distance). Each mark goes at once into the marks file beside the run's recording and as a
// line into the session log, and the panel shows how well the module followed the marks so far.
// Two guided tests set the marks at the right moments with a countdown; the walk-in's "someone
// there" carries the distance typed. The last mark of the run can be taken back (the file is
// replaced whole without it), and a mark made by hand lands the marker's reaction time earlier
// than the key was pressed. Once the run has ended its figures are shown once more, of the whole
// recording. The panel also holds the setting that has each start read the module's parameters;
// its owner passes it on. UI thread only.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tuning/TruthMarks.h"

class QAction;
class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;

class CTuningPanel : public QWidget {
    Q_OBJECT

public:
    // The live run a mark applies to: its recording, the index of the next report it will record,
    // its report period.
    struct LiveRun {
        std::string recordingPath;
        std::size_t nextFrame = 0;
        int periodMs = 50;
    };
    // nullopt while no run records.
    using RunSource = std::function<std::optional<LiveRun>()>;

    enum class GuidedTest { EmptyRoom, WalkIn };

    // A window of its own (not a child) that owner keeps and closes with itself.
    CTuningPanel(QWidget* owner, RunSource run);

    // The mark actions, with their shortcuts, for the main window and the chart's menu.
    QAction* MarkEmptyAction() const { return m_markEmpty; }
    QAction* MarkPresentAction() const { return m_markPresent; }
    QAction* MarkDistanceAction() const { return m_markDistance; }
    QAction* UndoAction() const { return m_undo; }

    // Marks the truth from the next report of the run on, less the marker's reaction time (a mark
    // by hand). False (and says why in the panel) when no run records or the file could not be
    // written.
    bool Mark(Truth truth, std::optional<int> distanceCm = std::nullopt);
    // Takes back the last mark this panel made in the run's recording. False (and says why) when
    // there is none, the file's last mark is another one, or the file could not be replaced.
    bool UndoLastMark();
    // The marker's reaction time in ms (0 to 2000): a mark by hand applies from the report that
    // many ms before the next one (whole report periods, not before the recording's first).
    void SetReactionMs(int ms);
    int ReactionMs() const;
    // The distance box, which the walk-in's "someone there" and the distance mark take.
    void SetDistanceCm(int cm);
    // The setting "read the module's parameters at each start" as the box shows it; a change by
    // the user is told through ReadParamsAtStartChanged, one made here is not.
    void SetReadParamsAtStart(bool on);
    bool ReadParamsAtStart() const;
    // Starts a guided test; a test under way is ended first.
    void StartGuidedTest(GuidedTest test);
    bool GuidedTestRunning() const;
    // Length of one second of a guided test's countdown, in ms (shorter in tests).
    void SetCountdownTickMs(int ms);
    // Reads the run's recording and marks again and shows the figures. Once the run has ended,
    // the first call shows those of its whole recording (the owner calls it when the run ends),
    // the later ones say that no run records.
    void RefreshFigures();

    QString StatusText() const;
    QString FiguresText() const;
    QString CountdownText() const;

signals:
    void ReadParamsAtStartChanged(bool on);

private:
    struct GuidedStep {
        Truth truth;
        QString instruction;
        int seconds;
        // The distance box's value goes with the mark.
        bool withDistance = false;
    };
    void BuildControls();
    // The figures of run's recording against its marks (or why there are none).
    void ShowFigures(const LiveRun& run);
    // earlierMs: how much before the next report the truth changed.
    bool MarkAt(Truth truth, std::optional<int> distanceCm, int earlierMs);
    // Grows the window when its content no longer fits (a longer text, a second line).
    void FitContent();
    void Tick();
    void BeginStep();
    void FinishGuidedTest();

    RunSource m_run;
    QAction* m_markEmpty = nullptr;
    QAction* m_markPresent = nullptr;
    QAction* m_markDistance = nullptr;
    QAction* m_undo = nullptr;
    QSpinBox* m_distance = nullptr;
    QSpinBox* m_reaction = nullptr;
    QCheckBox* m_readParams = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_countdown = nullptr;
    QLabel* m_figures = nullptr;
    QPushButton* m_emptyRoom = nullptr;
    QPushButton* m_walkIn = nullptr;
    QTimer* m_tick = nullptr;
    QTimer* m_refresh = nullptr;
    // The last mark this panel wrote and the recording it belongs to, for Undo.
    std::optional<TruthMark> m_lastMark;
    std::string m_lastMarkRecording;
    // The run the last refresh found, until its figures were shown once more after its end.
    std::optional<LiveRun> m_endedRun;
    // The recording the countdown's text speaks of; a new run clears a finished test's text.
    std::string m_countdownRecording;
    std::vector<GuidedStep> m_steps;
    std::size_t m_step = 0;
    int m_secondsLeft = 0;
};

struct TuningFigures;

// The figures as the tuning windows show them, one per line under the count of reports and marks,
// in the language the string table chose.
QString TuningFiguresText(const TuningFigures& figures, std::size_t marks);
// The string table's name of a figure DescribeFigures labels; the label itself when the table has
// none.
QString TuningFigureLabel(const std::string& label);
