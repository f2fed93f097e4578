// The review of several recordings on one timeline: the window draws the shared timeline's
// tracks and moves its position and view.
#include "app/MultiReviewDlg.h"
#include "app/PresenceColour.h"

#include "WindowTexts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

// Each track is this tall, split from the top into name, presence band, truth strip and plot. With
// these values the band starts at 16, the truth strip at 31 and the plot at 39, which leaves the
// plot 65 pixels. Raising one of the other heights shrinks the plot, not the track.
constexpr int kTrackHeight = 110;
constexpr int kNameHeight = 16;
constexpr int kBandHeight = 14;
constexpr int kTruthHeight = 6;
constexpr int kAxisHeight = 18;


} // namespace

// The tracks under one position: drawn from the dialog's timeline, view and marks.
class CMultiTimelineView : public QWidget {
public:
    // Reads the number of tracks for the minimum height, so the dialog's timeline must be filled
    // before the view is made. Two tracks give 2 * 110 + 18 = 238 pixels.
    explicit CMultiTimelineView(CMultiReviewDlg& dialog) : QWidget(&dialog), m_dialog(dialog) {
        setObjectName(QStringLiteral("multiTimeline"));
        setAccessibleName(window_text::LoadCaption(IDS_MULTI_REVIEW_TIMELINE));
        // The view takes the focus but handles no keys itself. They pass on to the dialog, whose
        // keyPressEvent acts on them.
        setFocusPolicy(Qt::StrongFocus);
        setMinimumSize(480, int(dialog.Timeline().Count()) * kTrackHeight + kAxisHeight);
    }
    // The time at the left edge of a pixel column. With a span of 10000 ms over 1000 pixels, x =
    // 250 is 2500 ms after the start of the view. The width counts as at least 1, so a view with
    // no width does not divide by zero.
    std::int64_t MsAt(int x) const {
        const TimelineView view = m_dialog.View();
        return view.startMs + std::int64_t(double(x) * double(view.spanMs) / double(std::max(1, width())));
    }
    // The inverse of MsAt. Times outside the view give a column below zero or past the width,
    // which the painter clips.
    int XAt(std::int64_t ms) const {
        const TimelineView view = m_dialog.View();
        return int(double(ms - view.startMs) * double(width()) / double(std::max<std::int64_t>(1, view.spanMs)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        const CSharedTimeline& timeline = m_dialog.Timeline();
        for (std::size_t track = 0; track < timeline.Count(); ++track) {
            const int top = int(track) * kTrackHeight;
            const CRecordingIndex& index = *timeline.At(track).index;
            painter.setPen(Qt::black);
            painter.drawText(QRect(4, top, width() - 8, kNameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             QString::fromStdString(std::filesystem::path(timeline.At(track).path).filename().string()));
            const int band = top + kNameHeight;
            const int truth = band + kBandHeight + 1;
            const int plotTop = truth + kTruthHeight + 2;
            const int plotHeight = kTrackHeight - (plotTop - top) - 6;
            // The truth of the marks.
            for (const TruthSpan& span : m_dialog.TruthOf(track)) {
                const int x0 = XAt(timeline.FrameMs(track, span.first));
                // The end of a span is exclusive, so end - 1 is its last frame. One report period
                // is added so that the bar covers the whole of that frame, and a span of a single
                // frame still has a width.
                const int x1 = XAt(timeline.FrameMs(track, span.end - 1) + timeline.At(track).times.PeriodMs());
                painter.fillRect(QRect(x0, truth, std::max(1, x1 - x0), kTruthHeight),
                                 span.truth == Truth::Present ? QColor(0x30, 0xa0, 0x30) : QColor(0x90, 0x90, 0x90));
            }
            // Presence and distance, one pixel column at a time.
            int highest = 100;
            // The frame of each column is looked up once and kept. The scale needs the highest
            // visible distance before the first point can be drawn, so the columns are walked
            // twice.
            std::vector<std::optional<std::size_t>> frames(std::size_t(std::max(0, width())));
            for (int x = 0; x < width(); ++x) {
                frames[std::size_t(x)] = timeline.FrameAt(track, MsAt(x));
                if (frames[std::size_t(x)]) {
                    // Only visible frames count, so each track has its own scale and it changes
                    // with the view. Starting from 100 keeps the divisor below above zero and the
                    // scale from stretching very small distances.
                    highest = std::max(highest, index.DistanceAt(*frames[std::size_t(x)]));
                }
            }
            // Whole hundreds of cm, with room above the highest distance.
            highest = (highest * 5 / 4 + 99) / 100 * 100;
            QPoint last;
            bool joined = false;
            for (int x = 0; x < width(); ++x) {
                const auto frame = frames[std::size_t(x)];
                if (!frame) {
                    // A column without a frame breaks the line, so that no distance is drawn
                    // across a gap in the recording.
                    joined = false;
                    continue;
                }
                painter.fillRect(QRect(x, band, 1, kBandHeight), PresenceStateColour(index.StateAt(*frame)));
                // Y grows downwards, so the scaled distance is taken off the bottom of the plot.
                // At a scale of 500 a distance of 400 rises 400 * 65 / 500 = 52 of the 65 pixels.
                const QPoint point(x, plotTop + plotHeight - index.DistanceAt(*frame) * plotHeight / highest);
                painter.setPen(QColor(0x20, 0x60, 0xb0));
                if (joined) {
                    painter.drawLine(last, point);
                }
                last = point;
                joined = true;
            }
            painter.setPen(QColor(0xd0, 0xd0, 0xd0));
            painter.drawLine(0, top + kTrackHeight - 1, width(), top + kTrackHeight - 1);
        }
        // The range A-B and the position over all tracks.
        if (m_dialog.MarkA() && m_dialog.MarkB()) {
            // A and B may lie in either order, so the smaller one is the left edge. The fill is
            // translucent and is drawn after the tracks, which stay readable under it.
            const int a = XAt(std::min(*m_dialog.MarkA(), *m_dialog.MarkB()));
            const int b = XAt(std::max(*m_dialog.MarkA(), *m_dialog.MarkB()));
            painter.fillRect(QRect(a, 0, std::max(1, b - a), height()), QColor(0xff, 0xe0, 0x60, 70));
        }
        painter.setPen(QPen(Qt::red, 1));
        const int x = XAt(m_dialog.Position());
        painter.drawLine(x, 0, x, height());
        // The time axis: where the view begins and ends, and how much it shows.
        const TimelineView view = m_dialog.View();
        const QRect axis(4, height() - kAxisHeight, width() - 8, kAxisHeight);
        painter.setPen(Qt::black);
        painter.drawText(axis, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(FormatWallClock(view.startMs)));
        painter.drawText(axis, Qt::AlignHCenter | Qt::AlignVCenter,
                         window_text::Caption(IDS_MULTI_REVIEW_SHOWN, {QString::fromStdString(FormatOffset(view.spanMs))}));
        painter.drawText(axis, Qt::AlignRight | Qt::AlignVCenter,
                         QString::fromStdString(FormatWallClock(view.startMs + view.spanMs)));
    }
    void mousePressEvent(QMouseEvent* event) override {
        m_dialog.SetPosition(MsAt(int(event->position().x())));
    }
    void wheelEvent(QWheelEvent* event) override {
        // One notch of a usual wheel is 120 units. Only the sign of the steps is used, so a fast
        // turn within one event zooms once. The factors 0.8 and 1.25 are reciprocals: one notch in
        // and one out give the same span again, short of the limits. The time under the pointer is
        // the anchor.
        const int steps = event->angleDelta().y() / 120;
        if (steps != 0) {
            m_dialog.Zoom(steps > 0 ? 0.8 : 1.25, MsAt(int(event->position().x())));
        }
        event->accept();
    }

private:
    CMultiReviewDlg& m_dialog;
};

namespace {

// Gives the drawn timeline the role of a chart, so that assistive tools do not meet it as a plain
// widget. Its name and description come from the widget, and Changed keeps the description
// current.
class CMultiTimelineAccessible : public QAccessibleWidget {
public:
    explicit CMultiTimelineAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Chart) {}
};

// The view declares no Q_OBJECT, so Qt knows it by its base class name. The object name set in its
// constructor is therefore what identifies it here, and the two strings must stay the same. A null
// result leaves other widgets to the other factories.
QAccessibleInterface* MultiTimelineFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget != nullptr && widget->objectName() == QLatin1String("multiTimeline")) {
        return new CMultiTimelineAccessible(widget);
    }
    return nullptr;
}

} // namespace

