/*
 * Gives a chart widget its context menu and carries out the entries: a picture of the chart or of
 * the whole window as a PNG file, the history as CSV text on the clipboard, and a signal that asks
 * for a recording to be opened. The constructor makes the object the chart's event filter, so a
 * right click and the menu keys both end in Popup. History and period come from two callables
 * asked at the moment of copying, so the text holds that moment's data.
 */
#include "app/ChartContextMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>

#include "WindowTexts.h"
#include "chart/WaveWnd.h"
#include "controls/MessageBox.h"

using window_text::FormatText;
using window_text::LoadCaption;

namespace {

// An entry with the text of textId; tests and assistive technology find it by name.
template <typename Handler> void AddAction(QMenu* menu, const char* name, int textId, Handler handler) {
    QAction* action = menu->addAction(LoadCaption(textId));
    action->setObjectName(QString::fromLatin1(name));
    QObject::connect(action, &QAction::triggered, menu, handler);
}

} // namespace

CChartContextMenu::CChartContextMenu(CWaveWnd* chart, QWidget* window, HistorySource history,
                                     PeriodSource period)
    : QObject(chart), m_chart(chart), m_window(window), m_history(std::move(history)),
      m_period(std::move(period)), m_menu(new QMenu(chart)) {
    m_menu->setAccessibleName(chart->accessibleName());
    QMenu* save = m_menu->addMenu(LoadCaption(IDS_MENU_SAVE_PICTURE));
    save->menuAction()->setObjectName(QStringLiteral("savePicture"));
    AddAction(save, "saveChartPicture", IDS_MENU_SAVE_CHART, [this] { AskAndSave(false); });
    AddAction(save, "saveWindowPicture", IDS_MENU_SAVE_WINDOW, [this] { AskAndSave(true); });
    AddAction(m_menu, "copyData", IDS_MENU_COPY_DATA, [this] { CopyData(); });
    AddAction(m_menu, "openRecording", IDS_MENU_OPEN_RECORDING, [this] { emit OpenRecordingRequested(); });

    chart->setContextMenuPolicy(Qt::CustomContextMenu);
    // Reachable by Tab without taking the focus on a click: the left button keeps its role.
    chart->setFocusPolicy(Qt::TabFocus);
    connect(chart, &QWidget::customContextMenuRequested, this, &CChartContextMenu::Popup);
    chart->installEventFilter(this);
}

void CChartContextMenu::AddEntry(QAction* action) {
    m_menu->addAction(action);
}

bool CChartContextMenu::SaveChartPicture(const QString& path) const {
    // The format is given by name, so the file is a PNG whatever suffix the path carries, or none.
    return m_chart->grab().save(path, "PNG");
}

bool CChartContextMenu::SaveWindowPicture(const QString& path) const {
    return m_window->grab().save(path, "PNG");
}

void CChartContextMenu::CopyData() const {
    QApplication::clipboard()->setText(HistoryCsv(m_history(), m_period()));
}

QString CChartContextMenu::HistoryCsv(const std::vector<std::int32_t>& history, int periodMs) {
    if (periodMs < 1) {
        periodMs = 50; // as the history's length takes it
    }
    QString text = QStringLiteral("time,distance\n");
    const std::int64_t newest = std::int64_t(history.size()) - 1;
    for (std::size_t i = 0; i < history.size(); ++i) {
        // Times count back from the newest sample, which is at 0: with 3 samples 50 ms apart, i =
        // 0 gives (0 - 2) * 50 = -100 ms, written as -0.100. The signed type is needed for that.
        // An empty history skips the loop and leaves the header line alone.
        const std::int64_t ms = (std::int64_t(i) - newest) * periodMs;
        // QString::number writes the C locale's form whatever the desktop's locale.
        text += QString::number(double(ms) / 1000.0, 'f', 3) + u',' + QString::number(history[i]) + u'\n';
    }
    return text;
}

bool CChartContextMenu::eventFilter(QObject* watched, QEvent* event) {
    // The menu key reaches a widget as a context-menu event by itself; Shift+F10 does not on
    // every platform, so both are turned into one here.
    if (watched == m_chart && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Menu ||
            (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier)) {
            // A key has no click position, so the menu opens at the chart's middle. Returning true
            // ends the key press here, before the chart sees it.
            Popup(m_chart->rect().center());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void CChartContextMenu::Popup(const QPoint& chartPosition) {
    // Both callers give a position in the chart's own coordinates, while popup takes one on the
    // screen. It returns at once; the entries' handlers run later.
    m_menu->popup(m_chart->mapToGlobal(chartPosition));
}

void CChartContextMenu::AskAndSave(bool wholeWindow) {
    const QString path = QFileDialog::getSaveFileName(
        m_window, LoadCaption(IDS_MENU_SAVE_PICTURE),
        QDir::home().filePath(wholeWindow ? "window.png" : "chart.png"), LoadCaption(IDS_FILTER_PNG));
    // A cancelled dialog gives an empty path, which is no failure and gets no message.
    if (path.isEmpty()) {
        return;
    }
    const bool saved = wholeWindow ? SaveWindowPicture(path) : SaveChartPicture(path);
    if (!saved) {
        const std::wstring text = FormatText(IDS_WRITE_FILE_FAILED, {path.toStdWString()});
        ShowMessageBox(m_window, text.c_str(), LoadStringW(IDS_CAPTION_ERROR), MessageBoxKind::Error);
    }
}
