/*
 * Plays back one recording and lets the user step through it, mark a range and export that range.
 * Open loads on the calling thread, while OpenAndShow hands the work to a CReviewOpening, which
 * loads in the background, shows progress and creates the window at the end. Inside the window the
 * player holds position, marks and play state. Buttons, keys, slider and timeline change it
 * through Do, the timer through OnTick, and both then call ShowPosition, which copies the player's
 * state into the controls. Control flow therefore runs from input to player to display, and not
 * from one control to another.
 */
#include "app/ReviewDlg.h"
#include "app/ReviewTuning.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "WindowTexts.h"
#include "app/ChartContextMenu.h"
#include "app/ReviewTimeline.h"
#include "tuning/TuningFigures.h"
#include "app/ZELK_Drelo7_Pem4ToolDlg.h"
#include "chart/DistanceChart.h"
#include "chart/WaveWnd.h"
#include "controls/ColorStatic.h"
#include "controls/DialogBuilder.h"
#include "controls/FittedText.h"
#include "controls/MessageBox.h"
#include "resources/DialogTemplate.h"
#include "session/SessionFiles.h"

using window_text::FormatCaption;
using window_text::FormatText;
using window_text::LoadCaption;

namespace {

// Playback looks at the clock about as often as the module reports at its fastest usual period.
constexpr int kPlayTickMs = 20;
// How often the progress window of an opening looks at how far the load has got.
constexpr int kProgressTickMs = 50;
// The progress bar's steps.
constexpr int kProgressSteps = 1000;

// Gives null when the id is missing or the control has another type. Callers use the result
// without a check, so the dialog template and the factory in BindControls must supply every id
// with the type asked for here.
template <typename T> T* Control(QWidget* dialog, int id) {
    return qobject_cast<T*>(ControlById(dialog, id));
}

std::wstring Number(std::uint64_t value) {
    return std::to_wstring(value);
}

void ShowError(QWidget* owner, const std::wstring& text) {
    ShowMessageBox(owner, text.c_str(), LoadStringW(IDS_CAPTION_ERROR), MessageBoxKind::Error);
}

} // namespace

// Blocks until the recording is loaded. On failure the result is null and the reason goes to
// error, which may itself be null. The caller owns the window and has to show it.
std::unique_ptr<CReviewDlg> CReviewDlg::Open(const QString& path, int reportPeriodMs, QWidget* parent,
                                             QString* error) {
    std::string why;
    std::optional<LoadedRecording> loaded = LoadRecording(path.toStdString(), reportPeriodMs, why);
    if (!loaded) {
        if (error) {
            *error = QString::fromStdString(why);
        }
        return nullptr;
    }
    return std::unique_ptr<CReviewDlg>(
        new CReviewDlg(path, std::move(loaded->index), std::move(loaded->times), reportPeriodMs, parent));
}

// Returns at once, before anything is loaded. The returned object deletes itself after it has
// emitted Finished, so callers must not delete it later or keep the pointer beyond that signal.
CReviewOpening* CReviewDlg::OpenAndShow(const QString& path, int reportPeriodMs, QWidget* parent) {
    return new CReviewOpening(path, reportPeriodMs, parent);
}

void CReviewDlg::AskAndOpen(QWidget* parent, int reportPeriodMs) {
    const QString path = QFileDialog::getOpenFileName(parent, LoadCaption(IDS_MENU_OPEN_RECORDING),
                                                      QString::fromStdString(SessionLogFolder()),
                                                      LoadCaption(IDS_FILTER_RECORDINGS));
    if (!path.isEmpty()) {
        OpenAndShow(path, reportPeriodMs, parent);
    }
}