CMultiReviewDlg::CMultiReviewDlg(QWidget* owner) : QWidget(owner, Qt::Window) {
    static std::once_flag once;
    // The factory list belongs to the whole process, so one installation serves every window of
    // this kind.
    std::call_once(once, [] { QAccessible::installFactory(MultiTimelineFactory); });
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("multiReview"));
}

// Loads every recording before it builds any control. The first one that fails ends the opening
// with a null result, and the unique_ptr deletes the half-filled window. On success the window is
// returned without being shown; it deletes itself when closed.
CMultiReviewDlg* CMultiReviewDlg::Open(const std::vector<std::string>& paths, int periodMs, QWidget* owner,
                                       std::string& error) {
    if (paths.size() < 2) {
        error = "two or more recordings are looked back at together";
        return nullptr;
    }
    auto dialog = std::unique_ptr<CMultiReviewDlg>(new CMultiReviewDlg(owner));
    for (const std::string& path : paths) {
        auto index = std::make_unique<CRecordingIndex>();
        if (!index->Load(path, error)) {
            return nullptr;
        }
        if (!dialog->m_timeline.Add(path, *index, CFrameTimes::ForRecording(path, *index, periodMs), error)) {
            return nullptr;
        }
        const MarksFileResult marks = ReadMarksFile(MarksPathFor(path));
        // One entry is added for each track, empty when no marks file could be read, so the
        // positions in m_truth match the track numbers of the timeline. The frame count is taken
        // here, before the index is moved away below.
        dialog->m_truth.push_back(marks.status == MarksFileResult::Status::Read
                                      ? TruthSpans(marks.marks, index->FrameCount())
                                      : std::vector<TruthSpan>{});
        // Moving the unique_ptr leaves the index at its address, so the reference passed to the
        // timeline above stays valid.
        dialog->m_indexes.push_back(std::move(index));
    }
    CMultiReviewDlg* window = dialog.release();
    const CSharedTimeline& timeline = window->m_timeline;
    // View and position are set directly because SetView and SetPosition end in Changed, which
    // needs the label and the plot made further down.
    window->m_view = {timeline.StartMs(), std::max<std::int64_t>(1, timeline.EndMs() - timeline.StartMs())};
    window->m_position = timeline.StartMs();
    window->setWindowTitle(window_text::Caption(IDS_MULTI_REVIEW_CAPTION, {QString::number(paths.size())}));

    auto* layout = new QVBoxLayout(window);
    window->m_plot = new CMultiTimelineView(*window);
    layout->addWidget(window->m_plot, 1);
    window->m_positionLabel = new QLabel(window);
    window->m_positionLabel->setObjectName(QStringLiteral("multiReviewPosition"));
    window->m_positionLabel->setTextFormat(Qt::PlainText);
    window->m_positionLabel->setAccessibleName(window_text::LoadCaption(IDS_REVIEW_POSITION));
    layout->addWidget(window->m_positionLabel);
    auto* buttons = new QHBoxLayout;
    // Connects with the window as context, so a button's action cannot run once the window is
    // gone.
    const auto add = [&](const QString& text, const char* name, auto action) {
        auto* button = new QPushButton(text, window);
        button->setObjectName(QLatin1String(name));
        QObject::connect(button, &QPushButton::clicked, window, action);
        buttons->addWidget(button);
    };
    using window_text::LoadCaption;
    add(LoadCaption(IDS_MULTI_REVIEW_WHOLE), "multiReviewWhole", [window] {
        window->SetView({window->m_timeline.StartMs(), window->m_timeline.EndMs() - window->m_timeline.StartMs()});
    });
    add(LoadCaption(IDS_MULTI_REVIEW_ZOOM_IN), "multiReviewZoomIn", [window] { window->Zoom(0.5); });
    add(LoadCaption(IDS_MULTI_REVIEW_ZOOM_OUT), "multiReviewZoomOut", [window] { window->Zoom(2.0); });
    add(LoadCaption(IDS_REVIEW_MARK_A), "multiReviewMarkA", [window] { window->SetMarkA(); });
    add(LoadCaption(IDS_REVIEW_MARK_B), "multiReviewMarkB", [window] { window->SetMarkB(); });
    add(LoadCaption(IDS_REVIEW_EXPORT_RANGE), "multiReviewExport", [window] { window->AskAndExport(); });
    buttons->addStretch();
    layout->addLayout(buttons);
    // Two tracks ask for 2 * 110 + 18 + 110 = 348 pixels. From eight tracks on the cap of 900
    // applies.
    window->resize(1000, std::min(900, int(paths.size()) * kTrackHeight + kAxisHeight + 110));
    window->Changed();
    return window;
}

