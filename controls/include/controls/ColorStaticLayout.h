#pragma once
// Line-by-line text layout of the indicator label, kept apart from painting so it can be checked
// on its own. All arithmetic is single precision.
#include <QRectF>
#include <vector>

// Top of each line for lines of the given heights laid out in area. lineSpace > 0 is the gap
// between lines; 0 spreads the lines with equal gaps above, between and below them. lineAlign
// places the block: 0 near (one gap below the top), 1 centre, 2 far (the last line ends one gap
// above the bottom); any other value starts the first line at 0.
std::vector<float> LayoutLineTops(const std::vector<float>& heights, const QRectF& area, int lineSpace,
                                  int lineAlign);