CReviewDlg::CReviewDlg(const QString& path, std::unique_ptr<CRecordingIndex> index, CFrameTimes times,
                       int reportPeriodMs, QWidget* parent)
    : QDialog(parent), m_path(path), m_index(std::move(index)), m_periodMs(reportPeriodMs) {
    // The player works on *m_index, so the index is moved into its member first. The player in
    // turn must exist before BindControls, which reads its times for the truth marks and connects
    // the controls to it.
    m_player = std::make_unique<CRecordingPlayer>(*m_index, std::move(times));
    BindControls();
    const auto pictures = LoadPresencePictures();
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        m_pictures[i].reset(pictures[i]);
    }
    // The display gets plain pointers, while m_pictures keeps the ownership.
    m_presence.SetPictures(m_pictures[0].get(), m_pictures[1].get(), m_pictures[2].get());
    m_plotPicture.reset(LoadDistancePlotPicture(EnglishCaptions() ? kPlotPictureEnglish : kPlotPicture));
    InitPresenceLabels(*this, m_indicator, m_distanceLabel, m_unitLabel, m_scale);
    SetTexts();
    // The order here matters: the labels must be bound before they are set up, the texts need the
    // player's times, and ResetChart uses the scale and the plot picture set above.
    m_resizeTool.Init(this);
    ResetChart();
    ShowPosition();
    m_slider->setFocus();
}

CReviewDlg::~CReviewDlg() {
    // The labels keep their own copies of the pictures; the display only points at ours.
    m_presence.SetPictures(nullptr, nullptr, nullptr);
}

int CReviewDlg::HistoryLength() const {
    return DistanceHistoryLength(m_periodMs);
}

