#pragma once
// Font faces named by the tool's dialogs and labels, mapped onto what this desktop has installed.
#include <QFont>
#include <QString>

// The installed family to use for a face name. "宋体" (SimSun) and its relatives fall back to an
// installed Chinese face when the family itself is missing; "MS Shell Dlg" becomes the desktop's
// general sans-serif face; other names fall back to the general face when not installed.
QString ResolveFontFamily(const QString& face);

// A font of the resolved family at pointSize points, bold or regular.
QFont MakeUiFont(const QString& face, qreal pointSize, bool bold = false);
