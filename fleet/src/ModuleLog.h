#pragma once
// A fleet module's session log. Its report lines are held in memory and written out together with
// the recording's held bytes (the run writes this log out whenever it writes out its own, see
// AcquisitionRunSettings::heldAlongside), one write for a few reports instead of one per report;
// the other lines (a loss, a return, a mark) are written out at once, after the lines held before
// them, so the file keeps the order they came in.
//
// Threads: any thread may hold, write or write out; one lock guards the file and the held text.
// The module's line thread holds its report lines and its run writes them out; a mark comes from
// the fleet's owner; WriteOutHeldFiles (a review about to read the log) from anywhere. The first
// write that fails closes the log: what was written before stays, nothing follows it, and failed
// is told once (on the thread that wrote, outside the lock).
#include <cstddef>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "common/HeldFiles.h"

class CModuleLog final : public IHeldFileWriter {
public:
    explicit CModuleLog(std::function<void(const std::string&)> failed) : m_failed(std::move(failed)) {}
    // Writes out what is held and closes the file.
    ~CModuleLog() override;
    CModuleLog(const CModuleLog&) = delete;
    CModuleLog& operator=(const CModuleLog&) = delete;

    // Creates a new session log in folder once (later calls keep the open one); false with
    // problem set when it cannot be made.
    bool Open(const std::string& folder, std::string& problem);
    std::string Path() const;
    // Holds text (whole lines) until the next write-out; nothing without an open log.
    void Hold(const char* text, std::size_t length);
    // Holds text and writes out everything held now, text last.
    void Write(const std::string& text);
    void WriteOutHeld() override;

private:
    // Under m_lock: the held text written; the words of a failure ("" when it went through).
    std::string WriteOutLocked();

    const std::function<void(const std::string&)> m_failed;
    mutable std::mutex m_lock;
    std::FILE* m_file = nullptr;
    std::string m_path;
    std::string m_held; // keeps its capacity from one write-out to the next
    bool m_registered = false;
};
