#pragma once
// The search for the module's line rate from the main window. Where the hint over the chart says
// the module does not answer at the rate in use (no version answer, or bytes but no report), the
// chart's menu offers "Find the module's rate": the link tries the common rates on the line it
// holds (CRadarConnection::FindModuleRate) as a job of its owner thread, the hint says meanwhile
// that it looks and then what it found, and the menu offers to put the rate found in the baud-rate
// box.
// The user still disconnects and connects: the link, the box and the saved settings change only
// by the user's hand.
//
// Threads: everything here runs on the UI thread, except the search itself, which runs on the
// link's owner thread from its turn until its result is handed to the UI thread by a queued call.
// Stop (and the destructor) asks the search to stop and waits for nothing: the search ends at its
// next rate, and a result that comes after the destructor is dropped.
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <stop_token>

#include "session/LineHint.h"
#include "session/RadarConnection.h"

class CChartContextMenu;
class CMainDlgLineHint;
class QAction;

class CMainDlgRateSearch : public QObject {
    Q_OBJECT

public:
    // link, hint: the window's; putRate writes a rate into the baud-rate box. link and hint must
    // outlive this object.
    CMainDlgRateSearch(CRadarConnection& link, CMainDlgLineHint& hint, std::function<void(int)> putRate,
                       std::function<bool()> lineBusy = {}, QObject* parent = nullptr);
    ~CMainDlgRateSearch() override;
    CMainDlgRateSearch(const CMainDlgRateSearch&) = delete;
    CMainDlgRateSearch& operator=(const CMainDlgRateSearch&) = delete;

    // Adds the two entries to the chart's menu; they are shown or hidden as the hint stands each
    // time the menu opens.
    void AddTo(CChartContextMenu& menu);
    // Starts a search when the link is connected with no run and none goes, and the line holds no
    // other work of the window's (busy: a connect, a start, a parameter sequence under way); false
    // otherwise.
    bool Start();
    // Asks a search that goes to stop (it ends at its next rate); waits for nothing.
    void Stop();
    bool IsSearching() const { return m_searching; }
    // The last search's result while it still applies to the link (same port and rate, connected).
    std::optional<RateSearchResult> ApplicableResult() const;

    QAction* FindAction() const { return m_findAction; }
    QAction* UseRateAction() const { return m_useRateAction; }

signals:
    // A search ended and its result is shown.
    void Finished();

private:
    // The line under the hint: the search that goes, or what it found.
    QString Addendum(const LineHint& hint) const;
    // Shows, hides and names the entries as the hint and the search stand.
    void UpdateActions();
    void OnFinished(const RateSearchResult& result);

    CRadarConnection& m_link;
    CMainDlgLineHint& m_hint;
    std::function<void(int)> m_putRate;
    std::function<bool()> m_lineBusy;
    QAction* m_findAction = nullptr;
    QAction* m_useRateAction = nullptr;
    bool m_searching = false;
    std::string m_searchLabel; // the port searched ("COM<n> (<path>)")
    std::string m_searchPath;
    std::optional<RateSearchResult> m_result;
    std::string m_resultPath; // the port m_result was found on
    std::stop_source m_stop;
};
