// The fleet window: tiles drawn from the fleet's views, buttons that post to the modules' lines.
#include "app/FleetDlg.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <mutex>

#include "LinkReasonText.h"
#include "WindowTexts.h"
#include "app/MultiReviewDlg.h"
#include "app/PresenceColour.h"
#include "app/TuningPanel.h"
#include "common/SerialPorts.h"
#include "fleet/FleetPorts.h"
#include "session/SessionFiles.h"

namespace {

// A tile needs this much room to stay readable; at 1600x1000, 16 of them fit in 4 x 4.
constexpr int kTileMinWidth = 360;
// Four rows take 4 * 215 + 3 * 6 = 878 px with the grid's spacing, which leaves the rest of the
// 1000 for the button bars and the status line.
constexpr int kTileMinHeight = 215;
// A few tiles in a large window stay tiles, not columns the window's height.
constexpr int kTileMaxHeight = 340;
// How often the charts are drawn while reports come.
constexpr int kChartPeriodMs = 200;

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

using window_text::Caption;
using window_text::LoadCaption;

QString LinkText(LinkState state) {
    switch (state) {
    case LinkState::NotConnected:
        return LoadCaption(IDS_FLEET_LINK_NOT_CONNECTED);
    case LinkState::Connected:
        return LoadCaption(IDS_FLEET_LINK_CONNECTED);
    case LinkState::Running:
        return LoadCaption(IDS_FLEET_LINK_RUNNING);
    case LinkState::WaitingForDevice:
        return LoadCaption(IDS_FLEET_LINK_WAITING);
    case LinkState::Reconnecting:
        return LoadCaption(IDS_FLEET_LINK_RECONNECTING);
    }
    // Reached only by a value that no case above names; such a state is still shown, by its plain
    // name.
    return QString::fromLatin1(LinkStateName(state));
}

QString Cm(const QString& distance) {
    return Caption(IDS_FLEET_CM, {distance});
}

// Why the module is not doing what it was asked, in the window's words around the library's.
QString ProblemText(const FleetModuleView& view) {
    // An empty result tells Show that there is no problem to display. OpenFailed builds its text
    // from the error number and the path; the kinds that quote the library put these words into a
    // caption, and a kind without a case falls through to the bare words.
    const QString words = FromUtf8(view.problem);
    switch (view.problemKind) {
    case FleetProblem::None:
        return {};
    case FleetProblem::OpenFailed:
        return QString::fromStdWString(OpenFailureReasonText(view.problemErrno, view.path, true));
    case FleetProblem::RunNotStarted:
        return LoadCaption(IDS_FLEET_RUN_NOT_STARTED);
    case FleetProblem::FactsNotWritten:
        return Caption(IDS_FLEET_FACTS_NOT_WRITTEN, {words});
    case FleetProblem::LogFailed:
        return Caption(IDS_FLEET_LOG_FAILED, {words});
    case FleetProblem::NotRecorded:
        return Caption(IDS_FLEET_NOT_RECORDED, {words});
    case FleetProblem::RecordingStopped:
        return Caption(IDS_RECORDING_STOPPED, {words});
    }
    return words;
}

// The widest of texts in font.
int WidestOf(const QFontMetrics& metrics, std::initializer_list<QString> texts) {
    int widest = 0;
    for (const QString& text : texts) {
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    return widest;
}


// The last 15 s of one module's distances: a light line of its own (a tile per module, up to 16).
class CFleetChart : public QWidget {
public:
    explicit CFleetChart(QWidget* parent) : QWidget(parent) {
        // Named before anything asks for its interface (the factory reads the name).
        setObjectName(QStringLiteral("fleetChart"));
        setMinimumHeight(48);
        // It paints every pixel of its own: the tile beneath it is not painted again with it.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setAccessibleName(LoadCaption(IDS_FLEET_CHART));
    }
    void SetHistory(std::vector<std::int32_t> history) {
        // A module that reports the same distance again and again draws the same line: nothing to
        // paint (and no copy to the screen) until a distance differs.
        if (history == m_history && m_described) {
            return;
        }
        m_history = std::move(history);
        // The history starts out empty, so a first call with an empty one would compare equal and
        // return early. The flag lets that call through, so that an empty chart gets its
        // description too.
        m_described = true;
        setAccessibleDescription(m_history.empty()
                                     ? LoadCaption(IDS_FLEET_CHART_EMPTY)
                                     : Caption(IDS_FLEET_CHART_NEWEST, {QString::number(m_history.back())}));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // With the opaque attribute Qt clears nothing before this call, so the fill has to cover
        // the whole widget; without it the previous line would remain beneath the new one.
        painter.fillRect(rect(), Qt::white);
        painter.setPen(QColor(0xd0, 0xd0, 0xd0));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        // One value makes no line, and the step below divides by the size less one, which would be
        // 0.
        if (m_history.size() < 2) {
            return;
        }
        // Whole hundreds of cm, with room above the highest distance for the scale's label.
        const std::int32_t highest = *std::max_element(m_history.begin(), m_history.end());
        // A highest distance of 230 gives 230 * 5 / 4 = 287, and (287 + 99) / 100 * 100 = 300. The
        // lower bound of 100 keeps the scale from being divided by 0 when the distances are all 0.
        const std::int32_t top = std::max<std::int32_t>(100, (highest * 5 / 4 + 99) / 100 * 100);
        const double xStep = double(width() - 2) / double(m_history.size() - 1);
        const double yScale = double(height() - 4) / double(top);
        // The points are a member so that their memory is used again from one paint to the next;
        // the resize allocates only when the history has outgrown it.
        m_points.resize(m_history.size());
        for (std::size_t i = 0; i < m_history.size(); ++i) {
            // The y axis runs downwards. In a chart 48 px high with a top of 300, distance 0 lands
            // on y = 46 and distance 100 on 48 - 2 - int(44 / 300.0 * 100) = 32. Negative
            // distances are drawn as 0, so the line stays within the frame.
            m_points[i] = QPoint(1 + int(xStep * double(i)), height() - 2 - int(yScale * double(std::max(0, m_history[i]))));
        }
        painter.setPen(QPen(QColor(0x20, 0x60, 0xb0), 1));
        painter.drawPolyline(m_points.data(), int(m_points.size()));
        painter.setPen(Qt::darkGray);
        painter.drawText(rect().adjusted(4, 2, -4, -2), Qt::AlignRight | Qt::AlignTop, Cm(QString::number(top)));
    }

private:
    std::vector<std::int32_t> m_history;
    bool m_described = false;
    std::vector<QPoint> m_points;
};

// Reads the chart as a chart, and a tile as a group named by its port.
class CFleetAccessible : public QAccessibleWidget {
public:
    CFleetAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
};

QAccessibleInterface* FleetAccessibleFactory(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) {
        return nullptr;
    }
    if (className == QLatin1String("CFleetTile")) {
        return new CFleetAccessible(widget, QAccessible::Grouping);
    }
    // The chart's class does not declare Q_OBJECT, so Qt reports it under its base class's name;
    // the object name is what tells it from other widgets. Null for everything else leaves the
    // choice to Qt's other factories and its default.
    if (widget->objectName() == QLatin1String("fleetChart")) {
        return new CFleetAccessible(widget, QAccessible::Chart);
    }
    return nullptr;
}

void InstallFleetAccessibility() {
    // The constructor of each tile comes through here, while the factory serves the whole process:
    // the flag lets the first call install it and the later ones pass.
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(FleetAccessibleFactory); });
}

