#pragma once
// A one-line label whose text may be longer than its place: the whole text where the label is
// wide enough, else as much as fits with "…" at the end; its tip holds the whole text. The label
// fits the text again whenever it is resized (the window's proportional layout) or its font
// changes. A screen reader always gets the whole text. UI thread only.
#include <QString>

class QLabel;

// Shows text (plain text, never markup) on label, fitted to its width from now on. tip: the tip's
// plain text when it should say more than the whole text (a file's full path); "" for the text.
void SetFittedText(QLabel* label, const QString& text, const QString& tip = QString());
// The whole text last given to SetFittedText ("" before).
QString FittedTextOf(const QLabel* label);
