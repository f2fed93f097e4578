/*
 * Paints a recording's presence runs, truth spans, disagreement runs, two marks and current
 * position as one band, and turns clicks and drags into frame requests. SetRuns and SetTruth store
 * frame-based data and work out one value per pixel column for the present width; resizeEvent
 * works the columns out again, and paintEvent only draws. Painting and accessibility take their
 * geometry from the same Rows() and RegionRect(), so a region is announced where it is drawn. The
 * accessibility objects keep only a region or its id and ask the widget anew at each query.
 */
#include "app/ReviewTimeline.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <array>
#include <mutex>

#include "WindowTexts.h"

namespace {

// Nobody takes the default grey, which is also the ground paintEvent lays under the presence row,
// so columns without data look like nobody.
QColor ColourOf(PresenceKind kind) {
    switch (kind) {
    case PresenceKind::Moving:
        return QColor(0xE0, 0x4B, 0x3A);
    case PresenceKind::Motionless:
        return QColor(0x2F, 0x80, 0xD0);
    default:
        return QColor(0xD8, 0xD8, 0xD8);
    }
}

// Only for frames that have a truth; paintEvent leaves columns without one in the empty row's
// colour.
QColor ColourOf(Truth truth) {
    return truth == Truth::Present ? QColor(0x1E, 0x8C, 0x3C) : QColor(0x60, 0x60, 0x60);
}

// The same two-way split as in RegionDescription: FalsePresence on one side, any other kind on the
// other.
QColor ColourOf(TuningEventKind run) {
    return run == TuningEventKind::FalsePresence ? QColor(0xF0, 0x8C, 0x00) : QColor(0x8E, 0x44, 0xAD);
}

// Where no mark covers and no run lies: lighter than nobody's grey, so the rows read as rows.
const QColor kEmptyRow(0xF4, 0xF4, 0xF4);
// The range A-B: a bracket of lines along the band's top and bottom edges between the marks, in
// the marks' colour, so the rows below keep their own colours.
const QColor kRangeEdge(0xA0, 0x70, 0x00);
constexpr int kRangeEdgePx = 2;

// Three decimals keep each millisecond, so 1500 gives "1.500"; QString::number writes a point
// whatever the user's locale.
QString Seconds(std::int64_t ms) {
    return QString::number(double(ms) / 1000.0, 'f', 3);
}

// One region of the band for assistive technology: a static text with the region's name and what it
// shows, where it lies on the screen. It lives as long as the band's own interface.
class CTimelineRegionAccessible final : public QAccessibleInterface {
public:
    // Does not own the timeline, and each answer below has to allow for its being gone.
    CTimelineRegionAccessible(CReviewTimeline* timeline, CReviewTimeline::Region region)
        : m_timeline(timeline), m_region(region) {}

