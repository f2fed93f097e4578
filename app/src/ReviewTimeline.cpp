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

QColor ColourOf(Truth truth) {
    return truth == Truth::Present ? QColor(0x1E, 0x8C, 0x3C) : QColor(0x60, 0x60, 0x60);
}

// The truth strip's height: thin, but never less than a few pixels.
int TruthStripHeight(int bandHeight) {
    return std::min(bandHeight, std::max(3, bandHeight / 6));
}

} // namespace

CReviewTimeline::CReviewTimeline(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CReviewTimeline::SetRuns(const std::vector<PresenceRun>* runs, std::uint64_t frameCount) {
    m_runs = runs;
    m_frameCount = frameCount;
    m_columns = runs ? ColumnKinds(*runs, frameCount, width()) : std::vector<PresenceKind>{};
    m_truthColumns = TruthColumns(m_truth, m_frameCount, width());
    UpdateDescription();
    update();
}

void CReviewTimeline::SetTruth(std::vector<TruthSpan> spans) {
    m_truth = std::move(spans);
    m_truthColumns = TruthColumns(m_truth, m_frameCount, width());
    UpdateDescription();
    update();
}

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
        return window_text::LoadCaption(textId) + QStringLiteral(" %1%").arg(percent);
    };
    return share(PresenceKind::Moving, IDS_PRESENCE_MOVING) + QStringLiteral(", ") +
           share(PresenceKind::Motionless, IDS_PRESENCE_MOTIONLESS) + QStringLiteral(", ") +
           share(PresenceKind::Nobody, IDS_PRESENCE_NOBODY);
}

std::vector<std::optional<Truth>> CReviewTimeline::TruthColumns(const std::vector<TruthSpan>& spans,
                                                                std::uint64_t frameCount, int width) {
    std::vector<std::optional<Truth>> columns(std::size_t(std::max(width, 0)));
    if (frameCount == 0 || width <= 0) {
        return columns;
    }
    for (const TruthSpan& span : spans) {
        const std::uint64_t end = std::min<std::uint64_t>(span.end, frameCount);
        if (span.first >= end) {
            continue;
        }
        const std::size_t first = std::size_t(span.first * std::uint64_t(width) / frameCount);
        const std::size_t last = std::size_t((end - 1) * std::uint64_t(width) / frameCount);
        for (std::size_t c = first; c <= last && c < columns.size(); ++c) {
            // Someone there wins a column shared with nobody there, so a short presence stays seen.
            if (!columns[c] || span.truth == Truth::Present) {
                columns[c] = span.truth;
            }
        }
    }
    return columns;
}

QString CReviewTimeline::DescribeTruth(const std::vector<TruthSpan>& spans, std::uint64_t frameCount) {
    if (spans.empty() || frameCount == 0) {
        return QString();
    }
    std::uint64_t frames[2] = {0, 0};
    for (const TruthSpan& span : spans) {
        const std::uint64_t end = std::min<std::uint64_t>(span.end, frameCount);
        frames[span.truth == Truth::Present] += end > span.first ? end - span.first : 0;
    }
    const auto percent = [&](Truth truth) {
        return QString::number((frames[truth == Truth::Present] * 100 + frameCount / 2) / frameCount) +
               QStringLiteral("%");
    };
    return window_text::Caption(IDS_REVIEW_TRUTH_SHARE, {percent(Truth::Present), percent(Truth::Empty)});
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
    const int strip = TruthStripHeight(height());
    for (std::size_t c = 0; c < m_truthColumns.size();) {
        std::size_t end = c + 1;
        while (end < m_truthColumns.size() && m_truthColumns[end] == m_truthColumns[c]) {
            ++end;
        }
        if (m_truthColumns[c]) {
            painter.fillRect(QRect(int(c), 0, int(end - c), strip), ColourOf(*m_truthColumns[c]));
        }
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
    m_truthColumns = TruthColumns(m_truth, m_frameCount, width());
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