void CReviewDlg::BindControls() {
    // The factory makes the controls that need a class of this program or special arguments. A
    // null result leaves the control to BuildDialog.
    BuildDialog(this, *FindDialogTemplate(IDD_REVIEW_DIALOG),
                [](const DialogControlTemplate& control, QWidget* parent) -> QWidget* {
                    switch (control.id) {
                    case IDC_CHART:
                        return new CWaveWnd(parent);
                    case IDC_REVIEW_SLIDER:
                        return new QSlider(Qt::Horizontal, parent);
                    case IDC_REVIEW_TIMELINE:
                        return new CReviewTimeline(parent);
                    default:
                        return nullptr;
                    }
                });
    m_indicator = Control<CColorStatic>(this, IDC_INDICATOR);
    m_distanceLabel = Control<CColorStatic>(this, IDC_DISTANCE);
    m_unitLabel = Control<CColorStatic>(this, IDC_UNIT_LABEL);
    m_chart = Control<CWaveWnd>(this, IDC_CHART);
    m_slider = Control<QSlider>(this, IDC_REVIEW_SLIDER);
    m_timeline = Control<CReviewTimeline>(this, IDC_REVIEW_TIMELINE);
    m_playButton = Control<QPushButton>(this, IDC_REVIEW_PLAY);
    m_speedList = Control<QComboBox>(this, IDC_REVIEW_SPEED);
    m_exportButton = Control<QPushButton>(this, IDC_REVIEW_EXPORT);
    m_frameLabel = Control<QLabel>(this, IDC_REVIEW_FRAME);
    m_timeLabel = Control<QLabel>(this, IDC_REVIEW_TIME);
    m_marksLabel = Control<QLabel>(this, IDC_REVIEW_MARKS);
    auto* motion = Control<QRadioButton>(this, IDC_MOTION);
    auto* motionless = Control<QRadioButton>(this, IDC_MOTIONLESS);
    // The two radio buttons serve as indicators. With auto-exclusion on, Qt refuses to uncheck the
    // checked one of a group, so a state with both off could not be shown.
    motion->setAutoExclusive(false);
    motionless->setAutoExclusive(false);
    m_presence.Bind(m_indicator, motion, motionless, m_distanceLabel);

    const std::size_t frames = m_index->FrameCount();
    // Slider values are frame numbers from 0, so 10 frames give the range 0 to 9. An empty
    // recording gets 0 to 0 and a disabled slider. The range is set before valueChanged is
    // connected further down, so it triggers no seek.
    m_slider->setRange(0, frames == 0 ? 0 : int(frames - 1));
    m_slider->setPageStep(HistoryLength());
    m_slider->setEnabled(frames > 0);
    // Lets eventFilter see the keys before the slider does.
    m_slider->installEventFilter(this);
    m_timeline->SetRuns(&m_index->Runs(), frames);
    // The marks file beside the recording, when there is one that reads; a damaged one draws nothing.
    const MarksFileResult marks = ReadMarksFile(MarksPathFor(m_path.toStdString()));
    ShowTruthMarks(marks.status == MarksFileResult::Status::Read ? marks.marks : std::vector<TruthMark>{});
    for (const int speed : CRecordingPlayer::kSpeeds) {
        // The speed travels as item data, so the handler below need not parse the label. Adding
        // the first item selects it, but the signal is not connected yet, so the player's speed is
        // left alone here.
        m_speedList->addItem(QStringLiteral("×%1").arg(speed), speed);
    }
    for (QPushButton* button : findChildren<QPushButton*>()) {
        // Otherwise Enter would press one of these buttons, as it does in a QDialog by default.
        // With no frames there is nothing to play, step through or export, so they are all
        // disabled.
        button->setAutoDefault(false);
        button->setEnabled(frames > 0);
    }

    // Wraps each action in Do, so the timer and the display follow whatever the action did to the
    // player.
    const auto clicked = [this](int id, auto action) {
        connect(Control<QPushButton>(this, id), &QPushButton::clicked, this, [this, action] { Do(action); });
    };
    clicked(IDC_REVIEW_PLAY, [this] { m_player->TogglePlay(); });
    clicked(IDC_REVIEW_STEP_BACK, [this] { m_player->Step(-1); });
    clicked(IDC_REVIEW_STEP_FORWARD, [this] { m_player->Step(1); });
    clicked(IDC_REVIEW_PREVIOUS_CHANGE, [this] { m_player->PreviousChange(); });
    clicked(IDC_REVIEW_NEXT_CHANGE, [this] { m_player->NextChange(); });
    clicked(IDC_REVIEW_MARK_A, [this] { m_player->SetMarkA(); });
    clicked(IDC_REVIEW_MARK_B, [this] { m_player->SetMarkB(); });
    // Connected without Do, because exporting changes nothing in the player.
    connect(m_exportButton, &QPushButton::clicked, this, &CReviewDlg::AskAndExport);
    // Fires for moves made by the user. ShowPosition blocks the slider's signals when it sets the
    // value itself, so the two do not call each other in a circle.
    connect(m_slider, &QSlider::valueChanged, this,
            [this](int value) { Do([this, value] { m_player->Seek(std::size_t(value)); }); });
    connect(m_timeline, &CReviewTimeline::FrameRequested, this,
            [this](std::uint64_t frame) { Do([this, frame] { m_player->Seek(std::size_t(frame)); }); });
    connect(m_speedList, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_player->SetSpeed(m_speedList->itemData(index).toInt()); });

    m_playTimer = new QTimer(this);
    m_playTimer->setInterval(kPlayTickMs);
    connect(m_playTimer, &QTimer::timeout, this, &CReviewDlg::OnTick);

    // The menu is given functions rather than values, so it gets the history and period as they
    // are when it asks, not as they were at construction.
    m_chartMenu = new CChartContextMenu(
        m_chart, this, [this] { return m_history; }, [this] { return m_periodMs; });
    connect(m_chartMenu, &CChartContextMenu::OpenRecordingRequested, this,
            [this] { AskAndOpen(parentWidget(), m_periodMs); });
    InstallReviewTuning(*this, m_path);
}

// Without marks no figures are computed, and the empty lists replace what the timeline showed
// before. It reads the index and the player's times, so both must be in place.
void CReviewDlg::ShowTruthMarks(const std::vector<TruthMark>& marks) {
    std::vector<DisagreementRun> runs;
    if (!marks.empty()) {
        runs = DisagreementRuns(ComputeTuningFigures(*m_index, m_player->Times(), marks));
    }
    m_timeline->SetTruth(TruthSpans(marks, m_index->FrameCount()), std::move(runs));
}

