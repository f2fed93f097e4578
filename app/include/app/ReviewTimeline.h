#pragma once
// The band under the review window's slider: the whole recording from left to right, with the
// position and the marks A and B, and the range between them bracketed, drawn over it. In rows from the top
// (tuning/TimelineLayout.h says what goes where): what was marked true (green someone there, dark
// grey nobody there, nothing where no mark covers), the module's presence (grey nobody, red
// moving, blue motionless), and the runs the tuning figures count against the marks (orange false
// presence, purple drop-outs); the truth and runs rows only while the recording has marks. A click
// moves the position there. Assistive technology reads the share of each kind and of each marked
// truth, and finds the truth strip, the runs and the range A-B as regions of their own. UI thread
// only.
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

#include "review/RecordingIndex.h"
#include "tuning/TimelineLayout.h"
#include "tuning/TuningFigures.h"

class CReviewTimeline : public QWidget {
    Q_OBJECT

public:
    explicit CReviewTimeline(QWidget* parent = nullptr);

    // The runs of presence of a recording of frameCount frames; they must stay valid.
    void SetRuns(const std::vector<PresenceRun>* runs, std::uint64_t frameCount);
    void SetPosition(std::uint64_t frame);
    void SetMarks(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b);
    // The truth marked over the recording and the runs of reports that disagreed with it; no spans:
    // neither the strip nor the runs' row.
    void SetTruth(std::vector<TruthSpan> spans, std::vector<DisagreementRun> runs = {});

    // "Moving target 35%, Motionless target 20%, Nobody 45%" in the UI language.
    static QString Describe(const std::vector<PresenceRun>& runs, std::uint64_t frameCount);
    // "marked someone there 40%, nobody there 30%" in the UI language; empty without spans.
    static QString DescribeTruth(const std::vector<TruthSpan>& spans, std::uint64_t frameCount);

    // The regions assistive technology finds inside the band: name, description and where they lie
    // (in the band's coordinates; empty while the region shows nothing).
    enum class Region { Truth, Runs, Range };
    static constexpr int kRegionCount = 3;
    QString RegionName(Region region) const;
    QString RegionDescription(Region region) const;
    QRect RegionRect(Region region) const;
    // The rows for the band's current height.
    TimelineRows Rows() const;

signals:
    // A click or drag on the band asks for this frame.
    void FrameRequested(std::uint64_t frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    int ColumnOf(std::uint64_t frame) const;
    void RequestFrameAt(int x);
    void UpdateDescription();

    const std::vector<PresenceRun>* m_runs = nullptr;
    std::uint64_t m_frameCount = 0;
    std::uint64_t m_position = 0;
    std::optional<std::uint64_t> m_markA;
    std::optional<std::uint64_t> m_markB;
    std::vector<PresenceKind> m_columns; // for the current width
    std::vector<TruthSpan> m_truth;
    std::vector<std::optional<Truth>> m_truthColumns; // for the current width
    std::vector<DisagreementRun> m_disagreements;
};
