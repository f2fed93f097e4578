#pragma once
// Files this process writes in batches. A writer that keeps bytes in memory for a short while (a
// run's recording; the session log's lines are held by DbgOutput) registers here, so that whoever
// is about to read this process's files (the review window opening the recording being written)
// has every byte written out first. All functions are thread-safe.

class IHeldFileWriter {
public:
    virtual ~IHeldFileWriter() = default;
    // Writes out what is held now. Called from any thread, one call at a time per writer.
    virtual void WriteOutHeld() = 0;
};

// Registering twice keeps one. Once UnregisterHeldFileWriter has returned, the writer is neither
// being written out nor written out again. A writer must not unregister from inside WriteOutHeld.
void RegisterHeldFileWriter(IHeldFileWriter* writer);
void UnregisterHeldFileWriter(IHeldFileWriter* writer);
// Writes out every registered writer's held bytes, then the log lines DbgOutput holds.
void WriteOutHeldFiles();
