#include "app/TuningPanel.h"

#include <QAction>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "WindowTexts.h"
#include "common/DbgOutput.h"
#include "review/FrameTimes.h"
#include "review/RecordingIndex.h"
#include "tuning/TuningFigures.h"

namespace {

// While a run goes the figures follow it at this pace at most (the marks change them at once).
constexpr int kRefreshMs = 1000;

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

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

QString TuningFiguresText(const TuningFigures& figures, std::size_t marks) {
    QString text = window_text::Caption(IDS_TUNING_REPORTS_MARKS,
                                       {QString::number(figures.frames), QString::number(marks)});
    for (const auto& [label, value] : DescribeFigures(figures)) {
        text += QStringLiteral("\n") + window_text::Caption(IDS_FIGURE_LINE, {TuningFigureLabel(label), FromUtf8(value)});
    }
    return text;
}

CTuningPanel::CTuningPanel(QWidget* owner, RunSource run) : QWidget(owner, Qt::Window), m_run(std::move(run)) {
    setWindowTitle(window_text::LoadCaption(IDS_TUNING_CAPTION));
    setObjectName(QStringLiteral("tuningPanel"));
    BuildControls();
    m_tick = new QTimer(this);
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, &CTuningPanel::Tick);
    m_refresh = new QTimer(this);
    m_refresh->setInterval(kRefreshMs);
    connect(m_refresh, &QTimer::timeout, this, [this] {
        if (isVisible()) {
            // A long run takes longer to read again (a day at 20 Hz: the recording and its log,
            // a quarter of a second): the pace slows so the window spends at most a twentieth of
            // its time on it.
            QElapsedTimer took;
            took.start();
            RefreshFigures();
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
    connect(m_markDistance, &QAction::triggered, this, [this] { Mark(Truth::Present, m_distance->value()); });
    m_undo = new QAction(window_text::LoadCaption(IDS_TUNING_UNDO), this);
    m_undo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    connect(m_undo, &QAction::triggered, this, [this] { UndoLastMark(); });
    for (QAction* action : {m_markEmpty, m_markPresent, m_markDistance, m_undo}) {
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
    m_reaction->setRange(0, 2000);
    m_reaction->setSingleStep(50);
    m_reaction->setValue(0);
    m_reaction->setSuffix(window_text::LoadCaption(IDS_TUNING_MS_SUFFIX));
    m_reaction->setAccessibleName(window_text::LoadCaption(IDS_TUNING_REACTION));
    reactionLabel->setBuddy(m_reaction);
    marks->addWidget(reactionLabel, 4, 0);
    marks->addWidget(m_reaction, 4, 1);
    layout->addLayout(marks);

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

bool CTuningPanel::Mark(Truth truth, std::optional<int> distanceCm) {
    return MarkAt(truth, distanceCm, m_reaction->value());
}

bool CTuningPanel::MarkAt(Truth truth, std::optional<int> distanceCm, int earlierMs) {
    const std::optional<LiveRun> run = m_run();
    if (!run || run->recordingPath.empty()) {
        m_status->setText(window_text::LoadCaption(IDS_TUNING_NO_RUN));
        return false;
    }
    // The person pressed the key this long after the truth changed: whole report periods back.
    const std::size_t back = std::size_t(earlierMs / std::max(run->periodMs, 1));
    const std::size_t frame = run->nextFrame - std::min(back, run->nextFrame);
    const TruthMark mark{frame, truth, truth == Truth::Present ? distanceCm : std::nullopt};
    CTruthMarksFile file(MarksPathFor(run->recordingPath));
    std::string error;
    if (!file.Append(mark, error)) {
        m_status->setText(window_text::Caption(IDS_TUNING_MARK_NOT_WRITTEN,
                                                 {FromUtf8(file.Path()), FromUtf8(error)}));
        return false;
    }
    m_lastMark = mark;
    m_lastMarkRecording = run->recordingPath;
    DbgOutputA(2, "Mark: frame %llu, %s%s\r\n", static_cast<unsigned long long>(mark.frame), TruthName(truth),
               mark.distanceCm ? (", " + std::to_string(*mark.distanceCm) + " cm").c_str() : "");
    RefreshFigures();
    return true;
}

bool CTuningPanel::UndoLastMark() {
    const std::optional<LiveRun> run = m_run();
    if (!m_lastMark || !run || run->recordingPath != m_lastMarkRecording) {
        m_status->setText(window_text::LoadCaption(IDS_TUNING_NOTHING_TO_UNDO));
        FitContent();
        return false;
    }
    CTruthMarksFile file(MarksPathFor(m_lastMarkRecording));
    std::string error;
    if (!file.RemoveLast(*m_lastMark, error)) {
        m_status->setText(window_text::Caption(IDS_TUNING_UNDO_FAILED, {FromUtf8(file.Path()), FromUtf8(error)}));
        FitContent();
        return false;
    }
    const std::string undone = FormatMark(*m_lastMark);
    m_lastMark.reset();
    DbgOutputA(2, "Mark taken back: %s\r\n", undone.c_str());
    RefreshFigures();
    m_status->setText(m_status->text() + QStringLiteral("\n") +
                      window_text::Caption(IDS_TUNING_UNDONE, {FromUtf8(undone)}));
    FitContent();
    return true;
}

void CTuningPanel::SetReactionMs(int ms) {
    m_reaction->setValue(ms);
}

int CTuningPanel::ReactionMs() const {
    return m_reaction->value();
}

void CTuningPanel::SetDistanceCm(int cm) {
    m_distance->setValue(cm);
}

void CTuningPanel::FitContent() {
    if (QLayout* content = layout()) {
        content->activate();
    }
    const QSize needed = sizeHint().expandedTo(minimumSizeHint());
    if (needed.width() > width() || needed.height() > height()) {
        resize(size().expandedTo(needed));
    }
}

void CTuningPanel::RefreshFigures() {
    const std::optional<LiveRun> run = m_run();
    if (!run || run->recordingPath.empty()) {
        m_status->setText(window_text::LoadCaption(IDS_TUNING_NO_RUN));
        FitContent();
        return;
    }
    if (!GuidedTestRunning() && !m_countdownRecording.empty() && m_countdownRecording != run->recordingPath) {
        // A finished test's text spoke of the run before.
        m_countdown->clear();
        m_countdownRecording.clear();
    }
    const std::string marksPath = MarksPathFor(run->recordingPath);
    m_status->setText(window_text::Caption(IDS_TUNING_RECORDING, {FromUtf8(run->recordingPath), FromUtf8(marksPath)}));
    const MarksFileResult marks = ReadMarksFile(marksPath);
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
    if (!index.Load(run->recordingPath, error)) {
        m_figures->setText(FromUtf8(error));
        return;
    }
    const TuningFigures figures =
        ComputeTuningFigures(index, CFrameTimes::ForRecording(run->recordingPath, index, run->periodMs), marks.marks);
    m_figures->setText(TuningFiguresText(figures, marks.marks.size()));
    FitContent();
}

void CTuningPanel::StartGuidedTest(GuidedTest test) {
    m_tick->stop();
    if (test == GuidedTest::EmptyRoom) {
        m_steps = {{Truth::Empty, window_text::LoadCaption(IDS_TUNING_KEEP_EMPTY), 60}};
    } else {
        m_steps = {{Truth::Empty, window_text::LoadCaption(IDS_TUNING_STAY_OUT), 10},
                   {Truth::Present, window_text::LoadCaption(IDS_TUNING_WALK_IN_NOW), 20, true},
                   {Truth::Empty, window_text::LoadCaption(IDS_TUNING_LEAVE_NOW), 15}};
    }
    m_step = 0;
    BeginStep();
}

bool CTuningPanel::GuidedTestRunning() const {
    return m_tick->isActive();
}

void CTuningPanel::SetCountdownTickMs(int ms) {
    m_tick->setInterval(ms);
}

void CTuningPanel::BeginStep() {
    const GuidedStep& step = m_steps[m_step];
    // The countdown sets the mark at the moment itself: no reaction to take off.
    if (!MarkAt(step.truth, step.withDistance ? std::optional<int>(m_distance->value()) : std::nullopt, 0)) {
        m_countdown->setText(window_text::LoadCaption(IDS_TUNING_GUIDED_NO_RUN));
        m_steps.clear();
        FitContent();
        return;
    }
    if (const std::optional<LiveRun> run = m_run()) {
        m_countdownRecording = run->recordingPath;
    }
    m_secondsLeft = step.seconds;
    m_countdown->setText(window_text::Caption(IDS_TUNING_COUNTDOWN, {step.instruction, QString::number(m_secondsLeft)}));
    m_tick->start();
}

void CTuningPanel::Tick() {
    if (--m_secondsLeft > 0) {
        m_countdown->setText(window_text::Caption(IDS_TUNING_COUNTDOWN, {m_steps[m_step].instruction, QString::number(m_secondsLeft)}));
        return;
    }
    m_tick->stop();
    if (++m_step < m_steps.size()) {
        BeginStep();
        return;
    }
    FinishGuidedTest();
}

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
