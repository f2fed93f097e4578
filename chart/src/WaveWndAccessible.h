#pragma once
// What assistive technology sees of the chart: a chart role and its name.

// Registers the accessibility factory for CWaveWnd (once per process).
void InstallWaveWndAccessibility();
