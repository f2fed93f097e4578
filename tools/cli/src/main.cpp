// zelk-radar: the radar module from the command line.
#include <iostream>
#include <string>
#include <vector>

#include "cli/ZelkRadarCli.h"
#include "common/System.h"

int main(int argc, char** argv) {
    // Large tables go out through the program's own blocks; no need to keep C stdio in step.
    std::ios::sync_with_stdio(false);
    // UTF-8, as every path inside the program is: on Windows argv is in the ANSI code page.
    const std::vector<std::string> arguments = ProgramArgumentsUtf8(argc, argv);
    std::vector<const char*> words;
    for (const std::string& argument : arguments) {
        words.push_back(argument.c_str());
    }
    return zelk::cli::RunZelkRadar(int(words.size()), words.data(), std::cout, std::cerr);
}
