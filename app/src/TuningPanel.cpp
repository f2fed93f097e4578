/*
 * Lets a person mark, while a recording runs, what is really true in front of the module, and
 * shows how well the detection did against those marks. Each operation asks the run source afresh
 * for the live run, so the panel holds no recording open. Buttons, shortcuts and guided tests all
 * end in MarkAt, which appends to the run's marks file and then has the figures computed again
 * from disk. One timer repeats that refresh while the window is visible; another counts down the
 * steps of a guided test.
 */
#include "app/TuningPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <span>
#include <utility>

#include "WindowTexts.h"
#include "common/DbgOutput.h"
#include "review/FrameTimes.h"
#include "review/RecordingIndex.h"
#include "tuning/GuidedTests.h"
#include "tuning/TuningFigures.h"

namespace {

// While a run goes the figures follow it at this pace at most (the marks change them at once).
constexpr int kRefreshMs = 1000;

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

// The match is exact, so a label spelled differently from the table, even in case or hyphen, is
// not an error: it falls through and is shown in its English form.
QString TuningFigureLabel(const std::string& label) {
    static const std::pair<const char*, int> kLabels[] = {
        {"detection latency", IDS_FIGURE_DETECTION_LATENCY}, {"clear latency", IDS_FIGURE_CLEAR_LATENCY},
        {"false presence", IDS_FIGURE_FALSE_PRESENCE},       {"drop-outs", IDS_FIGURE_DROPOUTS},
        {"distance error", IDS_FIGURE_DISTANCE_ERROR},
    };
    for (const auto& [english, id] : kLabels) {
        if (label == english) {
            return window_text::LoadCaption(id);
        }
    }
    return FromUtf8(label);
}

// The first line holds the counts of frames and marks; each figure then adds a line of its own, in
// the order DescribeFigures gives them.
QString TuningFiguresText(const TuningFigures& figures, std::size_t marks) {
    QString text = window_text::Caption(IDS_TUNING_REPORTS_MARKS,
                                       {QString::number(figures.frames), QString::number(marks)});
    for (const auto& [label, value] : DescribeFigures(figures)) {
        text += QStringLiteral("\n") + window_text::Caption(IDS_FIGURE_LINE, {TuningFigureLabel(label), FromUtf8(value)});
    }
    return text;
}

// Qt::Window makes the panel a top-level window although it has a parent, so the owner still
// deletes it. The run source is called for as long as the panel lives, so whatever it captures has
// to last that long too.
CTuningPanel::CTuningPanel(QWidget* owner, RunSource run) : QWidget(owner, Qt::Window), m_run(std::move(run)) {
    setWindowTitle(window_text::LoadCaption(IDS_TUNING_CAPTION));
    setObjectName(QStringLiteral("tuningPanel"));
    BuildControls();
    m_tick = new QTimer(this);
    // A guided test's marks are due at whole seconds of its steps: a coarse timer's slack (up to a
    // twentieth of a second each tick) would move them.
    m_tick->setTimerType(Qt::PreciseTimer);
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, &CTuningPanel::Tick);
    m_refresh = new QTimer(this);
    m_refresh->setInterval(kRefreshMs);
    // A hidden panel skips the reading but the timer goes on, so the figures catch up at the first
    // timeout after it is shown again.
    connect(m_refresh, &QTimer::timeout, this, [this] {
        if (isVisible()) {
            // A long run takes longer to read again (a day at 20 Hz: the recording and its log,
            // a quarter of a second): the pace slows so the window spends at most a twentieth of
            // its time on it.
            QElapsedTimer took;
            took.start();
            RefreshFigures();
            // A refresh of 250 ms sets the next one 5000 ms away; one of 50 ms or less keeps the
            // pace at 1000 ms. The interval is set anew after each timed refresh, so it also
            // shortens again when a new, small recording starts.
            m_refresh->setInterval(int(std::max<qint64>(kRefreshMs, 20 * took.elapsed())));
        }
    });
    m_refresh->start();
}