QPushButton* Button(const QString& text, QWidget* parent, const char* name) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

CFleetTile::CFleetTile(CFleetModule& module, QWidget* parent) : QFrame(parent), m_module(module) {
    // Has to come before the chart is made further down, so that the factory is in place when an
    // interface is first asked for.
    InstallFleetAccessibility();
    setObjectName(QStringLiteral("fleetTile"));
    setFrameShape(QFrame::StyledPanel);
    setMinimumSize(kTileMinWidth, kTileMinHeight);
    setMaximumHeight(kTileMaxHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(2);

    auto* head = new QHBoxLayout;
    m_port = new QLabel(this);
    QFont bold = m_port->font();
    bold.setBold(true);
    m_port->setFont(bold);
    // Port, firmware and recording texts are not the window's own words: as plain text they appear
    // letter for letter, and a character such as < is not taken for markup.
    m_port->setTextFormat(Qt::PlainText);
    // The ignored width keeps a long text from widening the tile, and with it the grid's column;
    // what does not fit is cut off, and the tool tip set in Show holds the whole.
    m_port->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_link = new QLabel(this);
    m_link->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The labels that change while a run goes keep one size, so a new text lays nothing out.
    m_link->setFixedSize(WidestOf(m_link->fontMetrics(), {LinkText(LinkState::NotConnected), LinkText(LinkState::Connected),
                                                          LinkText(LinkState::Running), LinkText(LinkState::WaitingForDevice),
                                                          LinkText(LinkState::Reconnecting)}) +
                             8,
                         m_link->fontMetrics().height());
    m_rate = new QLabel(this);
    m_rate->setObjectName(QStringLiteral("fleetRate"));
    m_rate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    head->addWidget(m_port, 1);
    head->addWidget(m_rate);
    layout->addLayout(head);

    auto* line = new QHBoxLayout;
    m_firmware = new QLabel(this);
    m_firmware->setTextFormat(Qt::PlainText);
    m_firmware->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_firmware->setAccessibleName(LoadCaption(IDS_FLEET_FIRMWARE));
    line->addWidget(m_firmware, 1);
    line->addWidget(m_link);
    layout->addLayout(line);

    auto* middle = new QHBoxLayout;
    m_presence = new QLabel(this);
    m_presence->setAlignment(Qt::AlignCenter);
    m_presence->setFixedSize(WidestOf(m_presence->fontMetrics(), {window_text::PresenceCaption(0), window_text::PresenceCaption(1), window_text::PresenceCaption(2)}) + 24,
                             m_presence->fontMetrics().height() + 12);
    m_presence->setAutoFillBackground(true);
    m_distance = new QLabel(this);
    m_distance->setObjectName(QStringLiteral("fleetDistance"));
    QFont large = m_distance->font();
    large.setPointSizeF(large.pointSizeF() * 2.4);
    large.setBold(true);
    m_distance->setFont(large);
    m_distance->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Opaque: a new number repaints the label alone, not the tile's panel beneath it.
    m_distance->setAutoFillBackground(true);
    // Measured with the enlarged font, for five digits and the unit. The dash shown without a
    // report is narrower, so the label keeps its size between the two.
    m_distance->setFixedSize(QFontMetrics(large).horizontalAdvance(Cm(QStringLiteral("00000"))) + 8,
                             QFontMetrics(large).height());
    middle->addWidget(m_presence);
    middle->addStretch();
    middle->addWidget(m_distance);
    layout->addLayout(middle);

    m_chart = new CFleetChart(this);
    layout->addWidget(m_chart, 1);

    m_recording = new QLabel(this);
    m_recording->setTextFormat(Qt::PlainText);
    m_recording->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_recording);

    auto* buttons = new QHBoxLayout;
    m_connect = Button(LoadCaption(IDS_CONNECT), this, "fleetConnect");
    m_start = Button(LoadCaption(IDS_START), this, "fleetStart");
    m_remove = Button(LoadCaption(IDS_FLEET_REMOVE), this, "fleetRemove");
    buttons->addWidget(m_connect);
    buttons->addWidget(m_start);
    buttons->addStretch();
    buttons->addWidget(m_remove);
    layout->addLayout(buttons);

    connect(m_connect, &QPushButton::clicked, this, [this] {
        // The link is asked for at the moment of the click, not read off the caption, which may be
        // a frame old. Every state but NotConnected leads to Disconnect, so a module that is
        // waiting or reconnecting can be given up as well. Show picks the caption by the same
        // rule.
        const LinkState state = m_module.View().link;
        if (state == LinkState::NotConnected) {
            m_module.Connect();
        } else {
            m_module.Disconnect();
        }
    });
    connect(m_start, &QPushButton::clicked, this, [this] {
        if (m_module.View().link == LinkState::Running) {
            m_module.Stop();
        } else {
            m_module.Start();
        }
    });
    // The tile only asks to be removed. The window answers in RemovePort, since the tile, its
    // place in the list and the module have to go in a fixed order.
    connect(m_remove, &QPushButton::clicked, this,
            [this] { emit RemoveRequested(QString::fromStdString(m_module.Path())); });
    Show(m_module.View(), m_module.Generation(), true);
}

