/*
 * Compares what a recording reports with truth marks kept in a file, and lets the user add marks
 * at the player's current frame. The file is the single store: Mark appends to it, and Refresh
 * reads it anew, computes spans and figures and hands them to the strip, the labels and the
 * review. A timer calls the same Refresh when the position or the marked range has moved.
 * InstallReviewTuning adds the menu entry that creates the window at first use and finds it again
 * later.
 */
#include "app/ReviewTuning.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "WindowTexts.h"
#include "app/ChartContextMenu.h"
#include "app/TuningPanel.h"
#include "app/ReviewDlg.h"
#include "tuning/TruthMarks.h"

namespace {

// The strip follows the review's position at this pace.
constexpr int kFollowMs = 200;

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString FiguresText(const TuningFigures& figures) {
    return TuningFiguresText(figures, figures.marks);
}

const QColor kNobody(0xB0, 0xB0, 0xB0);
const QColor kMoving(0xD0, 0x30, 0x30);
const QColor kStill(0x30, 0x60, 0xD0);
const QColor kEmptyTruth(0xE8, 0xE8, 0xE8);
const QColor kPresentTruth(0x30, 0xA0, 0x50);
const QColor kLatency(0xF0, 0xA0, 0x20);

} // namespace

CTruthStrip::CTruthStrip(QWidget* parent) : QWidget(parent) {
    setAccessibleName(window_text::LoadCaption(IDS_TUNING_STRIP));
    // Gives each third 16 px, and the latency bars in the middle one 8 px with 4 px free above and
    // below.
    setMinimumHeight(48);
}

// The spans and latencies are taken over, but the index is kept as a bare pointer that paintEvent
// reads later; it must stay alive until the next call replaces it.
void CTruthStrip::Show(const CRecordingIndex* index, std::vector<TruthSpan> spans,
                       std::vector<TruthLatency> latencies, std::size_t position) {
    m_index = index;
    m_spans = std::move(spans);
    m_latencies = std::move(latencies);
    m_position = position;
    std::size_t missed = 0;
    for (const TruthLatency& l : m_latencies) {
        // Adds 1 for each latency whose latencyMs is not set.
        missed += !l.latencyMs;
    }
    setAccessibleDescription(window_text::Caption(IDS_TUNING_STRIP_DESCRIPTION,
                                                 {QString::number(m_spans.size()),
                                                  QString::number(m_latencies.size()), QString::number(missed)}));
    update();
}

// At least one frame is assumed, so the division never meets a zero. With 1200 frames on 600 px,
// frame 300 lies at 150, and the exclusive end 1200 falls on the right edge.
double CTruthStrip::XOf(std::size_t frame) const {
    const std::size_t n = m_index ? std::max<std::size_t>(m_index->FrameCount(), 1) : 1;
    return double(frame) * width() / double(n);
}

void CTruthStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    if (!m_index || m_index->FrameCount() == 0) {
        return;
    }
    // Top third: the truth; middle: the latencies; bottom third: what the module reported.
    const int band = height() / 3;
    const auto span = [&](std::size_t first, std::size_t end, int top, int h, const QColor& color) {
        const double x0 = XOf(first);
        // A span is never thinner than a pixel, so a short one is not lost in a long recording.
        const double w = std::max(1.0, XOf(end) - x0);
        painter.fillRect(QRectF(x0, top, w, h), color);
    };
    for (const TruthSpan& s : m_spans) {
        span(s.first, s.end, 0, band, s.truth == Truth::Present ? kPresentTruth : kEmptyTruth);
    }
    for (const TruthLatency& l : m_latencies) {
        // A mark the module never came to agree with gets a bar to the end of the recording. The
        // max below keeps the bar at least one frame long, even when agreement came at the mark's
        // own frame.
        const std::size_t end = l.agreedFrame ? *l.agreedFrame : m_index->FrameCount();
        span(l.markFrame, std::max(end, l.markFrame + 1), band + band / 4, band / 2, kLatency);
    }
    for (const PresenceRun& run : m_index->Runs()) {
        const QColor color = run.kind == PresenceKind::Moving       ? kMoving
                             : run.kind == PresenceKind::Motionless ? kStill
                                                                    : kNobody;
        // The bottom band takes what the division by three leaves over: at a height of 50 it
        // starts at 32 and is 18 high.
        span(std::size_t(run.first), std::size_t(run.first + run.count), 2 * band, height() - 2 * band, color);
    }
    painter.setPen(QPen(palette().windowText().color(), 1));
    const double x = XOf(m_position);
    painter.drawLine(QPointF(x, 0), QPointF(x, height()));
}

