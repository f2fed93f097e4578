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

// The string table's name of a figure DescribeFigures labels; the label itself when the table has none.
QString FigureLabel(const std::string& label) {
    static const std::pair<const char*, int> kLabels[] = {
        {"detection latency", IDS_FIGURE_DETECTION_LATENCY}, {"clear latency", IDS_FIGURE_CLEAR_LATENCY},
        {"false presence", IDS_FIGURE_FALSE_PRESENCE},       {"drop-outs", IDS_FIGURE_DROPOUTS},
        {"distance error", IDS_FIGURE_DISTANCE_ERROR},
    };
    for (const auto& [english, id] : kLabels) {
        if (label == english) {
            return window_text::LoadText(id);
        }
    }
    return FromUtf8(label);
}

} // namespace

QString TuningFiguresText(const TuningFigures& figures, std::size_t marks) {
    QString text = window_text::Format(IDS_TUNING_REPORTS_MARKS,
                                       {QString::number(figures.frames), QString::number(marks)});
    for (const auto& [label, value] : DescribeFigures(figures)) {
        text += QStringLiteral("\n") + window_text::Format(IDS_FIGURE_LINE, {FigureLabel(label), FromUtf8(value)});
    }
    return text;
}

CTuningPanel::CTuningPanel(QWidget* owner, RunSource run) : QWidget(owner, Qt::Window), m_run(std::move(run)) {
    setWindowTitle(window_text::LoadText(IDS_TUNING_CAPTION));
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
    m_markEmpty = new QAction(window_text::LoadText(IDS_TUNING_MARK_EMPTY), this);
    m_markEmpty->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    connect(m_markEmpty, &QAction::triggered, this, [this] { Mark(Truth::Empty); });
    m_markPresent = new QAction(window_text::LoadText(IDS_TUNING_MARK_PRESENT), this);
    m_markPresent->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    connect(m_markPresent, &QAction::triggered, this, [this] { Mark(Truth::Present); });
    m_markDistance = new QAction(window_text::LoadText(IDS_TUNING_MARK_DISTANCE), this);
    m_markDistance->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    connect(m_markDistance, &QAction::triggered, this, [this] { Mark(Truth::Present, m_distance->value()); });
    for (QAction* action : {m_markEmpty, m_markPresent, m_markDistance}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }

    auto* layout = new QVBoxLayout(this);
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    m_status->setAccessibleName(window_text::LoadText(IDS_TUNING_RUN));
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
    m_distance->setSuffix(window_text::LoadText(IDS_TUNING_CM_SUFFIX));
    m_distance->setAccessibleName(window_text::LoadText(IDS_TUNING_TRUE_DISTANCE));
    marks->addWidget(m_distance, 2, 0);
    marks->addWidget(button(m_markDistance), 2, 1);
    layout->addLayout(marks);

    auto* guided = new QHBoxLayout;
    m_emptyRoom = new QPushButton(window_text::LoadText(IDS_TUNING_EMPTY_ROOM), this);
    connect(m_emptyRoom, &QPushButton::clicked, this, [this] { StartGuidedTest(GuidedTest::EmptyRoom); });
    m_walkIn = new QPushButton(window_text::LoadText(IDS_TUNING_WALK_IN), this);
    connect(m_walkIn, &QPushButton::clicked, this, [this] { StartGuidedTest(GuidedTest::WalkIn); });
    guided->addWidget(m_emptyRoom);
    guided->addWidget(m_walkIn);
    layout->addLayout(guided);
    m_countdown = new QLabel(this);
    m_countdown->setAccessibleName(window_text::LoadText(IDS_TUNING_GUIDED_TEST));
    QFont big = m_countdown->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    m_countdown->setFont(big);
    layout->addWidget(m_countdown);

    m_figures = new QLabel(this);
    m_figures->setAccessibleName(window_text::LoadText(IDS_TUNING_RUN_FIGURES));
    m_figures->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_figures);
    layout->addStretch();
    RefreshFigures();
}

bool CTuningPanel::Mark(Truth truth, std::optional<int> distanceCm) {
    const std::optional<LiveRun> run = m_run();
    if (!run || run->recordingPath.empty()) {
        m_status->setText(window_text::LoadText(IDS_TUNING_NO_RUN));
        return false;
    }
    const TruthMark mark{run->nextFrame, truth, truth == Truth::Present ? distanceCm : std::nullopt};
    CTruthMarksFile file(MarksPathFor(run->recordingPath));
    std::string error;
    if (!file.Append(mark, error)) {
        m_status->setText(window_text::Format(IDS_TUNING_MARK_NOT_WRITTEN,
                                                 {FromUtf8(file.Path()), FromUtf8(error)}));
        return false;
    }
    DbgOutputA(2, "Mark: frame %llu, %s%s\r\n", static_cast<unsigned long long>(mark.frame), TruthName(truth),
               mark.distanceCm ? (", " + std::to_string(*mark.distanceCm) + " cm").c_str() : "");
    RefreshFigures();
    return true;
}

void CTuningPanel::RefreshFigures() {
    const std::optional<LiveRun> run = m_run();
    if (!run || run->recordingPath.empty()) {
        m_status->setText(window_text::LoadText(IDS_TUNING_NO_RUN));
        return;
    }
    const std::string marksPath = MarksPathFor(run->recordingPath);
    m_status->setText(window_text::Format(IDS_TUNING_RECORDING, {FromUtf8(run->recordingPath), FromUtf8(marksPath)}));
    const MarksFileResult marks = ReadMarksFile(marksPath);
    if (marks.status != MarksFileResult::Status::Read || marks.marks.empty()) {
        m_figures->setText(
            marks.status == MarksFileResult::Status::Malformed
                ? window_text::Format(IDS_TUNING_MARKS_DAMAGED, {FromUtf8(marks.error)})
            : marks.status == MarksFileResult::Status::Unreadable // a FIFO, a device, too large
                ? window_text::Format(IDS_TUNING_MARKS_UNUSABLE, {FromUtf8(marksPath), FromUtf8(marks.error)})
                : window_text::LoadText(IDS_TUNING_NO_MARKS));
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
}

void CTuningPanel::StartGuidedTest(GuidedTest test) {
    m_tick->stop();
    if (test == GuidedTest::EmptyRoom) {
        m_steps = {{Truth::Empty, window_text::LoadText(IDS_TUNING_KEEP_EMPTY), 60}};
    } else {
        m_steps = {{Truth::Empty, window_text::LoadText(IDS_TUNING_STAY_OUT), 10},
                   {Truth::Present, window_text::LoadText(IDS_TUNING_WALK_IN_NOW), 20},
                   {Truth::Empty, window_text::LoadText(IDS_TUNING_LEAVE_NOW), 15}};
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
    if (!Mark(step.truth)) {
        m_countdown->setText(window_text::LoadText(IDS_TUNING_GUIDED_NO_RUN));
        m_steps.clear();
        return;
    }
    m_secondsLeft = step.seconds;
    m_countdown->setText(window_text::Format(IDS_TUNING_COUNTDOWN, {step.instruction, QString::number(m_secondsLeft)}));
    m_tick->start();
}

void CTuningPanel::Tick() {
    if (--m_secondsLeft > 0) {
        m_countdown->setText(window_text::Format(IDS_TUNING_COUNTDOWN, {m_steps[m_step].instruction, QString::number(m_secondsLeft)}));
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
    m_countdown->setText(window_text::LoadText(IDS_TUNING_GUIDED_DONE));
    RefreshFigures();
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