// Brings the labels in line with view and remembers generation, which DrawChangedTiles later
// compares with the module's own. With drawChart false the view's history is not looked at: the
// chart keeps its old line and is marked as behind, so that a later chart frame catches up even if
// no new change comes.
void CFleetTile::Show(const FleetModuleView& view, std::uint64_t generation, bool drawChart) {
    m_drawn = generation;
    m_chartBehind = !drawChart;
    if (drawChart) {
        // The member is declared with a wider type, as the chart's class is local to this source;
        // the cast holds because the constructor puts nothing but a CFleetChart there.
        static_cast<CFleetChart*>(m_chart)->SetHistory(view.history);
    }
    // Most frames change nothing but the count of recorded frames (or one number): only what
    // differs from the view last shown is made into text and set, so an unchanged label is neither
    // laid out nor drawn again, and a frame of unchanged tiles costs a few comparisons.
    const bool first = !m_shown.has_value();
    // On the first call this refers to view itself, so the comparisons find no difference, and it
    // is the first flag that sets each label. Later it refers into m_shown, which is why m_shown
    // is replaced only at the very end.
    const FleetModuleView& last = first ? view : *m_shown;
    const bool linkChanged = first || view.link != last.link;
    const bool running = view.link == LinkState::Running;
    const bool open = running || view.link == LinkState::Connected;
    const bool waiting = view.link == LinkState::WaitingForDevice || view.link == LinkState::Reconnecting;
    const bool shown = running && view.reporting;
    const bool lastShown = !first && last.link == LinkState::Running && last.reporting;
    // State and distance count only while the module runs and reports; otherwise a dash stands in
    // their place. A state that goes from 1 to 2 while nothing is shown therefore touches no
    // label, while the end of a run does, even if the state stays the same.
    const bool presenceChanged = first || shown != lastShown || (shown && view.state != last.state);
    const bool distanceChanged = first || shown != lastShown || (shown && view.distance != last.distance);
    const bool recordingChanged = first || view.recording != last.recording || view.problem != last.problem ||
                                  view.problemKind != last.problemKind || view.problemErrno != last.problemErrno;

    if (first || view.baudRate != last.baudRate) {
        m_rate->setText(Caption(IDS_FLEET_RATE, {QString::number(view.baudRate)}));
    }
    if (first || view.label != last.label) {
        const QString port = FromUtf8(view.label);
        m_port->setText(port);
        m_port->setToolTip(port);
    }
    if (linkChanged) {
        m_link->setText(LinkText(view.link));
        m_connect->setText(LoadCaption(view.link == LinkState::NotConnected ? IDS_CONNECT : IDS_DISCONNECT));
        m_start->setText(LoadCaption(running ? IDS_STOP : IDS_START));
        // Start waits for a link that is being waited for or rebuilt. With NotConnected it stays
        // enabled, so a module can be started without a click on connect first.
        m_start->setEnabled(!waiting);
        // By its button a module can be removed only while it is not connected, so a running one
        // has to be disconnected first.
        m_remove->setEnabled(view.link == LinkState::NotConnected);
    }
    if (linkChanged || view.firmware != last.firmware || view.versionAnswered != last.versionAnswered) {
        const QString firmware = FromUtf8(view.firmware);
        // Three cases: with no link, open or awaited, the line is empty; with a version answer it
        // shows the firmware; otherwise the firmware text stands inside the caption for no answer.
        // A waiting or reconnecting module counts as linked here, so its line does not vanish with
        // a brief loss.
        m_firmware->setText(!open && !waiting     ? QString()
                            : view.versionAnswered ? firmware
                                                   : Caption(IDS_FLEET_NO_ANSWER, {firmware}));
    }
    if (presenceChanged) {
        m_presenceText = shown ? window_text::PresenceCaption(view.state) : QStringLiteral("-");
        m_presence->setText(m_presenceText);
        const QColor colour = shown ? PresenceStateColour(view.state) : QColor(0xe8, 0xe8, 0xe8);
        // The label fills its background from the palette's Window role, as auto fill was switched
        // on in the constructor. The text is set to black along with it, so that it does not
        // follow a dark desktop theme onto these colours.
        QPalette palette = m_presence->palette();
        palette.setColor(QPalette::Window, colour);
        palette.setColor(QPalette::WindowText, Qt::black);
        m_presence->setPalette(palette);
    }
    if (distanceChanged) {
        m_distanceText = Cm(shown ? QString::number(view.distance) : QStringLiteral("-"));
        m_distance->setText(m_distanceText);
    }
    if (recordingChanged) {
        const QString problem = ProblemText(view);
        QString recording;
        // A problem takes the place of the recording's name. The name is shown without its folder:
        // /data/Fleet/run.csv appears as run.csv. The tool tip below still gives the full path
        // when there is a recording, even while the label shows a problem.
        if (!problem.isEmpty()) {
            recording = problem;
        } else if (!view.recording.empty()) {
            recording = Caption(IDS_FLEET_RECORDING, {FromUtf8(std::filesystem::path(view.recording).filename().string())});
        } else {
            recording = LoadCaption(IDS_FLEET_NOT_RECORDING);
        }
        m_recording->setText(recording);
        m_recording->setToolTip(view.recording.empty() ? problem : FromUtf8(view.recording));
    }
    if (first || view.path != last.path) {
        const QString name = Caption(IDS_FLEET_MODULE_ON, {FromUtf8(view.path)});
        setAccessibleName(name);
        // The buttons read the same on every tile; the description tells a screen reader's user
        // which module a button belongs to.
        for (QPushButton* button : {m_connect, m_start, m_remove}) {
            button->setAccessibleDescription(name);
        }
    }
    if (linkChanged || presenceChanged || distanceChanged || recordingChanged) {
        // Put together from the texts kept by the presence and distance steps above, so it has to
        // follow them. A text that did not change in this call is still there from an earlier one.
        m_description = Caption(view.recording.empty() ? IDS_FLEET_DESCRIPTION_NOT_RECORDING : IDS_FLEET_DESCRIPTION,
                                {LinkText(view.link), m_presenceText, m_distanceText});
        setAccessibleDescription(m_description);
    }
    m_shown = view;
    m_shown->history.clear(); // the chart keeps its own
}