void CReviewDlg::SetTexts() {
    const QFileInfo file(m_path);
    setWindowTitle(QString::fromStdWString(FormatCaption(IDS_REVIEW_CAPTION, {file.fileName().toStdWString()})));
    const std::pair<int, int> buttons[] = {
        {IDC_REVIEW_PLAY, IDS_REVIEW_PLAY},
        {IDC_REVIEW_STEP_BACK, IDS_REVIEW_STEP_BACK},
        {IDC_REVIEW_STEP_FORWARD, IDS_REVIEW_STEP_FORWARD},
        {IDC_REVIEW_PREVIOUS_CHANGE, IDS_REVIEW_PREVIOUS_CHANGE},
        {IDC_REVIEW_NEXT_CHANGE, IDS_REVIEW_NEXT_CHANGE},
        {IDC_REVIEW_MARK_A, IDS_REVIEW_MARK_A},
        {IDC_REVIEW_MARK_B, IDS_REVIEW_MARK_B},
        {IDC_REVIEW_EXPORT, IDS_REVIEW_EXPORT_RANGE},
    };
    for (const auto& [id, textId] : buttons) {
        Control<QPushButton>(this, id)->setText(LoadCaption(textId));
    }
    m_speedList->setAccessibleName(LoadCaption(IDS_REVIEW_SPEED));
    m_slider->setAccessibleName(LoadCaption(IDS_REVIEW_POSITION));
    m_timeline->setAccessibleName(LoadCaption(IDS_REVIEW_TIMELINE));

    SetFittedText(Control<QLabel>(this, IDC_REVIEW_FILE), file.fileName(), file.absoluteFilePath());
    const std::string name = file.fileName().toStdString();
    // Two lines, wrapped at the spaces; a name too long for its line is whole in the tip.
    auto* summary = Control<QLabel>(this, IDC_REVIEW_SUMMARY);
    const QString summaryText = QString::fromStdString(DescribeSummary(name, m_index->Summary()));
    summary->setText(summaryText);
    summary->setWordWrap(true);
    // The tip is turned into rich text without wrapping, which keeps long names on one line and
    // prevents characters such as < from being read as markup.
    summary->setToolTip(Qt::convertFromPlainText(summaryText, Qt::WhiteSpaceNoWrap));
    const CFrameTimes& times = m_player->Times();
    const std::wstring source =
        times.FromLogLines()
            ? FormatCaption(IDS_REVIEW_TIMES_FROM_LOG,
                         {QFileInfo(QString::fromStdString(times.LogPath())).fileName().toStdWString()})
            : FormatCaption(IDS_REVIEW_TIMES_FROM_PERIOD, {std::to_wstring(times.PeriodMs())});
    // A session log that could not be used (a FIFO, one cut while read) is named in the tip.
    const QString sourceText = QString::fromStdWString(source);
    SetFittedText(Control<QLabel>(this, IDC_REVIEW_TIMES_SOURCE), sourceText,
                  times.LogProblem().empty()
                      ? QString()
                      : sourceText + "\n" + QString::fromStdString(times.LogProblem()));
}

// Both callers run ShowPosition straight afterwards, so the chart is filled again from the player
// under the new settings.
void CReviewDlg::ResetChart() {
    DistanceChartSettings settings;
    settings.scale = m_scale;
    settings.historyLength = HistoryLength();
    settings.plotPicture = m_plotPicture.get();
    ApplyDistanceChartConfig(*m_chart, settings, nullptr);
}