    bool isValid() const override { return !m_timeline.isNull(); }
    // There is no QObject behind a region, so isValid() has to go by the timeline instead.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_timeline ? m_timeline->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    // Leads back to the band's interface through Qt's cache, which the regions are registered in
    // too.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_timeline.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (!m_timeline) {
            return {};
        }
        switch (t) {
        case QAccessible::Name:
            return m_timeline->RegionName(m_region);
        case QAccessible::Description:
            return m_timeline->RegionDescription(m_region);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    // Assistive technology expects screen coordinates while RegionRect gives the widget's own.
    // Mapping the corner is enough, as the size stays the same.
    QRect rect() const override {
        if (!m_timeline) {
            return {};
        }
        const QRect inBand = m_timeline->RegionRect(m_region);
        return QRect(m_timeline->mapToGlobal(inBand.topLeft()), inBand.size());
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.readOnly = true;
        // A region without area counts as invisible, for example the range while MarkedRangeOf
        // finds none.
        state.invisible = !m_timeline || m_timeline->RegionRect(m_region).isEmpty();
        return state;
    }

private:
    // Becomes null by itself when the widget is destroyed, so a client still holding this
    // interface gets empty answers and not a dangling pointer.
    QPointer<CReviewTimeline> m_timeline;
    CReviewTimeline::Region m_region;
};

// The band as a chart with its three regions as children.
class CReviewTimelineAccessible final : public QAccessibleWidget {
public:
    // Registers one interface per region. The loop index becomes the Region value, so the
    // enumerators have to run from 0 to kRegionCount - 1 without gaps.
    explicit CReviewTimelineAccessible(CReviewTimeline* timeline) : QAccessibleWidget(timeline, QAccessible::Chart) {
        for (int i = 0; i < CReviewTimeline::kRegionCount; ++i) {
            auto* region = new CTimelineRegionAccessible(timeline, CReviewTimeline::Region(i));
            // The cache owns it from here; it goes with this interface.
            m_regions[std::size_t(i)] = QAccessible::registerAccessibleInterface(region);
        }
    }
    // Deleting by id both frees the region and takes it out of the cache; a plain delete would
    // leave the cache with a dead entry.
    ~CReviewTimelineAccessible() override {
        for (const QAccessible::Id id : m_regions) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }
    int childCount() const override { return CReviewTimeline::kRegionCount; }
    QAccessibleInterface* child(int index) const override {
        return index >= 0 && index < CReviewTimeline::kRegionCount
                   ? QAccessible::accessibleInterface(m_regions[std::size_t(index)])
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < CReviewTimeline::kRegionCount; ++i) {
            if (QAccessible::accessibleInterface(m_regions[std::size_t(i)]) == child) {
                return i;
            }
        }
        return -1;
    }
    // The coordinates are the screen's, as in rect(). The range spans the band's full height and
    // so overlaps the rows; where regions overlap, the one with the lowest index is returned.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < CReviewTimeline::kRegionCount; ++i) {
            QAccessibleInterface* region = child(i);
            if (region != nullptr && region->rect().contains(x, y)) {
                return region;
            }
        }
        return nullptr;
    }

private:
    std::array<QAccessible::Id, CReviewTimeline::kRegionCount> m_regions{};
};

// Null for any other class tells Qt to go on to the next factory.
QAccessibleInterface* TimelineFactory(const QString&, QObject* object) {
    if (auto* timeline = qobject_cast<CReviewTimeline*>(object)) {
        return new CReviewTimelineAccessible(timeline);
    }
    return nullptr;
}

} // namespace

CReviewTimeline::CReviewTimeline(QWidget* parent) : QWidget(parent) {
    // The factory is registered for the whole process, so one installation serves all timelines.
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(TimelineFactory); });
    // Qt no longer clears the background before painting, so paintEvent has to cover the whole
    // widget, which its first fillRect does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Keeps the pointer, not a copy: resizeEvent and UpdateDescription read the runs later, so they
// must stay alive until another call replaces them. After a change to the vector call this again,
// or the columns stay as they were. Null clears the presence row.
void CReviewTimeline::SetRuns(const std::vector<PresenceRun>* runs, std::uint64_t frameCount) {
    m_runs = runs;
    m_frameCount = frameCount;
    m_columns = runs ? PresenceColumns(*runs, frameCount, width()) : std::vector<PresenceKind>{};
    // The truth columns depend on the frame count too, so SetRuns and SetTruth may be called in
    // either order.
    m_truthColumns = TruthColumns(m_truth, m_frameCount, width());
    UpdateDescription();
    update();
}

void CReviewTimeline::SetTruth(std::vector<TruthSpan> spans, std::vector<DisagreementRun> runs) {
    m_truth = std::move(spans);
    // A disagreement needs a truth to disagree with, so without spans the runs passed in are
    // dropped.
    m_disagreements = m_truth.empty() ? std::vector<DisagreementRun>{} : std::move(runs);
    m_truthColumns = TruthColumns(m_truth, m_frameCount, width());
    UpdateDescription();
    update();
}

// Joins the presence and truth texts with "; " only when both are there, so neither a leading nor
// a trailing separator appears.
void CReviewTimeline::UpdateDescription() {
    QString text = m_runs ? Describe(*m_runs, m_frameCount) : QString();
    const QString truth = DescribeTruth(m_truth, m_frameCount);
    if (!truth.isEmpty()) {
        text += (text.isEmpty() ? QString() : QStringLiteral("; ")) + truth;
    }
    setAccessibleDescription(text);
}

void CReviewTimeline::SetPosition(std::uint64_t frame) {
    if (frame != m_position) {
        m_position = frame;
        update();
    }
}