// The period is held at 1 ms or more because DrawChangedTiles divides by it. It is read here,
// before settings is moved into the fleet at the end of the constructor.
CFleetDlg::CFleetDlg(FleetSettings settings, std::string portsFile, QWidget* owner)
    : QWidget(owner, Qt::Window), m_periodMs(std::max(1, settings.reportPeriodMs)), m_portsFile(std::move(portsFile)) {
    // Closing deletes the window, which runs the destructor and so ends the modules' lines. The
    // window must therefore be made with new, and a pointer to it does not outlive the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("fleetWindow"));
    setWindowTitle(LoadCaption(IDS_FLEET_CAPTION));
    setAccessibleName(LoadCaption(IDS_FLEET_CAPTION));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);

    auto* bar = new QHBoxLayout;
    QPushButton* connectAll = Button(LoadCaption(IDS_FLEET_CONNECT_ALL), this, "fleetConnectAll");
    QPushButton* startAll = Button(LoadCaption(IDS_FLEET_START_ALL), this, "fleetStartAll");
    QPushButton* stopAll = Button(LoadCaption(IDS_FLEET_STOP_ALL), this, "fleetStopAll");
    QPushButton* disconnectAll = Button(LoadCaption(IDS_FLEET_DISCONNECT_ALL), this, "fleetDisconnectAll");
    for (QPushButton* button : {connectAll, startAll, stopAll, disconnectAll}) {
        bar->addWidget(button);
    }
    bar->addStretch();
    auto* marks = new QHBoxLayout;
    auto* markLabel = new QLabel(LoadCaption(IDS_FLEET_MARK_FOR_ALL), this);
    marks->addWidget(markLabel);
    QPushButton* markEmpty = Button(LoadCaption(IDS_FLEET_MARK_EMPTY), this, "fleetMarkEmpty");
    QPushButton* markPresent = Button(LoadCaption(IDS_FLEET_MARK_PRESENT), this, "fleetMarkPresent");
    QPushButton* markAt = Button(LoadCaption(IDS_FLEET_MARK_DISTANCE), this, "fleetMarkDistance");
    m_markDistance = new QSpinBox(this);
    m_markDistance->setRange(0, kMaxMarkDistanceCm);
    m_markDistance->setValue(150);
    m_markDistance->setSuffix(LoadCaption(IDS_TUNING_CM_SUFFIX));
    m_markDistance->setAccessibleName(LoadCaption(IDS_FLEET_MARK_DISTANCE_NAME));
    for (QWidget* widget : std::initializer_list<QWidget*>{markEmpty, markPresent, markAt, m_markDistance}) {
        marks->addWidget(widget);
    }
    QPushButton* review = Button(LoadCaption(IDS_FLEET_REVIEW), this, "fleetReview");
    review->setToolTip(LoadCaption(IDS_FLEET_REVIEW_TIP));
    marks->addWidget(review);
    connect(review, &QPushButton::clicked, this, [this] { ReviewRecordings(); });
    QPushButton* figures = Button(LoadCaption(IDS_FLEET_FIGURES), this, "fleetFigures");
    figures->setCheckable(true);
    marks->addWidget(figures);
    marks->addStretch();
    m_portBox = new QComboBox(this);
    m_portBox->setEditable(true);
    m_portBox->setMinimumContentsLength(14);
    m_portBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_portBox->setAccessibleName(LoadCaption(IDS_FLEET_PORT_TO_ADD));
    // The ports are listed once, while the window is built. The box is editable, so a port that
    // turns up later, or is not in the list, can be typed in.
    for (const std::string& path : EnumSerialPortPaths()) {
        m_portBox->addItem(FromUtf8(path));
    }
    QPushButton* add = Button(LoadCaption(IDS_FLEET_ADD_PORT), this, "fleetAddPort");
    bar->addWidget(m_portBox);
    bar->addWidget(add);
    layout->addLayout(bar);
    layout->addLayout(marks);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_tileArea = new QWidget(m_scroll);
    m_tileArea->setAccessibleName(LoadCaption(IDS_FLEET_MODULES));
    m_grid = new QGridLayout(m_tileArea);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(6);
    m_scroll->setWidget(m_tileArea);
    // The viewport can change its width while the window keeps its own, as when a vertical scroll
    // bar appears; resizeEvent does not see that, so the filter runs Reflow for it.
    m_scroll->viewport()->installEventFilter(this);
    layout->addWidget(m_scroll, 1);

    m_figures = new QTableWidget(this);
    m_figures->setObjectName(QStringLiteral("fleetFiguresTable"));
    m_figures->setAccessibleName(LoadCaption(IDS_FLEET_FIGURES_TABLE));
    m_figures->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_figures->hide();
    layout->addWidget(m_figures);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("fleetStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setAccessibleName(LoadCaption(IDS_FLEET_STATUS));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_status);

    // Only the interval is set here. The timer starts with the first wake and stops after a quiet
    // frame, so a fleet without changes costs no ticks.
    m_frame.setInterval(m_periodMs);
    connect(&m_frame, &QTimer::timeout, this, &CFleetDlg::DrawFrame);
    m_figuresTick.setInterval(2000);
    connect(&m_figuresTick, &QTimer::timeout, this, &CFleetDlg::RefreshFigures);

    // The handlers look m_fleet up when they run, so they may be connected before it exists: no
    // click is delivered until the constructor has returned to the event loop.
    connect(connectAll, &QPushButton::clicked, this, [this] { m_fleet->ConnectAll(); });
    connect(startAll, &QPushButton::clicked, this, [this] { m_fleet->StartAll(); });
    connect(stopAll, &QPushButton::clicked, this, [this] { m_fleet->StopAll(); });
    connect(disconnectAll, &QPushButton::clicked, this, [this] { m_fleet->DisconnectAll(); });
    connect(markEmpty, &QPushButton::clicked, this, [this] { MarkAll(Truth::Empty, std::nullopt); });
    connect(markPresent, &QPushButton::clicked, this, [this] { MarkAll(Truth::Present, std::nullopt); });
    connect(markAt, &QPushButton::clicked, this, [this] { MarkAll(Truth::Present, m_markDistance->value()); });
    connect(figures, &QPushButton::toggled, this, [this](bool on) {
        m_figures->setVisible(on);
        if (on) {
            // Filled at once, as the first tick comes only after 2 s. With the table hidden the
            // tick is stopped, and no figures are worked out for nobody.
            RefreshFigures();
            m_figuresTick.start();
        } else {
            m_figuresTick.stop();
        }
    });
    connect(add, &QPushButton::clicked, this, [this] { AddPort(m_portBox->currentText().trimmed().toStdString()); });

    // Last: from here on the modules' threads may wake the window.
    m_fleet = std::make_unique<CFleet>(std::move(settings), [this] { Wake(); });
    resize(1200, 760);
}

