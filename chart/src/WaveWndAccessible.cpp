#include "WaveWndAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <mutex>

#include "chart/WaveWnd.h"

namespace {

// The chart draws everything itself, so the generic widget interface would report a plain
// client area; this one reports a chart with the chart's name, and its menu where it has one.
class CWaveWndAccessible : public QAccessibleWidget {
public:
    explicit CWaveWndAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Chart) {}

    QString text(QAccessible::Text t) const override {
        QString value = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && value.isEmpty()) {
            value = QStringLiteral("Chart");
        }
        if (t == QAccessible::Description) {
            // The hint says why the curve shows nothing; a reader hears it with the chart.
            const QString& hint = static_cast<const CWaveWnd*>(widget())->GetHintText();
            if (!hint.isEmpty()) {
                value = value.isEmpty() ? hint : value + QLatin1Char('\n') + hint;
            }
        }
        return value;
    }

    // A chart whose owner gave it a menu offers to show it, as the menu key does.
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (HasOwnMenu()) {
            names << showMenuAction();
        }
        return names;
    }

    void doAction(const QString& name) override {
        if (name == showMenuAction() && HasOwnMenu()) {
            QWidget* chart = widget();
            const QPoint centre = chart->rect().center();
            QContextMenuEvent event(QContextMenuEvent::Keyboard, centre, chart->mapToGlobal(centre));
            QCoreApplication::sendEvent(chart, &event);
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    bool HasOwnMenu() const { return widget()->contextMenuPolicy() == Qt::CustomContextMenu; }
};

QAccessibleInterface* WaveWndFactory(const QString& /*className*/, QObject* object) {
    if (auto* chart = qobject_cast<CWaveWnd*>(object)) {
        // Qt's accessibility cache takes ownership of the interface.
        return new CWaveWndAccessible(chart);
    }
    return nullptr;
}

} // namespace

void InstallWaveWndAccessibility() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(WaveWndFactory); });
}

void NotifyWaveWndDescriptionChanged(CWaveWnd* chart) {
    QAccessibleEvent event(chart, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}