void CMultiReviewDlg::SetPosition(std::int64_t ms) {
    // The end of the timeline is exclusive, so the last position is one millisecond before it. The
    // inner max keeps the upper bound from falling below the lower one on an empty timeline, which
    // std::clamp does not allow.
    m_position = std::clamp(ms, m_timeline.StartMs(), std::max(m_timeline.StartMs(), m_timeline.EndMs() - 1));
    // The view follows a position that left it.
    if (m_position < m_view.startMs || m_position >= m_view.startMs + m_view.spanMs) {
        // The shift is the distance from the middle of the view to the position. For a view from 0
        // to 1000 and a position of 1500 it is 1500 - 500 = 1000, which asks for a view centred on
        // the position.
        m_view = PanTimelineView(m_view, m_position - (m_view.startMs + m_view.spanMs / 2), m_timeline.StartMs(),
                                 m_timeline.EndMs());
    }
    Changed();
}

void CMultiReviewDlg::SetView(TimelineView view) {
    // A pan by zero moves nothing itself, but takes the requested view through the same helper and
    // timeline limits as every other pan.
    m_view = PanTimelineView(view, 0, m_timeline.StartMs(), m_timeline.EndMs());
    Changed();
}

// A factor below 1 shows less time and one above 1 shows more. The wheel passes the time under the
// pointer as anchor; buttons and keys pass none and zoom around the position.
void CMultiReviewDlg::Zoom(double factor, std::optional<std::int64_t> anchorMs) {
    // Down to a few single reports across the window.
    m_view = ZoomTimelineView(m_view, anchorMs.value_or(m_position), factor, m_timeline.StartMs(), m_timeline.EndMs(),
                              4 * std::int64_t(m_timeline.StepMs()));
    Changed();
}