// Marks alter the range region but not the widget's own description text, so no
// setAccessibleDescription call announces the change; the event is sent by hand.
void CReviewTimeline::SetMarks(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
    if (a == m_markA && b == m_markB) {
        return;
    }
    m_markA = a;
    m_markB = b;
    update();
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
}

QString CReviewTimeline::Describe(const std::vector<PresenceRun>& runs, std::uint64_t frameCount) {
    const PresenceShares shares = PresenceSharesOf(runs, frameCount);
    const auto share = [](unsigned percent, int textId) {
        // The second percent sign is literal: 40 becomes " 40%" after the caption.
        return window_text::LoadCaption(textId) + QStringLiteral(" %1%").arg(percent);
    };
    return share(shares.moving, IDS_PRESENCE_MOVING) + QStringLiteral(", ") +
           share(shares.motionless, IDS_PRESENCE_MOTIONLESS) + QStringLiteral(", ") +
           share(shares.nobody, IDS_PRESENCE_NOBODY);
}

QString CReviewTimeline::DescribeTruth(const std::vector<TruthSpan>& spans, std::uint64_t frameCount) {
    const std::optional<TruthShares> shares = TruthSharesOf(spans, frameCount);
    if (!shares) {
        return QString();
    }
    return window_text::Caption(IDS_REVIEW_TRUTH_SHARE, {QString::number(shares->present) + QStringLiteral("%"),
                                                        QString::number(shares->empty) + QStringLiteral("%")});
}

// The truth and disagreement rows are asked for together, exactly when there are spans. Without
// them, paintEvent and RegionRect both follow the layout for presence alone.
TimelineRows CReviewTimeline::Rows() const {
    return TimelineRowsFor(height(), !m_truth.empty(), !m_truth.empty());
}

QString CReviewTimeline::RegionName(Region region) const {
    switch (region) {
    case Region::Truth:
        return window_text::LoadCaption(IDS_TIMELINE_TRUTH);
    case Region::Runs:
        return window_text::LoadCaption(IDS_TIMELINE_RUNS);
    case Region::Range:
        return window_text::LoadCaption(IDS_TIMELINE_RANGE);
    }
    return {};
}

QString CReviewTimeline::RegionDescription(Region region) const {
    switch (region) {
    case Region::Truth:
        return m_truth.empty() ? window_text::LoadCaption(IDS_TUNING_NO_MARKS) : DescribeTruth(m_truth, m_frameCount);
    case Region::Runs: {
        if (m_truth.empty()) {
            return window_text::LoadCaption(IDS_TUNING_NO_MARKS);
        }
        // Index 0 gathers false presence, index 1 the other kind. Two false runs of 1500 and 500
        // ms and one other of 250 ms give 2, "2.000", 1 and "0.250".
        std::size_t counts[2] = {0, 0};
        std::int64_t ms[2] = {0, 0};
        for (const DisagreementRun& run : m_disagreements) {
            const std::size_t i = run.kind == TuningEventKind::FalsePresence ? 0 : 1;
            ++counts[i];
            ms[i] += run.durationMs;
        }
        return window_text::Caption(IDS_TIMELINE_RUNS_DESCRIPTION,
                                    {QString::number(counts[0]), Seconds(ms[0]), QString::number(counts[1]), Seconds(ms[1])});
    }
    case Region::Range:
        if (const std::optional<MarkedRange> range = MarkedRangeOf(m_markA, m_markB)) {
            // Frames count from 0 inside and from 1 for the reader, and the last one belongs to
            // the range: 9 to 19 reads as 10, 20 and 11 frames.
            return window_text::Caption(IDS_TIMELINE_RANGE_FRAMES,
                                        {QString::number(range->first + 1), QString::number(range->last + 1),
                                         QString::number(range->last - range->first + 1)});
        }
        return window_text::LoadCaption(IDS_TUNING_SET_RANGE);
    }
    return {};
}

QRect CReviewTimeline::RegionRect(Region region) const {
    const TimelineRows rows = Rows();
    switch (region) {
    case Region::Truth:
        return QRect(0, rows.truthTop, width(), rows.truthHeight);
    case Region::Runs:
        return QRect(0, rows.runsTop, width(), rows.runsHeight);
    case Region::Range:
        if (const std::optional<MarkedRange> range = MarkedRangeOf(m_markA, m_markB)) {
            // ColumnsOfFrames takes an exclusive end, while range->last is inclusive, hence the 1
            // added.
            const ColumnRange columns = ColumnsOfFrames(range->first, range->last + 1, m_frameCount, width());
            return QRect(columns.first, 0, columns.end - columns.first, height());
        }
        return {};
    }
    return {};
}

