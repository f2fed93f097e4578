#pragma once
// The fleet window: several modules side by side, a window of its own beside the main window
// (opened from the chart's menu, or alone with "--fleet"). It only wires a CFleet (fleet/) to its
// controls: one tile per module with its port, the link's state, the firmware, the presence, the
// distance as a large number, the last 15 s of distances and whether it records; Connect and
// Start/Stop per tile and for all; marks for every module at once; the tuning figures of every
// module side by side. Tiles reflow as the window is resized. The fleet's ports and their order
// are kept in their own file (fleetPorts.txt beside appConfig.xml).
//
// Drawing: the modules' line threads only wake the window (once for any number of changes, see
// CFleet); the window then draws every tile that changed in one frame, one frame per report
// period while changes come, and sleeps once a frame finds none. UI thread only, but for the wake.
#include <QFrame>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fleet/Fleet.h"

class CFleetTile;
class CMultiReviewDlg;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTableWidget;

class CFleetDlg : public QWidget {
    Q_OBJECT

public:
    // portsFile: where the ports are kept ("" keeps them nowhere). owner may be null; a window of
    // its own either way, deleted when closed.
    CFleetDlg(FleetSettings settings, std::string portsFile, QWidget* owner = nullptr);
    ~CFleetDlg() override;

    CFleet& Fleet() { return *m_fleet; }
    // Adds a tile for path, its module at its own line rate baudRate (0: the fleet's), and keeps
    // the ports; false (the reason in the status line) when it cannot be added.
    bool AddPort(const std::string& path, int baudRate = 0);
    // Adds the ports kept in the ports file; false with the reason in the status line when it
    // could not be read.
    bool AddKeptPorts();
    bool RemovePort(const std::string& path);

    int TileCount() const { return int(m_tiles.size()); }
    CFleetTile* Tile(int index) const { return m_tiles[std::size_t(index)]; }
    int Columns() const { return m_columns; }
    // Frames drawn so far (each draws every tile that changed).
    std::uint64_t FramesDrawn() const { return m_framesDrawn; }
    QString StatusText() const;
    // Marks the truth for every module at its own next report; the outcome in the status line.
    void MarkAll(Truth truth, std::optional<int> distanceCm);
    // Reads every module's recording and marks again and shows the figures side by side.
    void RefreshFigures();
    QTableWidget* FiguresTable() const { return m_figures; }
    // Opens the review of every module's newest recording on one timeline (two or more); null,
    // with the reason in the status line, when there are fewer or one cannot be read.
    CMultiReviewDlg* ReviewRecordings();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Any thread: the fleet changed.
    void Wake();
    void ScheduleFrame();
    // One tick: draws every tile whose module changed; false when none did (and no chart waits).
    bool DrawChangedTiles();
    void DrawFrame();
    void Reflow();
    void SavePorts();
    void SetStatus(const QString& text);
    CFleetTile* MakeTile(CFleetModule& module);

    // Ticks once per report period while the modules change; stopped by a quiet tick.
    QTimer m_frame;
    std::uint64_t m_framesDrawn = 0;
    int m_periodMs = 50;
    int m_columns = 0;
    std::string m_portsFile;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_tileArea = nullptr;
    QGridLayout* m_grid = nullptr;
    QComboBox* m_portBox = nullptr;
    QSpinBox* m_markDistance = nullptr;
    QLabel* m_status = nullptr;
    QTableWidget* m_figures = nullptr;
    QTimer m_figuresTick;
    std::vector<CFleetTile*> m_tiles;
    // Last: its modules' threads wake the window until it is gone.
    std::unique_ptr<CFleet> m_fleet;
};

// One module's tile: the port and its line rate, the link's state, the firmware, the presence, the
// distance, the last 15 s of distances, the recording and the module's buttons. Its accessible
// name is the port, its description the state and distance.
class CFleetTile : public QFrame {
    Q_OBJECT

public:
    CFleetTile(CFleetModule& module, QWidget* parent);
    CFleetModule& Module() const { return m_module; }
    // Draws view (its chart too when drawChart); remembers the module's change count it belongs to.
    void Show(const FleetModuleView& view, std::uint64_t generation, bool drawChart);
    // The chart was left out of the last Show.
    bool ChartBehind() const { return m_chartBehind; }
    std::uint64_t DrawnGeneration() const { return m_drawn; }
    // The state and distance as a reader hears them: "connected, running: moving, 120 cm".
    QString Description() const { return m_description; }
    QPushButton* ConnectButton() const { return m_connect; }
    QPushButton* StartButton() const { return m_start; }
    QPushButton* RemoveButton() const { return m_remove; }
    QLabel* DistanceLabel() const { return m_distance; }
    QWidget* Chart() const { return m_chart; }

signals:
    void RemoveRequested(const QString& path);

private:
    CFleetModule& m_module;
    std::uint64_t m_drawn = ~std::uint64_t(0);
    bool m_chartBehind = false;
    // The view last shown (without its history) and the texts made of it.
    std::optional<FleetModuleView> m_shown;
    QString m_presenceText;
    QString m_distanceText;
    QString m_description;
    QLabel* m_port;
    QLabel* m_rate;
    QLabel* m_link;
    QLabel* m_firmware;
    QLabel* m_presence;
    QLabel* m_distance;
    QLabel* m_recording;
    QWidget* m_chart;
    QPushButton* m_connect;
    QPushButton* m_start;
    QPushButton* m_remove;
};

// The fleet as the program runs it: its modules' folders in "Fleet" of the session log's folder
// (SessionLogFolder), at baudRate, the facts naming this program's version and reportPeriodMs.
FleetSettings FleetSettingsOf(int baudRate, int reportPeriodMs);
