#pragma once
// What assistive technology sees of the chart: a chart role, its name and, where its owner gave
// it a context menu, the action that shows the menu.

// Registers the accessibility factory for CWaveWnd (once per process).
void InstallWaveWndAccessibility();
