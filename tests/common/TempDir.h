/*
 * Ties a uniquely named folder to the lifetime of an object: the constructor creates it or throws,
 * and the destructor deletes the tree, so paths taken from the object are usable only while it
 * lives.
 */
#pragma once
// A scratch folder under the system's temporary folder, removed with everything in it.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "common/System.h"

class TempDir {
public:
    TempDir() {
        const std::string folder = MakeUniqueTempFolder("zelk-test-");
        if (folder.empty()) {
            throw std::runtime_error("cannot make a scratch folder");
        }
        m_path = std::filesystem::u8path(folder);
    }
    ~TempDir() {
        // With an error code a failed removal is ignored instead of throwing out of the
        // destructor.
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};
