#pragma once
// What the parameter dialog may ask of the main window that owns the parameter record.
#include <functional>

// Implemented by the main window; the dialog holds a pointer that may be null.
class IToolDlgInterface {
public:
    virtual ~IToolDlgInterface() = default;
    // Puts the module defaults into the main window's record (its report period is kept).
    virtual void SetDefaultParameter() = 0;
    // Ends a running acquisition so the serial line is free for commands.
    virtual void StopDetection() = 0;
    // StopDetection in two halves, for a sequence that runs on a thread of its own: EndDetectionRun
    // ends the run and stops the module's reports on that thread (it touches no window, and may
    // wait for the module), then ShowDetectionStopped shows the stop on the UI thread. Together
    // they are StopDetection; by default all of it happens in ShowDetectionStopped.
    virtual void EndDetectionRun() {}
    virtual void ShowDetectionStopped() { StopDetection(); }
    // The record now holds what the module answered to a read (written false), or what was
    // written to it and accepted (written true, the defaults of a restore included).
    virtual void OnParamRecordExchanged(bool /*written*/) {}
};
