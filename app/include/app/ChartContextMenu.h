#pragma once
// The distance chart's context menu, in the main window and in each review window: save a picture
// of the chart or of the whole window, copy the distances the chart shows as CSV text, open a
// recording for review. The right button, the menu key and Shift+F10 on the chart open it, and so
// does the chart's "show menu" action for assistive technology; the left button keeps its role.
// UI thread only.
#include <QObject>
#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class CWaveWnd;
class QAction;
class QMenu;
class QWidget;

class CChartContextMenu : public QObject {
    Q_OBJECT

public:
    // The distances the chart shows, oldest first, and the report period between them in ms.
    using HistorySource = std::function<std::vector<std::int32_t>()>;
    using PeriodSource = std::function<int()>;

    // Installs the menu on chart (which it makes reachable by Tab) for window; both must outlive it
    // (it is a child of chart).
    CChartContextMenu(CWaveWnd* chart, QWidget* window, HistorySource history, PeriodSource period);

    QMenu* Menu() const { return m_menu; }
    // An entry of a later feature, after the entries above.
    void AddEntry(QAction* action);

    // Writes the chart as shown, or the whole window, to path as PNG. False when it failed.
    bool SaveChartPicture(const QString& path) const;
    bool SaveWindowPicture(const QString& path) const;
    // Puts HistoryCsv of the shown distances on the clipboard.
    void CopyData() const;

    // "time,distance" and one row per report, oldest first: the time in seconds before the newest
    // report (three decimals, "-14.950" .. "0.000"), the distance in cm.
    static QString HistoryCsv(const std::vector<std::int32_t>& history, int periodMs);

signals:
    // "Open recording…" was chosen.
    void OpenRecordingRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Popup(const QPoint& chartPosition);
    void AskAndSave(bool wholeWindow);

    CWaveWnd* m_chart;
    QWidget* m_window;
    HistorySource m_history;
    PeriodSource m_period;
    QMenu* m_menu;
};