// The one place where the player's state reaches the controls. It takes everything from the player
// anew and changes nothing there, so it may be called at any time after construction, even when
// nothing moved.
void CReviewDlg::ShowPosition() {
    const CRecordingPlayer& player = *m_player;
    const std::size_t position = player.Position();
    m_presence.Show(player.State(), player.Distance());
    // HistoryAt fills the buffer it is given, so the buffer has to have its full length first.
    m_history.resize(std::size_t(HistoryLength()));
    player.HistoryAt(m_history);
    if (ShowDistanceHistory(*m_chart, {m_history, CWaveBuffer::kAnyGeneration})) {
        m_chart->UpdateIfRepaintPending();
    }
    {
        // Without the blocker, setValue would emit valueChanged, which calls Do, Seek and this
        // method again. The inner scope ends the blocking right after the value is set.
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(int(position));
    }
    m_timeline->SetPosition(position);
    m_timeline->SetMarks(player.MarkA(), player.MarkB());

    const std::size_t frames = player.FrameCount();
    m_frameLabel->setText(QString::fromStdWString(
            FormatCaption(IDS_REVIEW_FRAME_OF, {Number(frames == 0 ? 0 : position + 1), Number(frames)})));
    QString time = QString::fromStdString(FormatOffset(player.Times().OffsetMs(position)));
    if (const auto clock = player.Times().WallClockMs(position)) {
        time += QStringLiteral("  (%1)").arg(QString::fromStdString(FormatWallClock(*clock)));
    }
    SetFittedText(m_timeLabel, time);
    // Marks count from 1 as well, and an unset mark is shown as a dash.
    const auto mark = [](std::optional<std::size_t> m) { return m ? Number(*m + 1) : std::wstring(L"-"); };
    m_marksLabel->setText(QString::fromStdWString(
            FormatCaption(IDS_REVIEW_MARKS, {mark(player.MarkA()), mark(player.MarkB())})));
    // The caption follows the player rather than the click, so it is also right when playback
    // stops by itself at a tick.
    m_playButton->setText(LoadCaption(player.IsPlaying() ? IDS_REVIEW_PAUSE : IDS_REVIEW_PLAY));
    m_exportButton->setEnabled(player.MarkedRange().has_value());
}

// Runs the action first and then brings the timer into line with the player, so an action need not
// know about the timer. If playback is already running, its clock is left alone: a seek in between
// does not drop the time since the last tick.
template <typename Action> void CReviewDlg::Do(Action action) {
    action();
    if (m_player->IsPlaying() && !m_playTimer->isActive()) {
        // Started together with the timer, so the first tick does not count time spent paused.
        m_sinceTick.start();
        m_playTimer->start();
    } else if (!m_player->IsPlaying()) {
        m_playTimer->stop();
    }
    ShowPosition();
}

void CReviewDlg::OnTick() {
    // The player advances by the measured time, not by the nominal interval. If a tick comes after
    // 35 ms instead of 20, it gets 35 and playback keeps its pace.
    const bool moved = m_player->Advance(m_sinceTick.restart());
    if (!m_player->IsPlaying()) {
        m_playTimer->stop();
    }
    // Also redraws when playback has just ended without a move, so that the button changes from
    // pause back to play.
    if (moved || !m_player->IsPlaying()) {
        ShowPosition();
    }
}

void CReviewDlg::AskAndExport() {
    const auto range = m_player->MarkedRange();
    if (!range) {
        return;
    }
    const QFileInfo file(m_path);
    // Suggests a name beside the recording with frame numbers as the window shows them. For
    // run.txt and the range 4 to 9, counted from 0, it is run_5-10.csv.
    const QString suggested = file.absoluteDir().filePath(QStringLiteral("%1_%2-%3.csv")
                                                              .arg(file.completeBaseName())
                                                              .arg(range->first + 1)
                                                              .arg(range->second + 1));
    const QString path = QFileDialog::getSaveFileName(this, LoadCaption(IDS_REVIEW_EXPORT_RANGE), suggested,
                                                      LoadCaption(IDS_FILTER_CSV));
    if (!path.isEmpty()) {
        ExportRangeTo(path);
    }
}

