#pragma once
// What the acquisition benchmarks share: a throw-away folder for the simulated module's port and
// the files a run writes, and a stream of report frames.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/SerialPorts.h"
#include "simulator/Scene.h"

namespace bench_support {

// A folder of its own with the port list limited to it, so the benchmark's ports, logs and
// recordings go nowhere else. Removed with everything in it.
class BenchFolder {
public:
    BenchFolder() {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "zelk-bench-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
        for (const char* sub : {"sys", "dev", "ports"}) {
            fs::create_directory(m_root + "/" + sub);
        }
        fs::permissions(m_root + "/ports", fs::perms::owner_all, fs::perm_options::replace);
        SetSerialPortRoots(m_root + "/sys", m_root + "/dev", m_root + "/ports");
    }
    ~BenchFolder() {
        SetSerialPortRoots("", "", "");
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    const std::string& Root() const { return m_root; }
    std::string Path(const char* name) const { return m_root + "/" + name; }
    std::string Ports() const { return Path("ports"); }

private:
    std::string m_root;
};

// count report frames of changing states and distances, back to back.
inline std::vector<std::uint8_t> EncodeFrames(int count) {
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < count; ++i) {
        const auto frame = zelk::sim::EncodeReport({std::uint8_t(i % 3), std::uint16_t(100 + i % 600)});
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

} // namespace bench_support