CFleetDlg::~CFleetDlg() {
    // Every module's line ends (each told to stop reporting, its port closed) before the tiles and
    // the window go, so no wake comes for a window that is gone.
    m_fleet.reset();
}

void CFleetDlg::Wake() {
    // This runs on the modules' threads, where widgets must not be touched. The queued call
    // carries the work over to the window's thread and returns without waiting for it.
    QMetaObject::invokeMethod(this, &CFleetDlg::ScheduleFrame, Qt::QueuedConnection);
}

void CFleetDlg::ScheduleFrame() {
    // One tick per report period while changes come, however many modules report; the modules'
    // threads wake the window only for the first change after a quiet tick.
    if (!m_frame.isActive()) {
        // Starting a running timer begins its interval anew, so wakes that come faster than the
        // period would put the tick off again and again; hence the check.
        m_frame.start();
    }
}

// Returns true when a tile was drawn or a chart is still behind. DrawFrame keeps the ticks going
// for as long as that holds, so a chart that missed its turn is caught up before the timer rests.
bool CFleetDlg::DrawChangedTiles() {
    // The charts move a pixel or so per report: they are drawn every few frames (about 5 times a
    // second), the numbers every frame.
    const bool charts = m_framesDrawn % std::uint64_t(std::max(1, kChartPeriodMs / m_periodMs)) == 0;
    ++m_framesDrawn;
    bool drawn = false;
    for (CFleetTile* tile : m_tiles) {
        // Read before the view is taken. A change that comes between the two leaves the tile with
        // the older number, so the next frame shows it again; read afterwards, the number would
        // cover a change the view does not hold.
        const std::uint64_t generation = tile->Module().Generation();
        if (generation != tile->DrawnGeneration() || (charts && tile->ChartBehind())) {
            tile->Show(tile->Module().View(charts), generation, charts);
            drawn = true;
        }
        // A chart left behind is drawn within a few frames, whether or not more reports come.
        drawn = drawn || tile->ChartBehind();
    }
    return drawn;
}

