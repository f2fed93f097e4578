#pragma once
// The tuning panel: a window of its own beside the main window, where whoever watches the module
// marks what is true in front of it during a live run (nobody there, someone there, someone at a
// typed distance). Each mark goes at once into the marks file beside the run's recording and as a
// line into the session log, and the panel shows how well the module followed the marks so far.
// Two guided tests set the marks at the right moments with a countdown. UI thread only.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tuning/TruthMarks.h"

class QAction;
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

    // Marks the truth from the next report of the run on. False (and says why in the panel)
    // when no run records or the file could not be written.
    bool Mark(Truth truth, std::optional<int> distanceCm = std::nullopt);
    // Starts a guided test; a test under way is ended first.
    void StartGuidedTest(GuidedTest test);
    bool GuidedTestRunning() const;
    // Length of one second of a guided test's countdown, in ms (shorter in tests).
    void SetCountdownTickMs(int ms);
    // Reads the run's recording and marks again and shows the figures.
    void RefreshFigures();

    QString StatusText() const;
    QString FiguresText() const;
    QString CountdownText() const;

private:
    struct GuidedStep {
        Truth truth;
        QString instruction;
        int seconds;
    };
    void BuildControls();
    void Tick();
    void BeginStep();
    void FinishGuidedTest();

    RunSource m_run;
    QAction* m_markEmpty = nullptr;
    QAction* m_markPresent = nullptr;
    QAction* m_markDistance = nullptr;
    QSpinBox* m_distance = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_countdown = nullptr;
    QLabel* m_figures = nullptr;
    QPushButton* m_emptyRoom = nullptr;
    QPushButton* m_walkIn = nullptr;
    QTimer* m_tick = nullptr;
    QTimer* m_refresh = nullptr;
    std::vector<GuidedStep> m_steps;
    std::size_t m_step = 0;
    int m_secondsLeft = 0;
};

struct TuningFigures;

// The figures as the tuning windows show them, one per line under the count of reports and marks,
// in the language the string table chose.
QString TuningFiguresText(const TuningFigures& figures, std::size_t marks);
