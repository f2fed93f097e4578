/*
 * Searches for the baud rate at which the connected module answers and offers the found rate from
 * the chart's context menu. Start posts one job to the link, whose thread does the probing; the
 * outcome comes back to the UI thread in OnFinished, which stores it and redraws the hint. Both
 * the hint's extra line and the menu entries read that stored outcome through ApplicableResult, so
 * they drop it together once the line has changed. The link and the hint are held by reference and
 * must outlive this object.
 */
#include "app/MainDlgRateSearch.h"

#include <QAction>
#include <QMenu>
#include <QMetaObject>

#include "WindowTexts.h"
#include "app/ChartContextMenu.h"
#include "app/MainDlgLineHint.h"
#include "app/UiPost.h"
#include "common/Strings.h"

using window_text::Caption;
using window_text::LoadCaption;

namespace {

QString RateList(const std::vector<int>& rates) {
    QStringList list;
    for (const int rate : rates) {
        list << QString::number(rate);
    }
    return list.join(QStringLiteral(", "));
}

// The hints a wrong rate gives.
bool IsWrongRateHint(LineHintKind kind) {
    return kind == LineHintKind::NoVersionAnswer || kind == LineHintKind::BytesButNoReport;
}

} // namespace

CMainDlgRateSearch::CMainDlgRateSearch(CRadarConnection& link, CMainDlgLineHint& hint,
                                       std::function<void(int)> putRate, std::function<bool()> lineBusy,
                                       QObject* parent)
    : QObject(parent), m_link(link), m_hint(hint), m_putRate(std::move(putRate)), m_lineBusy(std::move(lineBusy)),
      m_findAction(new QAction(LoadCaption(IDS_MENU_FIND_RATE), this)), m_useRateAction(new QAction(this)) {
    m_findAction->setObjectName(QStringLiteral("findModuleRate"));
    m_useRateAction->setObjectName(QStringLiteral("useFoundRate"));
    connect(m_findAction, &QAction::triggered, this, [this] { Start(); });
    connect(m_useRateAction, &QAction::triggered, this, [this] {
        // Checked again at the click, since the link may have changed after the entry was last
        // updated.
        if (const std::optional<RateSearchResult> result = ApplicableResult()) {
            m_putRate(result->baudRate);
        }
    });
    UpdateActions();
    // SetAddendum redraws at once, so Addendum can already run inside this call; the members it
    // reads must be set by now.
    m_hint.SetAddendum([this](const LineHint& shown) { return Addendum(shown); });
}

// Does not wait for the search: the job may still be running afterwards, and its result is then
// dropped. Clearing the addendum removes the callback that holds this object and redraws the hint
// without the added line.
CMainDlgRateSearch::~CMainDlgRateSearch() {
    Stop();
    m_hint.SetAddendum({});
}

void CMainDlgRateSearch::AddTo(CChartContextMenu& menu) {
    menu.AddEntry(m_findAction);
    menu.AddEntry(m_useRateAction);
    connect(menu.Menu(), &QMenu::aboutToShow, this, [this] { UpdateActions(); });
}

bool CMainDlgRateSearch::Start() {
    // A search during a parameter sequence would wait for it; offered only on an idle line.
    if (m_searching || m_link.State() != LinkState::Connected || (m_lineBusy && m_lineBusy())) {
        return false;
    }
    m_searching = true;
    m_searchLabel = m_link.PortLabel();
    m_searchPath = m_link.PortPath();
    // An earlier result must not be shown or offered while a new search runs.
    m_result.reset();
    // A stop once requested cannot be withdrawn, so each search needs a fresh source.
    m_stop = std::stop_source();
    m_link.Post([&link = m_link, stop = m_stop.get_token(), guard = QPointer<QObject>(this), self = this] {
        const RateSearchResult result = link.FindModuleRate(kProbeRates, stop);
        // Handed to the UI thread; dropped there when this object is gone first.
        PostToUiOf(guard, [self, result] { self->OnFinished(result); });
    });
    UpdateActions();
    m_hint.Render();
    return true;
}

// Only asks; m_searching stays true until OnFinished has run.
void CMainDlgRateSearch::Stop() {
    m_stop.request_stop();
}

void CMainDlgRateSearch::OnFinished(const RateSearchResult& result) {
    m_searching = false;
    m_result = result;
    m_resultPath = m_searchPath;
    UpdateActions();
    m_hint.Render();
    emit Finished();
}

// A result holds only for the port path it was measured on and while the line still has the rate
// it had then. With lineRate 9600 and baudRate 19200, reconnecting at 19200 makes BaudRate()
// differ from 9600, and the result no longer applies.
std::optional<RateSearchResult> CMainDlgRateSearch::ApplicableResult() const {
    const LinkState state = m_link.State();
    if (!m_result || (state != LinkState::Connected && state != LinkState::Running) ||
        m_link.PortPath() != m_resultPath || m_link.BaudRate() != m_result->lineRate) {
        return std::nullopt;
    }
    return m_result;
}

// An empty string leaves the hint as it is.
QString CMainDlgRateSearch::Addendum(const LineHint& hint) const {
    if (m_searching) {
        return Caption(IDS_RATE_SEARCHING, {QString::fromStdString(m_searchLabel)});
    }
    const std::optional<RateSearchResult> result = ApplicableResult();
    if (!result || !IsWrongRateHint(hint.kind)) {
        return {};
    }
    const QString rate = QString::number(result->baudRate);
    switch (result->outcome) {
    case RateSearchOutcome::Found:
        if (result->baudRate == result->lineRate) {
            return Caption(IDS_RATE_FOUND_IN_USE, {rate});
        }
        return result->versionAnswered
                   ? Caption(IDS_RATE_FOUND, {rate, u'"' + QString::fromStdString(result->firmware) + u'"'})
                   : Caption(IDS_RATE_FOUND_REPORTING, {rate});
    case RateSearchOutcome::NothingAnswers:
        return Caption(IDS_RATE_NOT_FOUND, {RateList(result->ratesTried)});
    case RateSearchOutcome::Interrupted:
    case RateSearchOutcome::NotIdle:
        break;
    }
    return LoadCaption(IDS_RATE_SEARCH_INTERRUPTED);
}

void CMainDlgRateSearch::UpdateActions() {
    const LineHintKind kind = m_hint.Current().kind;
    const bool running = m_link.State() == LinkState::Running;
    // Offered where the hint blames the rate; during a run it says to stop first.
    m_findAction->setVisible(IsWrongRateHint(kind) || m_searching);
    m_findAction->setEnabled(!m_searching && !running && m_link.State() == LinkState::Connected &&
                             !(m_lineBusy && m_lineBusy()));
    m_findAction->setText(LoadCaption(running ? IDS_MENU_FIND_RATE_STOP_FIRST : IDS_MENU_FIND_RATE));

    const std::optional<RateSearchResult> result = ApplicableResult();
    // Found at 19200 on a line at 9600 is offered; found at 9600 on that line is not, as nothing
    // would change.
    const bool offer = result && result->outcome == RateSearchOutcome::Found && result->baudRate != result->lineRate;
    m_useRateAction->setVisible(offer);
    m_useRateAction->setEnabled(offer);
    if (offer) {
        m_useRateAction->setText(Caption(IDS_MENU_USE_FOUND_RATE, {QString::number(result->baudRate)}));
    }
}