void CFleetDlg::DrawFrame() {
    // Changes are not taken while the ticks go on: the flag stays set, so no module wakes the
    // window meanwhile.
    if (DrawChangedTiles()) {
        return;
    }
    // A quiet frame: the ticks end, and the next change wakes the window. A change that came just
    // before the flag was taken woke nobody: it is looked for once more.
    m_frame.stop();
    m_fleet->TakeChanges();
    // A change after TakeChanges wakes the window by itself, and one before it shows here as a
    // differing generation, so neither is lost. Nothing is drawn in this loop: the restarted timer
    // does that one period later.
    for (CFleetTile* tile : m_tiles) {
        if (tile->Module().Generation() != tile->DrawnGeneration()) {
            m_frame.start();
            return;
        }
    }
}

CFleetTile* CFleetDlg::MakeTile(CFleetModule& module) {
    // The tile belongs to the tile area but keeps a reference to the module, which belongs to the
    // fleet. The module therefore has to stay until its tile is deleted.
    auto* tile = new CFleetTile(module, m_tileArea);
    connect(tile, &CFleetTile::RemoveRequested, this, [this](const QString& path) { RemovePort(path.toStdString()); });
    return tile;
}

bool CFleetDlg::AddPort(const std::string& path, int baudRate) {
    // A port that is already in the fleet is caught first, so that it gets a message of its own
    // instead of the fleet's error text. Either refusal leaves the tiles and the ports file as
    // they were.
    const std::vector<std::string> ports = m_fleet->Ports();
    if (std::find(ports.begin(), ports.end(), path) != ports.end()) {
        SetStatus(Caption(IDS_FLEET_ALREADY_THERE, {FromUtf8(path)}));
        return false;
    }
    std::string error;
    CFleetModule* module = m_fleet->Add(path, error, baudRate);
    if (module == nullptr) {
        SetStatus(Caption(IDS_FLEET_NOT_ADDED, {FromUtf8(error)}));
        return false;
    }
    m_tiles.push_back(MakeTile(*module));
    Reflow();
    SavePorts();
    return true;
}

bool CFleetDlg::AddKeptPorts() {
    const FleetPortsFile kept = ReadFleetPorts(m_portsFile);
    // A missing file is an ordinary start without kept ports, so it counts as success and sets no
    // status. A file that is there but cannot be read gives false and a message.
    if (kept.status == FleetPortsFile::Status::Missing) {
        return true;
    }
    if (kept.status != FleetPortsFile::Status::Read) {
        SetStatus(Caption(IDS_FLEET_PORTS_NOT_READ, {FromUtf8(m_portsFile), FromUtf8(kept.error)}));
        return false;
    }
    // A port the fleet does not take is passed over, and the rest still get their tiles. The grid
    // is laid out once after the loop, and the file is not written, since the ports have just come
    // from it.
    for (const FleetPort& port : kept.ports) {
        std::string error;
        if (CFleetModule* module = m_fleet->Add(port.path, error, port.baudRate)) {
            m_tiles.push_back(MakeTile(*module));
        }
    }
    Reflow();
    return true;
}