// Qt::Window makes this a window of its own although the review is its parent; the parent still
// deletes it, and InstallReviewTuning finds it among the review's children.
CReviewTuningWnd::CReviewTuningWnd(CReviewDlg& review, std::string recordingPath)
    : QWidget(&review, Qt::Window), m_review(review), m_recordingPath(std::move(recordingPath)) {
    setWindowTitle(window_text::Caption(IDS_TUNING_REVIEW_CAPTION, {review.windowTitle()}));
    auto* layout = new QVBoxLayout(this);
    m_strip = new CTruthStrip(this);
    layout->addWidget(m_strip);
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    m_status->setAccessibleName(window_text::LoadCaption(IDS_TUNING_MARKS_FILE));
    layout->addWidget(m_status);

    auto* marks = new QGridLayout;
    auto* empty = new QPushButton(window_text::LoadCaption(IDS_TUNING_MARK_HERE_EMPTY), this);
    connect(empty, &QPushButton::clicked, this, [this] { Mark(Truth::Empty); });
    auto* present = new QPushButton(window_text::LoadCaption(IDS_TUNING_MARK_HERE_PRESENT), this);
    connect(present, &QPushButton::clicked, this, [this] { Mark(Truth::Present); });
    m_distance = new QSpinBox(this);
    m_distance->setRange(0, kMaxMarkDistanceCm);
    m_distance->setValue(200);
    m_distance->setSuffix(window_text::LoadCaption(IDS_TUNING_CM_SUFFIX));
    m_distance->setAccessibleName(window_text::LoadCaption(IDS_TUNING_TRUE_DISTANCE));
    auto* atDistance = new QPushButton(window_text::LoadCaption(IDS_TUNING_MARK_HERE_DISTANCE), this);
    // The distance is read at the click, not when the button is connected.
    connect(atDistance, &QPushButton::clicked, this, [this] { Mark(Truth::Present, m_distance->value()); });
    marks->addWidget(empty, 0, 0, 1, 2);
    marks->addWidget(present, 1, 0, 1, 2);
    marks->addWidget(m_distance, 2, 0);
    marks->addWidget(atDistance, 2, 1);
    layout->addLayout(marks);

    m_whole = new QLabel(this);
    m_whole->setAccessibleName(window_text::LoadCaption(IDS_TUNING_WHOLE_FIGURES));
    m_whole->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_range = new QLabel(this);
    m_range->setAccessibleName(window_text::LoadCaption(IDS_TUNING_RANGE_FIGURES));
    m_range->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* figures = new QGridLayout;
    figures->addWidget(new QLabel(window_text::LoadCaption(IDS_TUNING_WHOLE), this), 0, 0);
    figures->addWidget(new QLabel(window_text::LoadCaption(IDS_TUNING_RANGE), this), 0, 1);
    figures->addWidget(m_whole, 1, 0, Qt::AlignTop);
    figures->addWidget(m_range, 1, 1, Qt::AlignTop);
    layout->addLayout(figures);

    auto* follow = new QTimer(this);
    follow->setInterval(kFollowMs);
    // SIZE_MAX stands for "nothing shown yet", so the first tick with the window visible
    // refreshes. The lambda holds its own copies of shown and range and, being mutable, carries
    // them from tick to tick.
    std::size_t shown = SIZE_MAX;
    std::optional<std::pair<std::size_t, std::size_t>> range;
    connect(follow, &QTimer::timeout, this, [this, shown, range]() mutable {
        const CRecordingPlayer& player = m_review.Player();
        // While hidden, shown and range stay as they were, so a move made meanwhile is noticed at
        // the first tick after the window appears.
        if (isVisible() && (player.Position() != shown || player.MarkedRange() != range)) {
            shown = player.Position();
            range = player.MarkedRange();
            Refresh();
        }
    });
    follow->start();
    Refresh();
}

