// zelk-radar: the radar module from the command line.
#include <iostream>

#include "cli/ZelkRadarCli.h"

int main(int argc, char** argv) {
    // Large tables go out through the program's own blocks; no need to keep C stdio in step.
    std::ios::sync_with_stdio(false);
    return zelk::cli::RunZelkRadar(argc, argv, std::cout, std::cerr);
}