void CTuningPanel::BuildControls() {
    // Shortcuts with Ctrl+Shift: the main window's own controls use none of them.
    m_markEmpty = new QAction(window_text::LoadCaption(IDS_TUNING_MARK_EMPTY), this);
    m_markEmpty->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    connect(m_markEmpty, &QAction::triggered, this, [this] { Mark(Truth::Empty); });
    m_markPresent = new QAction(window_text::LoadCaption(IDS_TUNING_MARK_PRESENT), this);
    m_markPresent->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    connect(m_markPresent, &QAction::triggered, this, [this] { Mark(Truth::Present); });
    m_markDistance = new QAction(window_text::LoadCaption(IDS_TUNING_MARK_DISTANCE), this);
    m_markDistance->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    // The distance is read when the action fires, so the mark carries what the spin box shows at
    // that moment.
    connect(m_markDistance, &QAction::triggered, this, [this] { Mark(Truth::Present, m_distance->value()); });
    m_undo = new QAction(window_text::LoadCaption(IDS_TUNING_UNDO), this);
    m_undo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    connect(m_undo, &QAction::triggered, this, [this] { UndoLastMark(); });
    for (QAction* action : {m_markEmpty, m_markPresent, m_markDistance, m_undo}) {
        // The shortcuts act only while this panel's window is the active one. An action's shortcut
        // works only once the action belongs to a widget, hence addAction.
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }

    auto* layout = new QVBoxLayout(this);
    // The window is never smaller than its content: nothing is clipped at the first size or after
    // a text grew.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    m_status->setAccessibleName(window_text::LoadCaption(IDS_TUNING_RUN));
    layout->addWidget(m_status);

    auto* marks = new QGridLayout;
    // Builds a button that fires the action, so a click and the shortcut take the same path. The
    // caption and shortcut are copied into the button's text once: the action must have its
    // shortcut before this is called, and a later change to it would not show.
    const auto button = [this](QAction* action) {
        auto* b = new QPushButton(action->text() + QStringLiteral(" (") +
                                      action->shortcut().toString(QKeySequence::NativeText) + QStringLiteral(")"),
                                  this);
        connect(b, &QPushButton::clicked, action, &QAction::trigger);
        return b;
    };
    marks->addWidget(button(m_markEmpty), 0, 0, 1, 2);
    marks->addWidget(button(m_markPresent), 1, 0, 1, 2);
    m_distance = new QSpinBox(this);
    m_distance->setRange(0, kMaxMarkDistanceCm);
    m_distance->setValue(200);
    m_distance->setSuffix(window_text::LoadCaption(IDS_TUNING_CM_SUFFIX));
    m_distance->setAccessibleName(window_text::LoadCaption(IDS_TUNING_TRUE_DISTANCE));
    marks->addWidget(m_distance, 2, 0);
    marks->addWidget(button(m_markDistance), 2, 1);
    marks->addWidget(button(m_undo), 3, 0, 1, 2);
    auto* reactionLabel = new QLabel(window_text::LoadCaption(IDS_TUNING_REACTION), this);
    reactionLabel->setWordWrap(true);
    m_reaction = new QSpinBox(this);
    // Up to two seconds of reaction time can be taken off. It applies to marks made by hand only;
    // guided tests pass 0 to MarkAt.
    m_reaction->setRange(0, 2000);
    m_reaction->setSingleStep(50);
    m_reaction->setValue(0);
    m_reaction->setSuffix(window_text::LoadCaption(IDS_TUNING_MS_SUFFIX));
    m_reaction->setAccessibleName(window_text::LoadCaption(IDS_TUNING_REACTION));
    reactionLabel->setBuddy(m_reaction);
    marks->addWidget(reactionLabel, 4, 0);
    marks->addWidget(m_reaction, 4, 1);
    layout->addLayout(marks);
    // The facts beside each recording then name the parameters the module held at its start.
    m_readParams = new QCheckBox(window_text::LoadCaption(IDS_TUNING_READ_PARAMS), this);
    m_readParams->setToolTip(window_text::LoadCaption(IDS_TUNING_READ_PARAMS_TIP));
    m_readParams->setAccessibleDescription(m_readParams->toolTip());
    connect(m_readParams, &QCheckBox::toggled, this, &CTuningPanel::ReadParamsAtStartChanged);
    layout->addWidget(m_readParams);

    auto* guided = new QHBoxLayout;
    m_emptyRoom = new QPushButton(window_text::LoadCaption(IDS_TUNING_EMPTY_ROOM), this);
    connect(m_emptyRoom, &QPushButton::clicked, this, [this] { StartGuidedTest(GuidedTest::EmptyRoom); });
    m_walkIn = new QPushButton(window_text::LoadCaption(IDS_TUNING_WALK_IN), this);
    connect(m_walkIn, &QPushButton::clicked, this, [this] { StartGuidedTest(GuidedTest::WalkIn); });
    guided->addWidget(m_emptyRoom);
    guided->addWidget(m_walkIn);
    layout->addLayout(guided);
    m_countdown = new QLabel(this);
    m_countdown->setAccessibleName(window_text::LoadCaption(IDS_TUNING_GUIDED_TEST));
    QFont big = m_countdown->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    m_countdown->setFont(big);
    layout->addWidget(m_countdown);

    m_figures = new QLabel(this);
    m_figures->setAccessibleName(window_text::LoadCaption(IDS_TUNING_RUN_FIGURES));
    m_figures->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_figures);
    layout->addStretch();
    RefreshFigures();
}

