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

CTuningPanel::CTuningPanel(QWidget* owner, RunSource run) : QWidget(owner, Qt::Window), m_run(std::move(run)) {
    setWindowTitle(tr("Tuning"));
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
    m_markEmpty = new QAction(tr("Mark: nobody there"), this);
    m_markEmpty->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    connect(m_markEmpty, &QAction::triggered, this, [this] { Mark(Truth::Empty); });
    m_markPresent = new QAction(tr("Mark: someone there"), this);
    m_markPresent->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    connect(m_markPresent, &QAction::triggered, this, [this] { Mark(Truth::Present); });
    m_markDistance = new QAction(tr("Mark: someone at the distance typed"), this);
    m_markDistance->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    connect(m_markDistance, &QAction::triggered, this, [this] { Mark(Truth::Present, m_distance->value()); });
    for (QAction* action : {m_markEmpty, m_markPresent, m_markDistance}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }

    auto* layout = new QVBoxLayout(this);
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    m_status->setAccessibleName(tr("Run"));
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
    m_distance->setSuffix(tr(" cm"));
    m_distance->setAccessibleName(tr("True distance"));
    marks->addWidget(m_distance, 2, 0);
    marks->addWidget(button(m_markDistance), 2, 1);
    layout->addLayout(marks);

    auto* guided = new QHBoxLayout;
    m_emptyRoom = new QPushButton(tr("Empty room, 60 s"), this);
    connect(m_emptyRoom, &QPushButton::clicked, this, [this] { StartGuidedTest(GuidedTest::EmptyRoom); });
    m_walkIn = new QPushButton(tr("Walk-in test"), this);
    connect(m_walkIn, &QPushButton::clicked, this, [this] { StartGuidedTest(GuidedTest::WalkIn); });
    guided->addWidget(m_emptyRoom);
    guided->addWidget(m_walkIn);
    layout->addLayout(guided);
    m_countdown = new QLabel(this);
    m_countdown->setAccessibleName(tr("Guided test"));
    QFont big = m_countdown->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    m_countdown->setFont(big);
    layout->addWidget(m_countdown);

    m_figures = new QLabel(this);
    m_figures->setAccessibleName(tr("Figures of this run"));
    m_figures->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_figures);
    layout->addStretch();
    RefreshFigures();
}

bool CTuningPanel::Mark(Truth truth, std::optional<int> distanceCm) {
    const std::optional<LiveRun> run = m_run();
    if (!run || run->recordingPath.empty()) {
        m_status->setText(tr("No run is recording: start one, then mark what is true."));
        return false;
    }
    const TruthMark mark{run->nextFrame, truth, truth == Truth::Present ? distanceCm : std::nullopt};
    CTruthMarksFile file(MarksPathFor(run->recordingPath));
    std::string error;
    if (!file.Append(mark, error)) {
        m_status->setText(tr("The mark could not be written to %1: %2")
                              .arg(FromUtf8(file.Path()), FromUtf8(error)));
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
        m_status->setText(tr("No run is recording: start one, then mark what is true."));
        return;
    }
    const std::string marksPath = MarksPathFor(run->recordingPath);
    m_status->setText(tr("Recording %1\nMarks go to %2").arg(FromUtf8(run->recordingPath), FromUtf8(marksPath)));
    const MarksFileResult marks = ReadMarksFile(marksPath);
    if (marks.status != MarksFileResult::Status::Read || marks.marks.empty()) {
        m_figures->setText(marks.status == MarksFileResult::Status::Malformed
                               ? tr("The marks file is damaged: %1").arg(FromUtf8(marks.error))
                               : tr("No marks yet."));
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
    QString text = tr("%1 reports, %2 marks").arg(figures.frames).arg(marks.marks.size());
    for (const auto& [label, value] : DescribeFigures(figures)) {
        text += QStringLiteral("\n") + FromUtf8(label) + QStringLiteral(": ") + FromUtf8(value);
    }
    m_figures->setText(text);
}

void CTuningPanel::StartGuidedTest(GuidedTest test) {
    m_tick->stop();
    if (test == GuidedTest::EmptyRoom) {
        m_steps = {{Truth::Empty, tr("Keep the field empty"), 60}};
    } else {
        m_steps = {{Truth::Empty, tr("Stay out of the field"), 10},
                   {Truth::Present, tr("Walk in now and stay"), 20},
                   {Truth::Empty, tr("Leave the field now"), 15}};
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
        m_countdown->setText(tr("Guided test stopped: no run is recording."));
        m_steps.clear();
        return;
    }
    m_secondsLeft = step.seconds;
    m_countdown->setText(tr("%1: %2 s").arg(step.instruction).arg(m_secondsLeft));
    m_tick->start();
}

void CTuningPanel::Tick() {
    if (--m_secondsLeft > 0) {
        m_countdown->setText(tr("%1: %2 s").arg(m_steps[m_step].instruction).arg(m_secondsLeft));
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
    m_countdown->setText(tr("Guided test done: the figures are below."));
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