bool CReviewDlg::ExportRangeTo(const QString& path) {
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    // Read right after the open, before later calls can change errno.
    const int openError = errno;
    if (out && m_player->ExportMarkedRangeCsv(out)) {
        // Closing writes out what is still buffered, so a full disk may show up only here. Success
        // is therefore judged after the close.
        out.close();
        if (out) {
            return true;
        }
    }
    const std::wstring why =
        QString::fromLocal8Bit(std::strerror(out.is_open() || openError == 0 ? EIO : openError))
            .toStdWString();
    ShowError(this, FormatText(IDS_WRITE_FILE_FAILED, {path.toStdWString()}) + L": " + why);
    return false;
}

// Returns true when the key has been used, which tells both callers to stop its further handling.
// All the keys go through Do, like the buttons.
bool CReviewDlg::HandleKey(int key) {
    switch (key) {
    case Qt::Key_Space:
        Do([this] { m_player->TogglePlay(); });
        return true;
    case Qt::Key_Left:
        Do([this] { m_player->Step(-1); });
        return true;
    case Qt::Key_Right:
        Do([this] { m_player->Step(1); });
        return true;
    case Qt::Key_Up:
        Do([this] { m_player->PreviousChange(); });
        return true;
    case Qt::Key_Down:
        Do([this] { m_player->NextChange(); });
        return true;
    case Qt::Key_Home:
        Do([this] { m_player->Home(); });
        return true;
    case Qt::Key_End:
        Do([this] { m_player->End(); });
        return true;
    default:
        return false;
    }
}

