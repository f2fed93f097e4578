#pragma once
// What assistive technology sees of the chart: a chart role, its name, the hint over the plot as
// its description and, where its owner gave it a context menu, the action that shows the menu.
class CWaveWnd;

// Registers the accessibility factory for CWaveWnd (once per process).
void InstallWaveWndAccessibility();

// Tells assistive technology that chart's description (its hint) changed.
void NotifyWaveWndDescriptionChanged(CWaveWnd* chart);