bool CReviewTuningWnd::Mark(Truth truth, std::optional<int> distanceCm) {
    // A distance is kept only with Present; for Empty it is dropped even if given.
    const TruthMark mark{m_review.Player().Position(), truth, truth == Truth::Present ? distanceCm : std::nullopt};
    CTruthMarksFile file(MarksPathFor(m_recordingPath));
    std::string error;
    if (!file.Append(mark, error)) {
        m_status->setText(window_text::Caption(IDS_TUNING_MARK_NOT_WRITTEN, {FromUtf8(file.Path()), FromUtf8(error)}));
        // Returns without Refresh, which would overwrite the error just put into the status.
        return false;
    }
    Refresh();
    return true;
}

// Rebuilds everything from the file and the player, so it can be called at any time once the
// labels and the strip exist; the constructor calls it last for that reason.
void CReviewTuningWnd::Refresh() {
    const std::string marksPath = MarksPathFor(m_recordingPath);
    const MarksFileResult marks = ReadMarksFile(marksPath);
    const CRecordingPlayer& player = m_review.Player();
    if (marks.status == MarksFileResult::Status::Malformed || marks.status == MarksFileResult::Status::Unreadable) {
        m_status->setText(window_text::Caption(IDS_TUNING_MARKS_UNUSABLE, {FromUtf8(marksPath), FromUtf8(marks.error)}));
    } else {
        m_status->setText(window_text::Caption(IDS_TUNING_MARKS_IN, {QString::number(marks.marks.size()), FromUtf8(marksPath)}));
    }
    // What is odd about marks that read (out of order, twice at a frame, past the end) in the tip.
    QString oddities;
    if (marks.status == MarksFileResult::Status::Read) {
        for (const std::string& oddity : MarksOddities(marks.marks, marks.lines, player.FrameCount())) {
            oddities += (oddities.isEmpty() ? QString() : QStringLiteral("\n")) + FromUtf8(oddity);
        }
    }
    // Set even when empty, so the tip of an earlier reading does not stay.
    m_status->setToolTip(oddities);
    const std::vector<TruthMark>& list = marks.marks;
    m_spans = TruthSpans(list, player.FrameCount());
    // The review gets marks only from a file that was read; otherwise the empty list clears those
    // it showed before.
    m_review.ShowTruthMarks(marks.status == MarksFileResult::Status::Read ? list : std::vector<TruthMark>{});
    if (list.empty()) {
        m_whole->setText(window_text::LoadCaption(IDS_TUNING_NO_MARKS));
        m_range->clear();
        // The strip still gets the index, so the reported runs show even without marks.
        m_strip->Show(&player.Index(), m_spans, {}, player.Position());
        return;
    }
    const TuningFigures whole = ComputeTuningFigures(player.Index(), player.Times(), list);
    m_whole->setText(FiguresText(whole));
    if (const auto range = player.MarkedRange()) {
        // The same marks and times as for the whole, limited to the range. The strip below keeps
        // the latencies of the whole recording.
        m_range->setText(FiguresText(ComputeTuningFigures(player.Index(), player.Times(), list, range)));
    } else {
        m_range->setText(window_text::LoadCaption(IDS_TUNING_SET_RANGE));
    }
    m_strip->Show(&player.Index(), m_spans, whole.latencies, player.Position());
}

QString CReviewTuningWnd::WholeFiguresText() const {
    return m_whole->text();
}

QString CReviewTuningWnd::RangeFiguresText() const {
    return m_range->text();
}

void InstallReviewTuning(CReviewDlg& review, const QString& recordingPath) {
    auto* open = new QAction(window_text::LoadCaption(IDS_MENU_REVIEW_TUNING), &review);
    open->setObjectName(QStringLiteral("openReviewTuning"));
    const std::string path = recordingPath.toStdString();
    // The review is also the connection's context, so the lambda is disconnected when the review
    // is destroyed and its reference is not used after that. The path is captured as a copy.
    QObject::connect(open, &QAction::triggered, &review, [&review, path] {
        auto* window = review.findChild<CReviewTuningWnd*>();
        if (!window) {
            window = new CReviewTuningWnd(review, path);
        }
        window->show();
        window->raise();
        // Needed even for a window already open: the timer watches the position and the range, not
        // the marks file, which may have changed.
        window->Refresh();
    });
    review.ChartMenu()->AddEntry(open);
}
