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

#include "app/MultiReviewDlg.h"
#include "app/PresenceColour.h"
#include "common/SerialPorts.h"
#include "fleet/FleetPorts.h"
#include "session/SessionFiles.h"

namespace {

// A tile needs this much room to stay readable; at 1600x1000, 16 of them fit in 4 x 4.
constexpr int kTileMinWidth = 360;
constexpr int kTileMinHeight = 215;
// A few tiles in a large window stay tiles, not columns the window's height.
constexpr int kTileMaxHeight = 340;
// How often the charts are drawn while reports come.
constexpr int kChartPeriodMs = 200;

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

QString LinkText(LinkState state) {
    return QString::fromLatin1(LinkStateName(state));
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
        setAccessibleName(QStringLiteral("Distance, last 15 seconds"));
    }
    void SetHistory(std::vector<std::int32_t> history) {
        // A module that reports the same distance again and again draws the same line: nothing to
        // paint (and no copy to the screen) until a distance differs.
        if (history == m_history && m_described) {
            return;
        }
        m_history = std::move(history);
        m_described = true;
        setAccessibleDescription(m_history.empty() ? QStringLiteral("no reports")
                                                   : QStringLiteral("newest %1 cm").arg(m_history.back()));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.setPen(QColor(0xd0, 0xd0, 0xd0));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        if (m_history.size() < 2) {
            return;
        }
        // Whole hundreds of cm, with room above the highest distance for the scale's label.
        const std::int32_t highest = *std::max_element(m_history.begin(), m_history.end());
        const std::int32_t top = std::max<std::int32_t>(100, (highest * 5 / 4 + 99) / 100 * 100);
        const double xStep = double(width() - 2) / double(m_history.size() - 1);
        const double yScale = double(height() - 4) / double(top);
        m_points.resize(m_history.size());
        for (std::size_t i = 0; i < m_history.size(); ++i) {
            m_points[i] = QPoint(1 + int(xStep * double(i)), height() - 2 - int(yScale * double(std::max(0, m_history[i]))));
        }
        painter.setPen(QPen(QColor(0x20, 0x60, 0xb0), 1));
        painter.drawPolyline(m_points.data(), int(m_points.size()));
        painter.setPen(Qt::darkGray);
        painter.drawText(rect().adjusted(4, 2, -4, -2), Qt::AlignRight | Qt::AlignTop, QStringLiteral("%1 cm").arg(top));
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
    if (widget->objectName() == QLatin1String("fleetChart")) {
        return new CFleetAccessible(widget, QAccessible::Chart);
    }
    return nullptr;
}

void InstallFleetAccessibility() {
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
    m_port->setTextFormat(Qt::PlainText);
    m_port->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_link = new QLabel(this);
    m_link->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The labels that change while a run goes keep one size, so a new text lays nothing out.
    m_link->setFixedSize(m_link->fontMetrics().horizontalAdvance(LinkText(LinkState::WaitingForDevice)) + 8,
                         m_link->fontMetrics().height());
    head->addWidget(m_port, 1);
    layout->addLayout(head);

    auto* line = new QHBoxLayout;
    m_firmware = new QLabel(this);
    m_firmware->setTextFormat(Qt::PlainText);
    m_firmware->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_firmware->setAccessibleName(QStringLiteral("Firmware"));
    line->addWidget(m_firmware, 1);
    line->addWidget(m_link);
    layout->addLayout(line);

    auto* middle = new QHBoxLayout;
    m_presence = new QLabel(this);
    m_presence->setAlignment(Qt::AlignCenter);
    m_presence->setFixedSize(m_presence->fontMetrics().horizontalAdvance(QStringLiteral("motionless")) + 24,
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
    m_distance->setFixedSize(QFontMetrics(large).horizontalAdvance(QStringLiteral("00000 cm")) + 8,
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
    m_connect = Button(QStringLiteral("Connect"), this, "fleetConnect");
    m_start = Button(QStringLiteral("Start"), this, "fleetStart");
    m_remove = Button(QStringLiteral("Remove"), this, "fleetRemove");
    buttons->addWidget(m_connect);
    buttons->addWidget(m_start);
    buttons->addStretch();
    buttons->addWidget(m_remove);
    layout->addLayout(buttons);

    connect(m_connect, &QPushButton::clicked, this, [this] {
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
    connect(m_remove, &QPushButton::clicked, this,
            [this] { emit RemoveRequested(QString::fromStdString(m_module.Path())); });
    Show(m_module.View(), m_module.Generation(), true);
}

void CFleetTile::Show(const FleetModuleView& view, std::uint64_t generation, bool drawChart) {
    m_drawn = generation;
    m_chartBehind = !drawChart;
    if (drawChart) {
        static_cast<CFleetChart*>(m_chart)->SetHistory(view.history);
    }
    // Most frames change nothing but the count of recorded frames (or one number): only what
    // differs from the view last shown is made into text and set, so an unchanged label is neither
    // laid out nor drawn again, and a frame of unchanged tiles costs a few comparisons.
    const bool first = !m_shown.has_value();
    const FleetModuleView& last = first ? view : *m_shown;
    const bool linkChanged = first || view.link != last.link;
    const bool running = view.link == LinkState::Running;
    const bool open = running || view.link == LinkState::Connected;
    const bool waiting = view.link == LinkState::WaitingForDevice || view.link == LinkState::Reconnecting;
    const bool shown = running && view.reporting;
    const bool lastShown = !first && last.link == LinkState::Running && last.reporting;
    const bool presenceChanged = first || shown != lastShown || (shown && view.state != last.state);
    const bool distanceChanged = first || shown != lastShown || (shown && view.distance != last.distance);
    const bool recordingChanged = first || view.recording != last.recording || view.problem != last.problem;

    if (first || view.label != last.label) {
        const QString port = FromUtf8(view.label);
        m_port->setText(port);
        m_port->setToolTip(port);
    }
    if (linkChanged) {
        m_link->setText(LinkText(view.link));
        m_connect->setText(view.link == LinkState::NotConnected ? QStringLiteral("Connect") : QStringLiteral("Disconnect"));
        m_start->setText(running ? QStringLiteral("Stop") : QStringLiteral("Start"));
        m_start->setEnabled(!waiting);
        m_remove->setEnabled(view.link == LinkState::NotConnected);
    }
    if (linkChanged || view.firmware != last.firmware || view.versionAnswered != last.versionAnswered) {
        m_firmware->setText(open || waiting ? FromUtf8(view.firmware) +
                                                  (view.versionAnswered ? QString() : QStringLiteral(" (no answer)"))
                                            : QString());
    }
    if (presenceChanged) {
        m_presenceText = shown ? FromUtf8(FleetStateName(view.state)) : QStringLiteral("-");
        m_presence->setText(m_presenceText);
        const QColor colour = shown ? PresenceStateColour(view.state) : QColor(0xe8, 0xe8, 0xe8);
        QPalette palette = m_presence->palette();
        palette.setColor(QPalette::Window, colour);
        palette.setColor(QPalette::WindowText, Qt::black);
        m_presence->setPalette(palette);
    }
    if (distanceChanged) {
        m_distanceText = shown ? QStringLiteral("%1 cm").arg(view.distance) : QStringLiteral("- cm");
        m_distance->setText(m_distanceText);
    }
    if (recordingChanged) {
        QString recording;
        if (!view.problem.empty()) {
            recording = FromUtf8(view.problem);
        } else if (!view.recording.empty()) {
            recording = QStringLiteral("Recording: %1").arg(FromUtf8(std::filesystem::path(view.recording).filename().string()));
        } else {
            recording = QStringLiteral("Not recording");
        }
        m_recording->setText(recording);
        m_recording->setToolTip(FromUtf8(view.recording.empty() ? view.problem : view.recording));
    }
    if (first || view.path != last.path) {
        const QString name = QStringLiteral("Module on %1").arg(FromUtf8(view.path));
        setAccessibleName(name);
        for (QPushButton* button : {m_connect, m_start, m_remove}) {
            button->setAccessibleDescription(name);
        }
    }
    if (linkChanged || presenceChanged || distanceChanged || recordingChanged) {
        m_description = LinkText(view.link) + QStringLiteral(": ") + m_presenceText + QStringLiteral(", ") +
                        m_distanceText +
                        (view.recording.empty() ? QStringLiteral(", not recording") : QStringLiteral(", recording"));
        setAccessibleDescription(m_description);
    }
    m_shown = view;
    m_shown->history.clear(); // the chart keeps its own
}

CFleetDlg::CFleetDlg(FleetSettings settings, std::string portsFile, QWidget* owner)
    : QWidget(owner, Qt::Window), m_periodMs(std::max(1, settings.reportPeriodMs)), m_portsFile(std::move(portsFile)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("fleetWindow"));
    setWindowTitle(QStringLiteral("Fleet"));
    setAccessibleName(QStringLiteral("Fleet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);

    auto* bar = new QHBoxLayout;
    QPushButton* connectAll = Button(QStringLiteral("&Connect all"), this, "fleetConnectAll");
    QPushButton* startAll = Button(QStringLiteral("&Start all"), this, "fleetStartAll");
    QPushButton* stopAll = Button(QStringLiteral("S&top all"), this, "fleetStopAll");
    QPushButton* disconnectAll = Button(QStringLiteral("&Disconnect all"), this, "fleetDisconnectAll");
    for (QPushButton* button : {connectAll, startAll, stopAll, disconnectAll}) {
        bar->addWidget(button);
    }
    bar->addStretch();
    auto* marks = new QHBoxLayout;
    auto* markLabel = new QLabel(QStringLiteral("Mark for all:"), this);
    marks->addWidget(markLabel);
    QPushButton* markEmpty = Button(QStringLiteral("Nobody there"), this, "fleetMarkEmpty");
    QPushButton* markPresent = Button(QStringLiteral("Someone there"), this, "fleetMarkPresent");
    QPushButton* markAt = Button(QStringLiteral("Someone at"), this, "fleetMarkDistance");
    m_markDistance = new QSpinBox(this);
    m_markDistance->setRange(0, kMaxMarkDistanceCm);
    m_markDistance->setValue(150);
    m_markDistance->setSuffix(QStringLiteral(" cm"));
    m_markDistance->setAccessibleName(QStringLiteral("Distance of the mark for all"));
    for (QWidget* widget : std::initializer_list<QWidget*>{markEmpty, markPresent, markAt, m_markDistance}) {
        marks->addWidget(widget);
    }
    QPushButton* review = Button(QStringLiteral("Look back…"), this, "fleetReview");
    review->setToolTip(QStringLiteral("The modules' newest recordings on one timeline"));
    marks->addWidget(review);
    connect(review, &QPushButton::clicked, this, [this] { ReviewRecordings(); });
    QPushButton* figures = Button(QStringLiteral("Figures"), this, "fleetFigures");
    figures->setCheckable(true);
    marks->addWidget(figures);
    marks->addStretch();
    m_portBox = new QComboBox(this);
    m_portBox->setEditable(true);
    m_portBox->setMinimumContentsLength(14);
    m_portBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_portBox->setAccessibleName(QStringLiteral("Port to add"));
    for (const std::string& path : EnumSerialPortPaths()) {
        m_portBox->addItem(FromUtf8(path));
    }
    QPushButton* add = Button(QStringLiteral("Add port"), this, "fleetAddPort");
    bar->addWidget(m_portBox);
    bar->addWidget(add);
    layout->addLayout(bar);
    layout->addLayout(marks);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_tileArea = new QWidget(m_scroll);
    m_tileArea->setAccessibleName(QStringLiteral("Modules"));
    m_grid = new QGridLayout(m_tileArea);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(6);
    m_scroll->setWidget(m_tileArea);
    m_scroll->viewport()->installEventFilter(this);
    layout->addWidget(m_scroll, 1);

    m_figures = new QTableWidget(this);
    m_figures->setObjectName(QStringLiteral("fleetFiguresTable"));
    m_figures->setAccessibleName(QStringLiteral("Tuning figures of every module"));
    m_figures->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_figures->hide();
    layout->addWidget(m_figures);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("fleetStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setAccessibleName(QStringLiteral("Fleet status"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_status);

    m_frame.setInterval(m_periodMs);
    connect(&m_frame, &QTimer::timeout, this, &CFleetDlg::DrawFrame);
    m_figuresTick.setInterval(2000);
    connect(&m_figuresTick, &QTimer::timeout, this, &CFleetDlg::RefreshFigures);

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
    QMetaObject::invokeMethod(this, &CFleetDlg::ScheduleFrame, Qt::QueuedConnection);
}

void CFleetDlg::ScheduleFrame() {
    // One tick per report period while changes come, however many modules report; the modules'
    // threads wake the window only for the first change after a quiet tick.
    if (!m_frame.isActive()) {
        m_frame.start();
    }
}

bool CFleetDlg::DrawChangedTiles() {
    // The charts move a pixel or so per report: they are drawn every few frames (about 5 times a
    // second), the numbers every frame.
    const bool charts = m_framesDrawn % std::uint64_t(std::max(1, kChartPeriodMs / m_periodMs)) == 0;
    ++m_framesDrawn;
    bool drawn = false;
    for (CFleetTile* tile : m_tiles) {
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
    for (CFleetTile* tile : m_tiles) {
        if (tile->Module().Generation() != tile->DrawnGeneration()) {
            m_frame.start();
            return;
        }
    }
}

CFleetTile* CFleetDlg::MakeTile(CFleetModule& module) {
    auto* tile = new CFleetTile(module, m_tileArea);
    connect(tile, &CFleetTile::RemoveRequested, this, [this](const QString& path) { RemovePort(path.toStdString()); });
    return tile;
}

bool CFleetDlg::AddPort(const std::string& path) {
    std::string error;
    CFleetModule* module = m_fleet->Add(path, error);
    if (module == nullptr) {
        SetStatus(QStringLiteral("Not added: %1").arg(FromUtf8(error)));
        return false;
    }
    m_tiles.push_back(MakeTile(*module));
    Reflow();
    SavePorts();
    return true;
}

bool CFleetDlg::AddKeptPorts() {
    const FleetPortsFile kept = ReadFleetPorts(m_portsFile);
    if (kept.status == FleetPortsFile::Status::Missing) {
        return true;
    }
    if (kept.status != FleetPortsFile::Status::Read) {
        SetStatus(QStringLiteral("The fleet's ports in %1 were not read (%2); they are kept as they are until a port is "
                                 "added or removed")
                      .arg(FromUtf8(m_portsFile), FromUtf8(kept.error)));
        return false;
    }
    for (const std::string& port : kept.ports) {
        std::string error;
        if (CFleetModule* module = m_fleet->Add(port, error)) {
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
    if (m_portsFile.empty()) {
        return;
    }
    std::string error;
    if (!SaveFleetPorts(m_portsFile, m_fleet->Ports(), error)) {
        SetStatus(QStringLiteral("The fleet's ports were not kept: %1").arg(FromUtf8(error)));
    }
}

void CFleetDlg::Reflow() {
    const int width = m_scroll->viewport()->width();
    const int columns =
        std::max(1, std::min(std::max(1, int(m_tiles.size())), (width + m_grid->spacing()) / (kTileMinWidth + m_grid->spacing())));
    if (columns == m_columns && m_grid->count() == int(m_tiles.size())) {
        return;
    }
    m_columns = columns;
    for (CFleetTile* tile : m_tiles) {
        m_grid->removeWidget(tile);
    }
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        m_grid->setRowStretch(row, 0);
    }
    for (int column = 0; column < m_grid->columnCount(); ++column) {
        m_grid->setColumnStretch(column, 0);
    }
    for (std::size_t i = 0; i < m_tiles.size(); ++i) {
        m_grid->addWidget(m_tiles[i], int(i) / columns, int(i) % columns);
    }
    for (int column = 0; column < columns; ++column) {
        m_grid->setColumnStretch(column, 1);
    }
    // Room left below the last row stays below it.
    m_grid->setRowStretch((int(m_tiles.size()) + columns - 1) / columns, 1);
    // Reading order follows the tiles.
    for (std::size_t i = 1; i < m_tiles.size(); ++i) {
        setTabOrder(m_tiles[i - 1]->RemoveButton(), m_tiles[i]->ConnectButton());
    }
}

void CFleetDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Reflow();
}

bool CFleetDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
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
        if (outcome.written) {
            ++written;
        } else {
            problems << FromUtf8(outcome.error);
        }
    }
    QString text = QStringLiteral("Marked \"%1%2\" for %3 of %4 modules")
                       .arg(QString::fromLatin1(TruthName(truth)),
                            truth == Truth::Present && distanceCm ? QStringLiteral(" at %1 cm").arg(*distanceCm) : QString())
                       .arg(written)
                       .arg(outcomes.size());
    if (!problems.isEmpty()) {
        text += QStringLiteral("; ") + problems.join(QStringLiteral("; "));
    }
    SetStatus(text);
    if (m_figures->isVisible()) {
        RefreshFigures();
    }
}

CMultiReviewDlg* CFleetDlg::ReviewRecordings() {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < m_fleet->Count(); ++i) {
        const std::string path = m_fleet->At(i).Session().Link().RecordingPath();
        if (!path.empty()) {
            paths.push_back(path);
        }
    }
    std::string error;
    CMultiReviewDlg* review = paths.size() < 2 ? nullptr : CMultiReviewDlg::Open(paths, m_periodMs, this, error);
    if (review == nullptr) {
        SetStatus(paths.size() < 2 ? QStringLiteral("Looking back takes the recordings of two modules or more")
                                   : QStringLiteral("Not looked back at: %1").arg(FromUtf8(error)));
        return nullptr;
    }
    review->show();
    return review;
}

void CFleetDlg::RefreshFigures() {
    const std::vector<FleetFigures> all = m_fleet->FiguresOfAll();
    QStringList rows;
    for (const FleetFigures& figures : all) {
        for (const auto& [label, value] : figures.rows) {
            if (!rows.contains(FromUtf8(label))) {
                rows << FromUtf8(label);
            }
        }
    }
    rows.prepend(QStringLiteral("recording"));
    m_figures->clear();
    m_figures->setColumnCount(int(all.size()));
    m_figures->setRowCount(int(rows.size()));
    m_figures->setVerticalHeaderLabels(rows);
    QStringList columns;
    for (std::size_t column = 0; column < all.size(); ++column) {
        const FleetFigures& figures = all[column];
        columns << FromUtf8(figures.path);
        const QString recording = figures.recording.empty()
                                      ? FromUtf8(figures.note)
                                      : FromUtf8(std::filesystem::path(figures.recording).filename().string()) +
                                            (figures.note.empty() ? QString() : QStringLiteral(" (") + FromUtf8(figures.note) + QStringLiteral(")"));
        m_figures->setItem(0, int(column), new QTableWidgetItem(recording));
        for (const auto& [label, value] : figures.rows) {
            m_figures->setItem(int(rows.indexOf(FromUtf8(label))), int(column), new QTableWidgetItem(FromUtf8(value)));
        }
    }
    m_figures->setHorizontalHeaderLabels(columns);
    m_figures->resizeColumnsToContents();
}

FleetSettings FleetSettingsOf(int baudRate, int reportPeriodMs) {
    FleetSettings settings;
    const std::string folder = SessionLogFolder();
    settings.folder = folder.empty() ? std::string() : (std::filesystem::path(folder) / "Fleet").string();
    settings.baudRate = baudRate;
    settings.reportPeriodMs = reportPeriodMs;
    settings.toolVersion = ZELK_TOOL_VERSION;
    return settings;
}