bool CFleetDlg::RemovePort(const std::string& path) {
    const auto found = std::find_if(m_tiles.begin(), m_tiles.end(),
                                    [&](CFleetTile* tile) { return tile->Module().Path() == path; });
    if (found == m_tiles.end()) {
        return false;
    }
    // The pointer is taken first because erasing makes the iterator invalid. The tile then leaves
    // the list and the grid before it is deleted, so neither the drawing loops nor the layout
    // meets a widget that is gone.
    CFleetTile* tile = *found;
    m_tiles.erase(found);
    m_grid->removeWidget(tile);
    delete tile; // before its module goes
    m_fleet->Remove(path);
    Reflow();
    SavePorts();
    return true;
}

void CFleetDlg::SavePorts() {
    // An empty file name means that the ports are not kept at all.
    if (m_portsFile.empty()) {
        return;
    }
    std::string error;
    // A failed save changes nothing in the fleet: the port just added or removed stays so for this
    // window, and the status line tells that it was not kept.
    if (!SaveFleetPorts(m_portsFile, m_fleet->KeptPorts(), error)) {
        SetStatus(Caption(IDS_FLEET_PORTS_NOT_KEPT, {FromUtf8(error)}));
    }
}

void CFleetDlg::Reflow() {
    const int width = m_scroll->viewport()->width();
    // A row of n tiles has n - 1 gaps, so one gap is added to the width before dividing: 1180 px
    // gives (1180 + 6) / (360 + 6) = 3 columns. Two tiles at that width get 2 columns and share
    // the room. A narrow window or an empty fleet still gives 1, as the number is a divisor below.
    const int columns =
        std::max(1, std::min(std::max(1, int(m_tiles.size())), (width + m_grid->spacing()) / (kTileMinWidth + m_grid->spacing())));
    if (columns == m_columns && m_grid->count() == int(m_tiles.size())) {
        return;
    }
    m_columns = columns;
    for (CFleetTile* tile : m_tiles) {
        m_grid->removeWidget(tile);
    }
    // The grid keeps its rows, columns and their stretches when widgets leave it. Eight tiles in 4
    // columns put the spare stretch on row 2; in 2 columns that row holds tiles and would be drawn
    // out taller than the others if its stretch stayed.
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        m_grid->setRowStretch(row, 0);
    }
    for (int column = 0; column < m_grid->columnCount(); ++column) {
        m_grid->setColumnStretch(column, 0);
    }
    for (std::size_t i = 0; i < m_tiles.size(); ++i) {
        // Filled row by row: with 3 columns, tile 5 goes to row 5 / 3 = 1, column 5 % 3 = 2.
        m_grid->addWidget(m_tiles[i], int(i) / columns, int(i) % columns);
    }
    // Equal stretches give the columns in use the same share of the width; those left over from a
    // wider layout stay at 0.
    for (int column = 0; column < columns; ++column) {
        m_grid->setColumnStretch(column, 1);
    }
    // Room left below the last row stays below it.
    m_grid->setRowStretch((int(m_tiles.size()) + columns - 1) / columns, 1);
    // Reading order follows the tiles.
    for (std::size_t i = 1; i < m_tiles.size(); ++i) {
        // Only the joints between tiles are set, from one tile's last button to the next one's
        // first. Within a tile the order is Qt's own, that of creation: connect, start, remove.
        setTabOrder(m_tiles[i - 1]->RemoveButton(), m_tiles[i]->ConnectButton());
    }
}

void CFleetDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Reflow();
}

bool CFleetDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        // Reflow is an extra here: the event still goes on to the viewport, which needs it for its
        // own layout.
        Reflow();
    }
    return QWidget::eventFilter(watched, event);
}

void CFleetDlg::SetStatus(const QString& text) {
    m_status->setText(text);
}

QString CFleetDlg::StatusText() const {
    return m_status->text();
}

void CFleetDlg::MarkAll(Truth truth, std::optional<int> distanceCm) {
    const std::vector<FleetMarkOutcome> outcomes = m_fleet->MarkAll(truth, distanceCm);
    int written = 0;
    QStringList problems;
    for (const FleetMarkOutcome& outcome : outcomes) {
        // An outcome is one of three: written; not written with no recording named, reported as a
        // module without a run; or not written although there is a recording, reported with its
        // error.
        if (outcome.written) {
            ++written;
        } else if (outcome.recording.empty()) {
            problems << Caption(IDS_FLEET_MARK_NO_RUN, {FromUtf8(outcome.path)});
        } else {
            problems << Caption(IDS_FLEET_MARK_NOT_WRITTEN, {FromUtf8(outcome.error)});
        }
    }
    QString truthText = LoadCaption(truth == Truth::Present ? IDS_FLEET_MARK_PRESENT : IDS_FLEET_MARK_EMPTY);
    // The distance is added to the text only for a present target, even if a caller passes one
    // with Empty.
    if (truth == Truth::Present && distanceCm) {
        truthText = Caption(IDS_FLEET_TRUTH_AT, {truthText, QString::number(*distanceCm)});
    }
    QString text = Caption(IDS_FLEET_MARKED, {truthText, QString::number(written), QString::number(outcomes.size())});
    // With three modules of which one has no recording, the caption gets the numbers 2 and 3, and
    // the reason for the third follows after a semicolon.
    if (!problems.isEmpty()) {
        text += QStringLiteral("; ") + problems.join(QStringLiteral("; "));
    }
    SetStatus(text);
    // New marks can change the figures, so an open table is renewed now instead of at its next
    // tick.
    if (m_figures->isVisible()) {
        RefreshFigures();
    }
}