// Marks made by hand come through here, so that the reaction time set in the panel moves them
// back.
bool CTuningPanel::Mark(Truth truth, std::optional<int> distanceCm) {
    return MarkAt(truth, distanceCm, m_reaction->value());
}

// Writes one mark for the live run. On failure the reason stands in the status label, false is
// returned and the last mark remembered for undo stays as it was.
bool CTuningPanel::MarkAt(Truth truth, std::optional<int> distanceCm, int earlierMs) {
    const std::optional<LiveRun> run = m_run();
    if (!run || run->recordingPath.empty()) {
        m_status->setText(window_text::LoadCaption(IDS_TUNING_NO_RUN));
        return false;
    }
    // The person pressed the key this long after the truth changed: whole report periods back.
    const std::size_t back = std::size_t(earlierMs / std::max(run->periodMs, 1));
    // With 250 ms of reaction and reports every 100 ms the division gives 2, so at next frame 500
    // the mark goes to frame 498. The inner min keeps the unsigned subtraction from wrapping early
    // in a run: 5 reports back from frame 2 gives frame 0. A period of 0 counts as 1 ms, which
    // avoids dividing by zero.
    const std::size_t frame = run->nextFrame - std::min(back, run->nextFrame);
    // A distance is kept only with Present; for any other truth it is dropped, even if the caller
    // passed one.
    const TruthMark mark{frame, truth, truth == Truth::Present ? distanceCm : std::nullopt};
    CTruthMarksFile file(MarksPathFor(run->recordingPath));
    std::string error;
    if (!file.Append(mark, error)) {
        m_status->setText(window_text::Caption(IDS_TUNING_MARK_NOT_WRITTEN,
                                                 {FromUtf8(file.Path()), FromUtf8(error)}));
        return false;
    }
    // Only one mark is remembered, so undo reaches back a single step. Its recording is kept with
    // it, because the live run may be another one by the time undo is asked for. Marks set by a
    // guided test are remembered here as well.
    m_lastMark = mark;
    m_lastMarkRecording = run->recordingPath;
    DbgOutputA(2, "Mark: frame %llu, %s%s\r\n", static_cast<unsigned long long>(mark.frame), TruthName(truth),
               mark.distanceCm ? (", " + std::to_string(*mark.distanceCm) + " cm").c_str() : "");
    RefreshFigures();
    return true;
}

// Takes back the last mark this panel wrote, as long as its recording is still the live one. Once
// that run has ended or another has begun, the mark stays in its file.
bool CTuningPanel::UndoLastMark() {
    const std::optional<LiveRun> run = m_run();
    if (!m_lastMark || !run || run->recordingPath != m_lastMarkRecording) {
        m_status->setText(window_text::LoadCaption(IDS_TUNING_NOTHING_TO_UNDO));
        FitContent();
        return false;
    }
    CTruthMarksFile file(MarksPathFor(m_lastMarkRecording));
    std::string error;
    // The mark itself is passed along to say which one is meant. When the removal fails m_lastMark
    // is kept, so the person can try again.
    if (!file.RemoveLast(*m_lastMark, error)) {
        m_status->setText(window_text::Caption(IDS_TUNING_UNDO_FAILED, {FromUtf8(file.Path()), FromUtf8(error)}));
        FitContent();
        return false;
    }
    // The text has to be made before the reset, which destroys the mark it describes.
    const std::string undone = FormatMark(*m_lastMark);
    m_lastMark.reset();
    DbgOutputA(2, "Mark taken back: %s\r\n", undone.c_str());
    RefreshFigures();
    // RefreshFigures has just rewritten the status, so the notice is added after it; set earlier,
    // it would be lost. The next refresh replaces it again.
    m_status->setText(m_status->text() + QStringLiteral("\n") +
                      window_text::Caption(IDS_TUNING_UNDONE, {FromUtf8(undone)}));
    FitContent();
    return true;
}

