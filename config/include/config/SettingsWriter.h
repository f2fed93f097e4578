#pragma once
// Writes the settings file off the UI thread. A save flushes the file and its folder to disk,
// which on a busy or slow disk holds the caller for tens of milliseconds; a press that saves
// the settings hands the document's text over instead and goes on.
//
// Threads: the writer's own thread "SettingsSave" makes every write it is handed; any thread
// may Post or WaitIdle (the window's UI thread does). One mutex guards the waiting text and the
// idle state, never held while the file is written; `done` runs on the writer's thread.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "common/Threads.h"

class CSettingsWriter : private IThreadFuncInterface {
public:
    // What a write came to: saved, or the refusal of what is at the path ("" for another
    // failure) and errno.
    struct Outcome {
        bool saved = false;
        std::string refusal;
        int error = 0;
    };
    using Done = std::function<void(const Outcome&)>;

    CSettingsWriter();
    // Writes what is still waiting, then ends the thread.
    ~CSettingsWriter();
    CSettingsWriter(const CSettingsWriter&) = delete;
    CSettingsWriter& operator=(const CSettingsWriter&) = delete;

    // Replaces the file at path by text as ReplaceFileAtomically does, then calls done (may be
    // empty). A text still waiting for the thread is replaced by this newer one (its done is
    // not called): the file always ends with the last text posted.
    void Post(std::string path, std::string text, Done done);
    // Returns once nothing waits and nothing is being written.
    void WaitIdle();

private:
    struct Job {
        std::string path, text;
        Done done;
    };
    int ThreadFunc() override;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Job> m_waiting;
    bool m_writing = false;
    bool m_ending = false;
    CBaseThread m_thread;
};
