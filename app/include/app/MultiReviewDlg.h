#pragma once
// Looking back at several recordings at once: "--review A.dat B.dat ...". The recordings lie on
// one wall-clock timeline (CSharedTimeline: the session logs' times where they match, else the
// names' stamps and the report period); each gets a presence band, a strip of its marks (the
// truth) and a distance plot under one shared position. The view zooms from the whole span down
// to single reports (mouse wheel about the pointer, + and -, 0 for the whole span) and moves
// (Page Up/Down); the position moves by a click or by one report (Left/Right, Home/End). A and B
// mark a range, exported for all the recordings at once as one CSV in time order. UI thread only.
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "review/SharedTimeline.h"
#include "tuning/TuningFigures.h"

class QLabel;
class CMultiTimelineView;

class CMultiReviewDlg : public QWidget {
    Q_OBJECT

public:
    // Reads every recording of paths (two or more): null with error set when one cannot be read
    // or placed on the wall clock. A window of its own, deleted when closed.
    static CMultiReviewDlg* Open(const std::vector<std::string>& paths, int periodMs, QWidget* owner,
                                 std::string& error);

    const CSharedTimeline& Timeline() const { return m_timeline; }
    TimelineView View() const { return m_view; }
    std::int64_t Position() const { return m_position; }
    void SetPosition(std::int64_t ms);
    void SetView(TimelineView view);
    // Zooms by factor (below 1 in) about anchorMs (the position without one).
    void Zoom(double factor, std::optional<std::int64_t> anchorMs = std::nullopt);
    void SetMarkA() { m_markA = m_position; Changed(); }
    void SetMarkB() { m_markB = m_position; Changed(); }
    std::optional<std::int64_t> MarkA() const { return m_markA; }
    std::optional<std::int64_t> MarkB() const { return m_markB; }
    // Writes the range A-B of every recording to path (CSharedTimeline::ExportCsv). False with
    // error set when no range is marked or the file cannot be written.
    bool ExportRangeTo(const std::string& path, std::string& error) const;
    // The position and what each recording shows there, as the window's labels say it.
    QString PositionText() const;
    // The truth spans of a recording (its marks file; none without one).
    const std::vector<TruthSpan>& TruthOf(std::size_t track) const { return m_truth[track]; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CMultiReviewDlg(QWidget* owner);
    void Changed();
    void AskAndExport();

    std::vector<std::unique_ptr<CRecordingIndex>> m_indexes;
    std::vector<std::vector<TruthSpan>> m_truth;
    CSharedTimeline m_timeline;
    TimelineView m_view;
    std::int64_t m_position = 0;
    std::optional<std::int64_t> m_markA;
    std::optional<std::int64_t> m_markB;
    CMultiTimelineView* m_plot = nullptr;
    QLabel* m_positionLabel = nullptr;
};
