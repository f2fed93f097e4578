// The settings writer: the file ends with the last text handed over however fast the saves
// come, a save handed over while one is being written never waits for it, and a refusal of
// what is at the path comes back as the direct save gives it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "config/SettingsWriter.h"

namespace fs = std::filesystem;

namespace {

struct ScratchFolder {
    fs::path path = fs::temp_directory_path() / ("zelk-settings-writer-" + std::to_string(::getpid()));
    ScratchFolder() {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~ScratchFolder() { fs::remove_all(path); }
};

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SettingsWriter, TheFileEndsWithTheLastTextHandedOver) {
    ScratchFolder folder;
    const std::string path = (folder.path / "appConfig.xml").string();
    std::atomic<int> written{0};
    {
        CSettingsWriter writer;
        for (int i = 0; i < 200; ++i) {
            writer.Post(path, "text " + std::to_string(i) + "\n", [&](const CSettingsWriter::Outcome& outcome) {
                EXPECT_TRUE(outcome.saved) << outcome.refusal;
                ++written;
            });
        }
        writer.WaitIdle();
        EXPECT_EQ(ReadText(path), "text 199\n");
        EXPECT_GE(written.load(), 1);
        EXPECT_LE(written.load(), 200);
        // The writer's end writes what still waits.
        writer.Post(path, "at the end\n", {});
    }
    EXPECT_EQ(ReadText(path), "at the end\n");
}

TEST(SettingsWriter, ASaveHandedOverDuringAWriteReturnsAtOnceAndTheNewestReplacesTheOneWaiting) {
    ScratchFolder folder;
    const std::string path = (folder.path / "appConfig.xml").string();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> firstDone;
    std::atomic<int> secondCalls{0};
    std::atomic<int> thirdCalls{0};
    CSettingsWriter writer;
    // The first write's outcome holds the writer's thread until the test lets it go.
    writer.Post(path, "first\n", [&](const CSettingsWriter::Outcome&) {
        firstDone.set_value();
        released.wait();
    });
    ASSERT_EQ(firstDone.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the first write to be made";
    EXPECT_EQ(ReadText(path), "first\n");
    // Both return while the writer is held: nothing here waits for a write.
    writer.Post(path, "second\n", [&](const CSettingsWriter::Outcome&) { ++secondCalls; });
    writer.Post(path, "third\n", [&](const CSettingsWriter::Outcome&) { ++thirdCalls; });
    release.set_value();
    writer.WaitIdle();
    EXPECT_EQ(ReadText(path), "third\n");
    EXPECT_EQ(secondCalls.load(), 0) << "the text replaced before it was written";
    EXPECT_EQ(thirdCalls.load(), 1);
}

TEST(SettingsWriter, WhatIsAtThePathIsRefusedAsTheDirectSaveRefusesIt) {
    ScratchFolder folder;
    const fs::path fifo = folder.path / "appConfig.xml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    CSettingsWriter::Outcome seen;
    seen.saved = true;
    CSettingsWriter writer;
    writer.Post(fifo.string(), "text\n", [&](const CSettingsWriter::Outcome& outcome) { seen = outcome; });
    writer.WaitIdle(); // a FIFO with no reader: a write that waited for one would never end
    EXPECT_FALSE(seen.saved);
    EXPECT_NE(seen.refusal.find(fifo.string()), std::string::npos) << seen.refusal;
    EXPECT_TRUE(fs::is_fifo(fifo)) << "the FIFO is left as it was";
}

} // namespace
