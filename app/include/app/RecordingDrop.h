#pragma once
// Recordings dropped on a window: the window takes drags that carry local ".dat" files and hands
// each dropped one to open. UI thread only.
#include <QString>
#include <functional>

class QWidget;

// Makes window accept such drops for its whole life.
void InstallRecordingDrop(QWidget* window, std::function<void(const QString& path)> open);