bool CMultiReviewDlg::ExportRangeTo(const std::string& path, std::string& error) const {
    // Checked before the file is opened, since opening truncates it: a call without both marks
    // leaves an existing file as it was.
    if (!m_markA || !m_markB) {
        error = "set A and B first";
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out || !m_timeline.ExportCsv(*m_markA, *m_markB, out)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

void CMultiReviewDlg::AskAndExport() {
    // The hint goes into the position label and stays there until the next Changed writes the
    // position again. Testing first spares the user from choosing a file name for nothing.
    if (!m_markA || !m_markB) {
        m_positionLabel->setText(window_text::LoadCaption(IDS_TUNING_SET_RANGE));
        return;
    }
    const QString path = QFileDialog::getSaveFileName(this, window_text::LoadCaption(IDS_REVIEW_EXPORT_RANGE), QString(),
                                                      window_text::LoadCaption(IDS_FILTER_CSV));
    std::string error;
    if (!path.isEmpty() && !ExportRangeTo(path.toStdString(), error)) {
        m_positionLabel->setText(window_text::Caption(IDS_WRITE_FILE_FAILED, {path}));
    }
}

QString CMultiReviewDlg::PositionText() const {
    QString text = QString::fromStdString(FormatWallClock(m_position));
    for (std::size_t track = 0; track < m_timeline.Count(); ++track) {
        const CRecordingIndex& index = *m_timeline.At(track).index;
        const std::string name = std::filesystem::path(m_timeline.At(track).path).filename().string();
        // Each recording is asked for its own frame at the shared position. Frames are shown
        // counting from 1, so frame 0 reads as 1, and a recording without a frame there still gets
        // its line.
        const auto frame = m_timeline.FrameAt(track, m_position);
        const QString recording = QString::fromStdString(name);
        text += QStringLiteral("\n") +
                (frame ? window_text::Caption(IDS_MULTI_REVIEW_FRAME,
                                              {recording, QString::number(*frame + 1),
                                               window_text::PresenceCaption(index.StateAt(*frame)),
                                               QString::number(index.DistanceAt(*frame))})
                       : window_text::Caption(IDS_MULTI_REVIEW_NO_REPORT, {recording}));
    }
    return text;
}

// SetPosition, SetView and Zoom all end here. The same text goes to the label and to the plot's
// accessible description, so what is read aloud matches what is shown. The repaint is only
// scheduled, and several changes in a row may share one.
void CMultiReviewDlg::Changed() {
    const QString text = PositionText();
    m_positionLabel->setText(text);
    m_plot->setAccessibleDescription(text);
    m_plot->update();
}

void CMultiReviewDlg::keyPressEvent(QKeyEvent* event) {
    const std::int64_t step = m_timeline.StepMs();
    switch (event->key()) {
    case Qt::Key_Plus:
    // The equals key counts as plus because the two share a key on many keyboards, where plus
    // would need Shift.
    case Qt::Key_Equal:
        Zoom(0.5);
        break;
    case Qt::Key_Minus:
        Zoom(2.0);
        break;
    case Qt::Key_0:
        SetView({m_timeline.StartMs(), m_timeline.EndMs() - m_timeline.StartMs()});
        break;
    case Qt::Key_Left:
        SetPosition(m_position - step);
        break;
    case Qt::Key_Right:
        SetPosition(m_position + step);
        break;
    case Qt::Key_Home:
        SetPosition(m_timeline.StartMs());
        break;
    case Qt::Key_End:
        SetPosition(m_timeline.EndMs() - 1);
        break;
    case Qt::Key_PageUp:
        // Half a span at a time, so half of what was visible stays in sight. The position does not
        // move with the view and may end up outside it, until the next SetPosition brings the view
        // back.
        SetView(PanTimelineView(m_view, -m_view.spanMs / 2, m_timeline.StartMs(), m_timeline.EndMs()));
        break;
    case Qt::Key_PageDown:
        SetView(PanTimelineView(m_view, m_view.spanMs / 2, m_timeline.StartMs(), m_timeline.EndMs()));
        break;
    case Qt::Key_A:
        SetMarkA();
        break;
    case Qt::Key_B:
        SetMarkB();
        break;
    default:
        // The base class ignores keys it has no use for, which lets them travel on to a parent.
        QWidget::keyPressEvent(event);
    }
}