void CReviewDlg::keyPressEvent(QKeyEvent* event) {
    // Keys with a modifier and keys without a meaning here go to QDialog, which for example closes
    // the window on Escape.
    if (event->modifiers() == Qt::NoModifier && HandleKey(event->key())) {
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CReviewDlg::eventFilter(QObject* watched, QEvent* event) {
    // The slider would move by itself on these keys; the window's meaning holds everywhere.
    if (watched == m_slider && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::NoModifier && HandleKey(key->key())) {
            // True ends the event here, so the slider does not make its own move on top of the
            // player's.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CReviewDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    double fx = 1.0;
    double fy = 1.0;
    // When the tool reports no change, the fonts and the chart stay as they are.
    if (!m_resizeTool.Resize(width(), height(), &fx, &fy)) {
        return;
    }
    // The smaller factor is used so that the text fits in both directions: 1.5 by 1.2 gives 1.2.
    // Font sizes are always scaled from the base sizes 40 and 30, so rounding does not add up over
    // many resizes.
    m_scale = std::min(fx, fy);
    m_distanceLabel->SetFontSize(ScaledFontSize(40, m_scale));
    m_unitLabel->SetFontSize(ScaledFontSize(30, m_scale));
    ResetChart();
    ShowPosition();
}

CReviewOpening::CReviewOpening(const QString& path, int reportPeriodMs, QWidget* parent)
    : QObject(parent), m_path(path), m_periodMs(reportPeriodMs), m_parent(parent) {
    m_sinceStart.start();
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(kProgressTickMs);
    connect(m_progressTimer, &QTimer::timeout, this, &CReviewOpening::ShowProgress);
    // The tick needs the event loop, which cannot run before this constructor returns, so
    // ShowProgress finds m_loader set.
    m_progressTimer->start();
    // The loader's thread only posts: everything else happens here, on the UI thread. A post
    // that arrives after this object is gone is dropped with it.
    m_loader = std::make_unique<CRecordingLoader>(path.toStdString(), reportPeriodMs, [this] {
        // Queued, so even a load that ends at once reaches LoadEnded only from the event loop. The
        // caller of OpenAndShow thus has time to connect to Finished and Failed.
        QMetaObject::invokeMethod(this, &CReviewOpening::LoadEnded, Qt::QueuedConnection);
    });
}

CReviewOpening::~CReviewOpening() {
    // Joins the loader's thread before the members it posts to go.
    m_loader.reset();
    delete m_progress.data();
}

// Emits Finished with null at once, without waiting for the loader. Its thread is joined later, in
// the destructor. A second call, or one after the end, does nothing.
void CReviewOpening::Cancel() {
    if (m_ended) {
        return;
    }
    m_cancelled = true;
    m_loader->Cancel();
    End(nullptr);
}

void CReviewOpening::SetProgressDelayMs(int ms) {
    m_progressDelayMs = ms;
    // Applies the new delay immediately: with 0 the progress window appears during this call
    // instead of at the next tick.
    ShowProgress();
}

void CReviewOpening::ShowProgress() {
    if (m_ended) {
        return;
    }
    // The window is created only once the delay has passed, so a quick load shows none.
    if (m_progress == nullptr) {
        if (m_sinceStart.elapsed() < m_progressDelayMs) {
            return;
        }
        const std::wstring name = QFileInfo(m_path).fileName().toStdWString();
        m_progress = new QProgressDialog(QString::fromStdWString(FormatCaption(IDS_REVIEW_OPENING, {name})),
                                         LoadCaption(IDS_CANCEL), 0, kProgressSteps, m_parent);
        m_progress->setWindowTitle(QString::fromStdWString(FormatCaption(IDS_REVIEW_CAPTION, {name})));
        // For a modal progress dialog, setValue processes events, and LoadEnded or Cancel could
        // then run in the middle of this method.
        m_progress->setWindowModality(Qt::NonModal);
        // The dialog must not hide or reset itself on reaching its maximum; End decides when it
        // goes.
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
        m_progress->setMinimumDuration(0);
        connect(m_progress, &QProgressDialog::canceled, this, &CReviewOpening::Cancel);
    }
    const std::uint64_t total = m_loader->BytesTotal();
    // Holds the count to the total, so the bar cannot run past its range.
    const std::uint64_t done = std::min(m_loader->BytesDone(), total);
    // The bytes are most of the work; the session log's times come after the last of them.
    const int value = total == 0 ? 0 : int(done * (kProgressSteps - 1) / total);
    m_progress->setValue(value);
    if (!m_progress->isVisible()) {
        m_progress->show();
    }
}

// Runs on the UI thread by way of the queued post. If Cancel came first, m_ended is already set
// and the late post is dropped.
void CReviewOpening::LoadEnded() {
    if (m_ended) {
        return;
    }
    std::string why;
    std::optional<LoadedRecording> loaded = m_loader->TakeResult(why);
    if (m_cancelled) {
        return;
    }
    if (!loaded) {
        // m_ended stays false until End below. If the timer kept running while the message box
        // handles events, a tick would create the progress window anew.
        m_progressTimer->stop();
        delete m_progress.data();
        const QString error = QString::fromStdString(why);
        // Listeners get the reason before the message box appears, and Finished with null only
        // after it.
        emit Failed(error);
        ShowError(m_parent, FormatText(IDS_REVIEW_OPEN_FAILED, {error.toStdWString()}));
        End(nullptr);
        return;
    }
    auto* dialog = new CReviewDlg(m_path, std::move(loaded->index), std::move(loaded->times), m_periodMs, m_parent);
    // Nobody keeps the window after this, so it has to delete itself on closing.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Shown before the progress window goes, so that the last window never closes in between.
    dialog->show();
    End(dialog);
}

// The single way out for success, failure and cancelling; the dialog is null for the last two. The
// flag is set first, so that calls arriving from the signals below find the opening already ended.
void CReviewOpening::End(CReviewDlg* dialog) {
    m_ended = true;
    m_progressTimer->stop();
    if (m_progress != nullptr) {
        m_progress->hide();
        // Cancel is reached from this dialog's own canceled signal, so deleting it directly would
        // destroy it while it is still emitting.
        m_progress->deleteLater();
        m_progress.clear();
    }
    emit Finished(dialog);
    // Deferred for the same reason: the callers are still running in methods of this object.
    deleteLater();
}
