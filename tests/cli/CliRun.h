#pragma once
// zelk-radar run in-process: what one command line printed and returned.
#include <sstream>
#include <string>
#include <vector>

#include "cli/ZelkRadarCli.h"

namespace zelk::test {

// What one command line printed and returned.
struct CliResult {
    int code = -1;
    std::string out;
    std::string err;
};

inline CliResult RunCli(const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"zelk-radar"};
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    CliResult result;
    result.code = zelk::cli::RunZelkRadar(int(argv.size()), argv.data(), out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

// Lines of text, without their line feeds.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace zelk::test
