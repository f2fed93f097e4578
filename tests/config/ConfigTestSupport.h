/*
 * Gives each configuration test a temporary folder of its own, with helpers to place a file there,
 * run start-up on it and read back the bytes. SetUp redirects the program path before the test
 * body runs, and TearDown ends the redirection before it deletes the folder. StartUp fills the
 * shared document, baudRate and param, which a test can change and pass to SaveConfig.
 */
#pragma once
// A private program folder for configuration tests: GetProgramPathA answers it, so appConfig.xml
// is read from and written to it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

#include "common/System.h"
#include "common/Files.h"
#include "config/AppConfig.h"

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ReadWholeFile returns an empty string for a file it cannot open, so a missing golden file is
// reported here by its path.
inline std::string Golden(const std::string& name) {
    const std::string path = std::string(ZELK_CONFIG_GOLDEN_DIR) + "/" + name;
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    return ReadWholeFile(path);
}

class ConfigFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = MakeUniqueTempFolder("zelk-config-");
        ASSERT_FALSE(m_folder.empty());
        SetProgramPathOverrideA(m_folder.c_str());
        ASSERT_EQ(GetAppConfigPath(), ConfigPath());
    }
    void TearDown() override {
        SetProgramPathOverrideA(nullptr);
        // Restores the owner's rights so that remove_all can empty the folder even if a test took
        // them away.
        std::filesystem::permissions(m_folder, std::filesystem::perms::owner_all);
        std::filesystem::remove_all(m_folder);
    }

    const std::string& Folder() const { return m_folder; }
    std::string ConfigPath() const { return m_folder + "/appConfig.xml"; }
    void WriteConfig(const std::string& bytes) const {
        std::ofstream(ConfigPath(), std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string ReadConfig() const { return ReadWholeFile(ConfigPath()); }

    // Start-up as the program runs it: the document, then the defaults with the file over them.
    void StartUp() {
        LoadAppConfigDocument(document);
        SetDefaultRadarParam(param);
        LoadConfig(document, baudRate, param);
    }

    XMLParser document;
    std::int32_t baudRate = kDefaultBaudRate;
    RadarParam param;

private:
    std::string m_folder;
};