int CReviewTimeline::ColumnOf(std::uint64_t frame) const {
    return ColumnOfFrame(frame, m_frameCount, width());
}

// Later drawing covers earlier, so the order matters: ground, rows, range edges, marks and, on top
// of them all, the position.
void CReviewTimeline::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const TimelineRows rows = Rows();
    painter.fillRect(rect(), kEmptyRow);
    painter.fillRect(QRect(0, rows.presenceTop, width(), rows.presenceHeight), ColourOf(PresenceKind::Nobody));
    // Neighbouring columns of one kind are filled as one rectangle.
    const auto fillColumns = [&](const auto& columns, int top, int h, const auto& colour) {
        // Columns A A B B B make two rectangles, one at 0 of width 2 and one at 2 of width 3. When
        // colour() returns nothing the stretch is skipped and the ground shows through.
        for (std::size_t c = 0; c < columns.size();) {
            std::size_t end = c + 1;
            while (end < columns.size() && columns[end] == columns[c]) {
                ++end;
            }
            if (const std::optional<QColor> fill = colour(columns[c])) {
                painter.fillRect(QRect(int(c), top, int(end - c), h), *fill);
            }
            c = end;
        }
    };
    fillColumns(m_columns, rows.presenceTop, rows.presenceHeight,
                [](PresenceKind kind) { return std::optional<QColor>(ColourOf(kind)); });
    fillColumns(m_truthColumns, rows.truthTop, rows.truthHeight, [](const std::optional<Truth>& truth) {
        return truth ? std::optional<QColor>(ColourOf(*truth)) : std::nullopt;
    });
    // These are placed straight from their frames at each paint, so they need no column vector and
    // no work in resizeEvent.
    for (const DisagreementRun& run : m_disagreements) {
        const ColumnRange columns = ColumnsOfFrames(run.first, run.end, m_frameCount, width());
        painter.fillRect(QRect(columns.first, rows.runsTop, columns.end - columns.first, rows.runsHeight),
                         ColourOf(run.kind));
    }
    if (MarkedRangeOf(m_markA, m_markB)) {
        const QRect range = RegionRect(Region::Range);
        painter.fillRect(QRect(range.left(), 0, range.width(), kRangeEdgePx), kRangeEdge);
        painter.fillRect(QRect(range.left(), height() - kRangeEdgePx, range.width(), kRangeEdgePx), kRangeEdge);
    }
    painter.setPen(QPen(kRangeEdge, 2));
    // Each mark is drawn by itself, so a single one shows before there is a range.
    for (const auto& mark : {m_markA, m_markB}) {
        if (mark) {
            painter.drawLine(ColumnOf(*mark), 0, ColumnOf(*mark), height());
        }
    }
    if (m_frameCount > 0) {
        // Three pixels centred on the frame's column: column 100 covers 99 to 101.
        painter.fillRect(QRect(ColumnOf(m_position) - 1, 0, 3, height()), Qt::black);
    }
}

// The column vectors hold one entry per pixel of width, so a new width makes the old ones useless.
void CReviewTimeline::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_runs) {
        m_columns = PresenceColumns(*m_runs, m_frameCount, width());
    }
    m_truthColumns = TruthColumns(m_truth, m_frameCount, width());
}

void CReviewTimeline::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        RequestFrameAt(int(event->position().x()));
    }
}

void CReviewTimeline::mouseMoveEvent(QMouseEvent* event) {
    // A move event's button() is always NoButton; the buttons held down are in buttons().
    if (event->buttons() & Qt::LeftButton) {
        RequestFrameAt(int(event->position().x()));
    }
}

// Only asks for a frame: m_position stays until SetPosition is called. During a drag x can be
// negative or past the right edge, and it goes to FrameOfColumn as it is. With no frames or no
// width there is nothing to map to.
void CReviewTimeline::RequestFrameAt(int x) {
    if (m_frameCount == 0 || width() <= 0) {
        return;
    }
    emit FrameRequested(FrameOfColumn(x, m_frameCount, width()));
}
