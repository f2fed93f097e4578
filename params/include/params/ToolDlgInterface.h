#pragma once
// What the parameter dialog may ask of the main window that owns the parameter record.

// Implemented by the main window; the dialog holds a pointer that may be null.
class IToolDlgInterface {
public:
    virtual ~IToolDlgInterface() = default;
    // Puts the module defaults into the main window's record (its report period is kept).
    virtual void SetDefaultParameter() = 0;
    // Ends a running acquisition so the serial line is free for commands.
    virtual void StopDetection() = 0;
};
