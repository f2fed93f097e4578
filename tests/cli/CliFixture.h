#pragma once
// zelk-radar run in-process against a simulated module on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "CliRun.h"
#include "simulator/RadarSimulator.h"

namespace zelk::test {

// A folder of its own for each test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        // The process id separates test programs running at the same time, the counter the folders
        // within one.
        m_path = std::filesystem::temp_directory_path() /
                 ("zelk-cli-test-" + std::to_string(::getpid()) + "-" + std::to_string(s_next++));
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder() {
        std::error_code ignored;
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string File(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& Path() const { return m_path; }

private:
    static inline int s_next = 0;
    std::filesystem::path m_path;
};

class CliOnSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sim.Start(&error)) << error;
        port = sim.PublishedPath();
    }
    void TearDown() override { sim.Stop(); }

    zelk::sim::RadarSimulator sim;
    std::string port;
};

} // namespace zelk::test
