#pragma once
// The band under the review window's slider: the whole recording from left to right, each pixel
// column coloured by the presence in its frames (moving before motionless before nobody, so a
// short presence is never lost in a long recording), with the position and the two marks drawn
// over it. A thin strip along the top edge shows what was marked true (someone there over nobody
// there, as presence wins below; nothing where no mark covers). A click moves the position there.
// Assistive technology reads the share of each kind and of each marked truth. UI thread only.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

#include "review/RecordingIndex.h"
#include "tuning/TuningFigures.h"

class CReviewTimeline : public QWidget {
    Q_OBJECT

public:
    explicit CReviewTimeline(QWidget* parent = nullptr);

    // The runs of presence of a recording of frameCount frames; they must stay valid.
    void SetRuns(const std::vector<PresenceRun>* runs, std::uint64_t frameCount);
    void SetPosition(std::uint64_t frame);
    void SetMarks(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b);
    // The truth marked over the recording; empty: no strip.
    void SetTruth(std::vector<TruthSpan> spans);

    // The kind shown in each pixel column of a band width pixels wide.
    static std::vector<PresenceKind> ColumnKinds(const std::vector<PresenceRun>& runs,
                                                 std::uint64_t frameCount, int width);
    // "Moving target 35%, Motionless target 20%, Nobody 45%" in the UI language.
    static QString Describe(const std::vector<PresenceRun>& runs, std::uint64_t frameCount);
    // The marked truth in each pixel column of a band width pixels wide; none where no mark covers.
    static std::vector<std::optional<Truth>> TruthColumns(const std::vector<TruthSpan>& spans,
                                                          std::uint64_t frameCount, int width);
    // "marked someone there 40%, nobody there 30%" in the UI language; empty without spans.
    static QString DescribeTruth(const std::vector<TruthSpan>& spans, std::uint64_t frameCount);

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
};