// The spin box limits the value to its range: 2500 becomes 2000.
void CTuningPanel::SetReactionMs(int ms) {
    m_reaction->setValue(ms);
}

int CTuningPanel::ReactionMs() const {
    return m_reaction->value();
}

void CTuningPanel::SetDistanceCm(int cm) {
    m_distance->setValue(cm);
}

void CTuningPanel::SetReadParamsAtStart(bool on) {
    // Setting the box from code must not look like a click: without the blocker, toggled would
    // send ReadParamsAtStartChanged back to whoever set the value.
    const QSignalBlocker quiet(m_readParams);
    m_readParams->setChecked(on);
}

bool CTuningPanel::ReadParamsAtStart() const {
    return m_readParams->isChecked();
}

// Grows the window when a new text needs more room and never shrinks it, so it does not jump about
// as texts change. A window of 400 by 300 whose content needs 380 by 350 becomes 400 by 350. The
// layout is activated first so that the size hints already count the new text.
void CTuningPanel::FitContent() {
    if (QLayout* content = layout()) {
        content->activate();
    }
    const QSize needed = sizeHint().expandedTo(minimumSizeHint());
    if (needed.width() > width() || needed.height() > height()) {
        resize(size().expandedTo(needed));
    }
}

// Brings the status and figures up to date with the run source. It rewrites the status label, so a
// message that should remain visible has to be set after this call.
void CTuningPanel::RefreshFigures() {
    const std::optional<LiveRun> run = m_run();
    if (!run || run->recordingPath.empty()) {
        m_status->setText(window_text::LoadCaption(IDS_TUNING_NO_RUN));
        // Set only if an earlier refresh saw a live run. It is emptied here, so later refreshes
        // without a run leave the figures on screen alone and do not read the recording again.
        if (m_endedRun) {
            // The run's last reports (those after the last refresh, and what the module sent
            // before it answered the stop) are in its recording now: the figures count them all,
            // once.
            const LiveRun ended = *std::exchange(m_endedRun, std::nullopt);
            ShowFigures(ended);
            m_status->setText(window_text::Caption(IDS_TUNING_RUN_ENDED, {FromUtf8(ended.recordingPath)}) +
                              QStringLiteral("\n") + m_status->text());
        }
        FitContent();
        return;
    }
    // Kept at each refresh because the run source no longer names the recording once the run is
    // over.
    m_endedRun = run;
    if (!GuidedTestRunning() && !m_countdownRecording.empty() && m_countdownRecording != run->recordingPath) {
        // A finished test's text spoke of the run before.
        m_countdown->clear();
        m_countdownRecording.clear();
    }
    const std::string marksPath = MarksPathFor(run->recordingPath);
    m_status->setText(window_text::Caption(IDS_TUNING_RECORDING, {FromUtf8(run->recordingPath), FromUtf8(marksPath)}));
    ShowFigures(*run);
    FitContent();
}

// Works from the files alone, so it serves a live run and an ended one alike. The marks are read
// first: without usable marks there is nothing to compare with, and the recording, which can be
// long, is not loaded.
void CTuningPanel::ShowFigures(const LiveRun& run) {
    const std::string marksPath = MarksPathFor(run.recordingPath);
    const MarksFileResult marks = ReadMarksFile(marksPath);
    // A marks file that was read but holds no marks gets the same text as any status other than
    // Malformed or Unreadable.
    if (marks.status != MarksFileResult::Status::Read || marks.marks.empty()) {
        m_figures->setText(
            marks.status == MarksFileResult::Status::Malformed
                ? window_text::Caption(IDS_TUNING_MARKS_DAMAGED, {FromUtf8(marks.error)})
            : marks.status == MarksFileResult::Status::Unreadable // a FIFO, a device, too large
                ? window_text::Caption(IDS_TUNING_MARKS_UNUSABLE, {FromUtf8(marksPath), FromUtf8(marks.error)})
                : window_text::LoadCaption(IDS_TUNING_NO_MARKS));
        return;
    }
    CRecordingIndex index;
    std::string error;
    if (!index.Load(run.recordingPath, error)) {
        m_figures->setText(FromUtf8(error));
        return;
    }
    const TuningFigures figures =
        ComputeTuningFigures(index, CFrameTimes::ForRecording(run.recordingPath, index, run.periodMs), marks.marks);
    m_figures->setText(TuningFiguresText(figures, marks.marks.size()));
}