CMultiReviewDlg* CFleetDlg::ReviewRecordings() {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < m_fleet->Count(); ++i) {
        // Modules without a recording give an empty path and are left out, so the count tested
        // below is that of recordings, not of modules.
        const std::string path = m_fleet->At(i).Session().Link().RecordingPath();
        if (!path.empty()) {
            paths.push_back(path);
        }
    }
    std::string error;
    // With fewer than two recordings Open is not called and error stays empty, so the message
    // below goes by the count again to choose its words. The caller gets null in both cases, and
    // the shown window otherwise.
    CMultiReviewDlg* review = paths.size() < 2 ? nullptr : CMultiReviewDlg::Open(paths, m_periodMs, this, error);
    if (review == nullptr) {
        SetStatus(paths.size() < 2 ? LoadCaption(IDS_FLEET_REVIEW_NEEDS_TWO)
                                   : Caption(IDS_FLEET_NOT_REVIEWED, {FromUtf8(error)}));
        return nullptr;
    }
    review->show();
    return review;
}

void CFleetDlg::RefreshFigures() {
    const std::vector<FleetFigures> all = m_fleet->FiguresOfAll();
    // The figures' labels in the library's words, in the order they first come; shown in the
    // window's.
    std::vector<std::string> labels;
    // Recordings may differ in the figures they have, so the rows are the union of their labels:
    // A, B in one and B, C in the next give the rows A, B, C.
    for (const FleetFigures& figures : all) {
        for (const auto& [label, value] : figures.rows) {
            if (std::find(labels.begin(), labels.end(), label) == labels.end()) {
                labels.push_back(label);
            }
        }
    }
    QStringList rows{LoadCaption(IDS_FLEET_FIGURES_RECORDING)};
    for (const std::string& label : labels) {
        rows << TuningFigureLabel(label);
    }
    // Removes the old cells and headers alike, so a figure that a recording no longer has does not
    // linger. The sizes have to be set before the cells, as setItem takes no cell outside the
    // table; the headers are filled in anew.
    m_figures->clear();
    m_figures->setColumnCount(int(all.size()));
    m_figures->setRowCount(int(rows.size()));
    m_figures->setVerticalHeaderLabels(rows);
    QStringList columns;
    for (std::size_t column = 0; column < all.size(); ++column) {
        const FleetFigures& figures = all[column];
        columns << FromUtf8(figures.path);
        QString note;
        switch (figures.noteKind) {
        case FleetFigures::Note::None:
            break;
        case FleetFigures::Note::NoRecording:
            note = LoadCaption(IDS_FLEET_NO_RECORDING);
            break;
        case FleetFigures::Note::NoMarks:
            note = LoadCaption(IDS_TUNING_NO_MARKS);
            break;
        case FleetFigures::Note::MarksUnreadable:
            note = Caption(IDS_FLEET_MARKS_NOT_READ, {FromUtf8(figures.note)});
            break;
        case FleetFigures::Note::RecordingUnreadable:
            note = FromUtf8(figures.note);
            break;
        }
        // The first cell holds the note alone when there is no recording, the file name alone when
        // there is nothing to note, and otherwise the name with the note in brackets.
        const QString recording =
            figures.recording.empty()
                ? note
                : FromUtf8(std::filesystem::path(figures.recording).filename().string()) +
                      (note.isEmpty() ? QString() : QStringLiteral(" (") + note + QStringLiteral(")"));
        // The table takes over the items and deletes them itself, at the next clear or with the
        // window.
        m_figures->setItem(0, int(column), new QTableWidgetItem(recording));
        for (const auto& [label, value] : figures.rows) {
            // Looked up by the library's label, as rows holds the translated words. The label is
            // sure to be found, since labels was gathered from these same figures. Row 0 is the
            // recording, hence the 1 added: the first label lands in row 1. A label this recording
            // lacks leaves its cell empty.
            const auto row = std::find(labels.begin(), labels.end(), label) - labels.begin() + 1;
            m_figures->setItem(int(row), int(column), new QTableWidgetItem(FromUtf8(value)));
        }
    }
    m_figures->setHorizontalHeaderLabels(columns);
    m_figures->resizeColumnsToContents();
}

FleetSettings FleetSettingsOf(int baudRate, int reportPeriodMs) {
    FleetSettings settings;
    const std::string folder = SessionLogFolder();
    // An empty folder is passed on as empty. Joined with the subfolder it would become the
    // relative path Fleet, and files would land wherever the program was started. With a folder,
    // /data/logs becomes /data/logs/Fleet.
    settings.folder = folder.empty() ? std::string() : (std::filesystem::path(folder) / "Fleet").string();
    settings.baudRate = baudRate;
    settings.reportPeriodMs = reportPeriodMs;
    settings.toolVersion = ZELK_TOOL_VERSION;
    return settings;
}
