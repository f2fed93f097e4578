#pragma once
// Builds small animated GIFs in memory for the label's animation tests.
#include <QColor>
#include <cstdint>
#include <vector>

// An animated GIF of one solid-coloured width x height frame per colour, each shown for delayCs
// hundredths of a second.
std::vector<std::uint8_t> MakeSolidFramesGif(const std::vector<QColor>& frames, int width, int height,
                                             int delayCs);