// Starting a test while another is counting down replaces it from the first step. Marks the
// earlier test already wrote stay in the file.
void CTuningPanel::StartGuidedTest(GuidedTest test) {
    m_tick->stop();
    // The steps' timing is the tests' own table, the one the simulator's guided scene plays.
    static constexpr int kEmptyRoomTexts[] = {IDS_TUNING_KEEP_EMPTY};
    static constexpr int kWalkInTexts[] = {IDS_TUNING_STAY_OUT, IDS_TUNING_WALK_IN_NOW, IDS_TUNING_LEAVE_NOW};
    // Texts and steps are paired by index, so a step added to a table without its text stops the
    // build instead of reading past the shorter array.
    static_assert(std::size(kEmptyRoomTexts) == std::size(kEmptyRoomSteps));
    static_assert(std::size(kWalkInTexts) == std::size(kWalkInSteps));
    const bool emptyRoom = test == GuidedTest::EmptyRoom;
    // The two tables are arrays of different types, which the conditional operator cannot join;
    // turning both into spans gives it one common type.
    const std::span<const GuidedTestStep> steps =
        emptyRoom ? std::span<const GuidedTestStep>(kEmptyRoomSteps) : std::span<const GuidedTestStep>(kWalkInSteps);
    const std::span<const int> texts =
        emptyRoom ? std::span<const int>(kEmptyRoomTexts) : std::span<const int>(kWalkInTexts);
    m_steps.clear();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        m_steps.push_back({steps[i].truth, window_text::LoadCaption(texts[i]), steps[i].seconds, steps[i].withDistance});
    }
    m_step = 0;
    BeginStep();
}

bool CTuningPanel::GuidedTestRunning() const {
    return m_tick->isActive();
}

// Changes how long a counted second really lasts, not how many are counted: at 20 ms a tick, a
// step of 10 seconds is over after 200 ms.
void CTuningPanel::SetCountdownTickMs(int ms) {
    m_tick->setInterval(ms);
}

// Sets the step's mark first and starts counting only if it was written. The step at m_step must
// exist and the tick timer must be stopped, as both callers see to: a failure here just returns,
// and the test then counts as not running.
void CTuningPanel::BeginStep() {
    const GuidedStep& step = m_steps[m_step];
    // The countdown sets the mark at the moment itself: no reaction to take off.
    if (!MarkAt(step.truth, step.withDistance ? std::optional<int>(m_distance->value()) : std::nullopt, 0)) {
        m_countdown->setText(window_text::LoadCaption(IDS_TUNING_GUIDED_NO_RUN));
        // The run may have ended between two steps, so this ends a test midway too; marks of the
        // steps before it are kept. The reference to the step dangles after this line.
        m_steps.clear();
        FitContent();
        return;
    }
    // Remembered so that RefreshFigures can clear the countdown text once a different recording is
    // live.
    if (const std::optional<LiveRun> run = m_run()) {
        m_countdownRecording = run->recordingPath;
    }
    m_secondsLeft = step.seconds;
    m_countdown->setText(window_text::Caption(IDS_TUNING_COUNTDOWN, {step.instruction, QString::number(m_secondsLeft)}));
    m_tick->start();
}

// A step of 3 seconds shows 3, then 2 and 1, and the third tick brings the count to 0 and ends it,
// so it lasts exactly its number of ticks.
void CTuningPanel::Tick() {
    if (--m_secondsLeft > 0) {
        m_countdown->setText(window_text::Caption(IDS_TUNING_COUNTDOWN, {m_steps[m_step].instruction, QString::number(m_secondsLeft)}));
        return;
    }
    // Stopped before the next step begins, so that a mark that cannot be written leaves no timer
    // running over cleared steps.
    m_tick->stop();
    // With three steps m_step goes from 0 to 1 to 2; at 3 it equals the size and the test is
    // finished.
    if (++m_step < m_steps.size()) {
        BeginStep();
        return;
    }
    FinishGuidedTest();
}

// The closing text outlives the refresh below: the tick timer is stopped by now, but the text is
// cleared only when a recording other than the test's is live.
void CTuningPanel::FinishGuidedTest() {
    m_steps.clear();
    m_countdown->setText(window_text::LoadCaption(IDS_TUNING_GUIDED_DONE));
    RefreshFigures();
    FitContent();
}

QString CTuningPanel::StatusText() const {
    return m_status->text();
}

QString CTuningPanel::FiguresText() const {
    return m_figures->text();
}

QString CTuningPanel::CountdownText() const {
    return m_countdown->text();
}
