#include "CommaLocale.h"

#include "common/System.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {

constexpr const char* kGeneratedName = "de_DE.UTF-8";

bool DecimalSeparatorIsComma() {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 0.5);
    return std::string(text) == "0,5";
}

bool TrySet(const char* name) {
    return std::setlocale(LC_ALL, name) != nullptr && DecimalSeparatorIsComma();
}

// A folder holding a generated de_DE.UTF-8, made once per build tree and reused by every test
// program (localedef takes seconds). Parallel test programs each build their own copy and the first
// rename wins.
std::string GeneratedLocaleFolder() {
    const std::string cache = ZELK_TEST_LOCALE_CACHE;
    const std::string probe = cache + "/" + kGeneratedName + "/LC_NUMERIC";
    std::error_code ignored;
    if (std::filesystem::exists(probe, ignored)) {
        return cache;
    }
    std::filesystem::create_directories(std::filesystem::path(cache).parent_path(), ignored);
    const std::string temp = cache + ".tmp." + std::to_string(getpid());
    std::filesystem::remove_all(temp, ignored);
    std::filesystem::create_directories(temp, ignored);
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + temp + "/" + kGeneratedName + "' >/dev/null 2>&1";
    // localedef exits non-zero on mere warnings; the locale files tell whether it worked.
    [[maybe_unused]] const int status = std::system(command.c_str());
    if (std::rename(temp.c_str(), cache.c_str()) != 0) {
        std::filesystem::remove_all(temp, ignored);
    }
    return std::filesystem::exists(probe, ignored) ? cache : std::string();
}

} // namespace

CommaLocaleScope::CommaLocaleScope() {
    // Linux names first, then the Windows C runtime's.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8", "de-DE",
                             "German_Germany.1252"}) {
        if (TrySet(name)) {
            m_active = true;
            return;
        }
    }
    const std::string folder = GeneratedLocaleFolder();
    if (folder.empty()) {
        m_error = "localedef could not generate de_DE.UTF-8 (is the locales package installed?)";
        return;
    }
    SetEnvironmentVariableUtf8("LOCPATH", folder.c_str());
    m_active = TrySet(kGeneratedName);
    SetEnvironmentVariableUtf8("LOCPATH", nullptr);
    if (!m_active) {
        std::setlocale(LC_ALL, "C");
        m_error = "the generated de_DE.UTF-8 does not load";
    }
}

CommaLocaleScope::~CommaLocaleScope() {
    std::setlocale(LC_ALL, "C");
}
