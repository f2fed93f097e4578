#include "app/ReviewTimeline.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "WindowTexts.h"

namespace {

// Which kind a column shows when its frames hold several.
int Weight(PresenceKind kind) {
    switch (kind) {
    case PresenceKind::Moving:
        return 2;
    case PresenceKind::Motionless:
        return 1;
    default:
        return 0;
    }
}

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

} // namespace

CReviewTimeline::CReviewTimeline(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CReviewTimeline::SetRuns(const std::vector<PresenceRun>* runs, std::uint64_t frameCount) {
    m_runs = runs;
    m_frameCount = frameCount;
    m_columns = runs ? ColumnKinds(*runs, frameCount, width()) : std::vector<PresenceKind>{};
    setAccessibleDescription(runs ? Describe(*runs, frameCount) : QString());
    update();
}

void CReviewTimeline::SetPosition(std::uint64_t frame) {
    if (frame != m_position) {
        m_position = frame;
        update();
    }
}

void CReviewTimeline::SetMarks(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
    m_markA = a;
    m_markB = b;
    update();
}

std::vector<PresenceKind> CReviewTimeline::ColumnKinds(const std::vector<PresenceRun>& runs,
                                                       std::uint64_t frameCount, int width) {
    std::vector<PresenceKind> columns(std::size_t(std::max(width, 0)), PresenceKind::Nobody);
    if (frameCount == 0 || width <= 0) {
        return columns;
    }
    // Each run marks the columns its frames fall into: one pass over the runs, whatever the
    // recording's length.
    for (const PresenceRun& run : runs) {
        const std::size_t first = std::size_t(run.first * std::uint64_t(width) / frameCount);
        const std::size_t last = std::size_t((run.first + run.count - 1) * std::uint64_t(width) / frameCount);
        for (std::size_t c = first; c <= last && c < columns.size(); ++c) {
            if (Weight(run.kind) > Weight(columns[c])) {
                columns[c] = run.kind;
            }
        }
    }
    return columns;
}

QString CReviewTimeline::Describe(const std::vector<PresenceRun>& runs, std::uint64_t frameCount) {
    std::uint64_t frames[3] = {0, 0, 0};
    for (const PresenceRun& run : runs) {
        frames[int(run.kind)] += run.count;
    }
    const auto share = [&](PresenceKind kind, int textId) {
        const std::uint64_t percent =
            frameCount == 0 ? 0 : (frames[int(kind)] * 100 + frameCount / 2) / frameCount;
        return window_text::LoadText(textId) + QStringLiteral(" %1%").arg(percent);
    };
    return share(PresenceKind::Moving, IDS_PRESENCE_MOVING) + QStringLiteral(", ") +
           share(PresenceKind::Motionless, IDS_PRESENCE_MOTIONLESS) + QStringLiteral(", ") +
           share(PresenceKind::Nobody, IDS_PRESENCE_NOBODY);
}

int CReviewTimeline::ColumnOf(std::uint64_t frame) const {
    return m_frameCount == 0 ? 0 : int(frame * std::uint64_t(width()) / m_frameCount);
}

void CReviewTimeline::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), ColourOf(PresenceKind::Nobody));
    // Neighbouring columns of one kind are filled as one rectangle.
    for (std::size_t c = 0; c < m_columns.size();) {
        std::size_t end = c + 1;
        while (end < m_columns.size() && m_columns[end] == m_columns[c]) {
            ++end;
        }
        painter.fillRect(QRect(int(c), 0, int(end - c), height()), ColourOf(m_columns[c]));
        c = end;
    }
    painter.setPen(QColor(0x1E, 0x8C, 0x3C));
    for (const auto& mark : {m_markA, m_markB}) {
        if (mark) {
            painter.drawLine(ColumnOf(*mark), 0, ColumnOf(*mark), height());
        }
    }
    if (m_frameCount > 0) {
        painter.fillRect(QRect(ColumnOf(m_position) - 1, 0, 3, height()), Qt::black);
    }
}

void CReviewTimeline::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_runs) {
        m_columns = ColumnKinds(*m_runs, m_frameCount, width());
    }
}

void CReviewTimeline::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        RequestFrameAt(int(event->position().x()));
    }
}

void CReviewTimeline::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        RequestFrameAt(int(event->position().x()));
    }
}

void CReviewTimeline::RequestFrameAt(int x) {
    if (m_frameCount == 0 || width() <= 0) {
        return;
    }
    const std::uint64_t column = std::uint64_t(std::clamp(x, 0, width() - 1));
    emit FrameRequested(std::min(column * m_frameCount / std::uint64_t(width()), m_frameCount - 1));
}
