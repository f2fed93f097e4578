#pragma once
// Tuning in a review window: a window of its own (opened from the review window's chart menu) that
// draws what the marks say was true as a strip above the module's presence band, with the
// detection and clear latencies as spans between the two, the position of the review as a line,
// and the figures for the whole recording and for the range between the marks A and B. Marks made
// here apply from the frame shown and go into the same marks file as the live run's. UI thread only.
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "tuning/TuningFigures.h"

class CReviewDlg;
class QLabel;
class QSpinBox;

// The truth strip over the presence band.
class CTruthStrip : public QWidget {
    Q_OBJECT

public:
    explicit CTruthStrip(QWidget* parent);
    void Show(const CRecordingIndex* index, std::vector<TruthSpan> spans, std::vector<TruthLatency> latencies,
              std::size_t position);
    QSize sizeHint() const override { return {600, 72}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double XOf(std::size_t frame) const;

    const CRecordingIndex* m_index = nullptr;
    std::vector<TruthSpan> m_spans;
    std::vector<TruthLatency> m_latencies;
    std::size_t m_position = 0;
};

class CReviewTuningWnd : public QWidget {
    Q_OBJECT

public:
    // review must outlive the window (it is its child); recordingPath is the review's file.
    CReviewTuningWnd(CReviewDlg& review, std::string recordingPath);

    // Marks the truth from the frame the review shows on. False (and says why) when the marks
    // file could not be written.
    bool Mark(Truth truth, std::optional<int> distanceCm = std::nullopt);
    // Reads the marks again, works the figures out and draws them.
    void Refresh();

    QString WholeFiguresText() const;
    QString RangeFiguresText() const;
    const std::vector<TruthSpan>& Spans() const { return m_spans; }

private:
    CReviewDlg& m_review;
    std::string m_recordingPath;
    std::vector<TruthSpan> m_spans;
    CTruthStrip* m_strip = nullptr;
    QSpinBox* m_distance = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_whole = nullptr;
    QLabel* m_range = nullptr;
};

// Adds "Tuning…" to review's chart menu; the window is made when first asked for.
void InstallReviewTuning(CReviewDlg& review, const QString& recordingPath);
