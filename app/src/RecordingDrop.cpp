/*
 * Lets a window take recordings dropped on it. An event filter on the window accepts a drag only
 * if it carries at least one local .dat file, and on the drop calls the given function once for
 * each such file, in the order of the drop.
 */
#include "app/RecordingDrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QObject>
#include <QUrl>
#include <QWidget>

namespace {

QStringList RecordingsIn(const QMimeData* data) {
    QStringList paths;
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        // The ending is compared without regard to case, so RUN.DAT counts too; other files in a
        // mixed drop are passed over.
        if (url.isLocalFile() && url.toLocalFile().endsWith(QStringLiteral(".dat"), Qt::CaseInsensitive)) {
            paths << url.toLocalFile();
        }
    }
    return paths;
}

class CRecordingDropFilter final : public QObject {
public:
    CRecordingDropFilter(QWidget* window, std::function<void(const QString&)> open)
        : QObject(window), m_open(std::move(open)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDropEvent*>(event);
            if (!RecordingsIn(drag->mimeData()).isEmpty()) {
                drag->acceptProposedAction();
                return true;
            }
            // Not handled here: the window's own handling of the event goes on.
            return false;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList paths = RecordingsIn(drop->mimeData());
            if (paths.isEmpty()) {
                return false;
            }
            drop->acceptProposedAction();
            for (const QString& path : paths) {
                m_open(path);
            }
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    std::function<void(const QString&)> m_open;
};

} // namespace

void InstallRecordingDrop(QWidget* window, std::function<void(const QString& path)> open) {
    window->setAcceptDrops(true);
    // The window is the filter's parent and deletes it, so the function must stay callable as long
    // as the window lives.
    window->installEventFilter(new CRecordingDropFilter(window, std::move(open)));
}
