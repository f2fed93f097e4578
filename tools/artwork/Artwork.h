#pragma once
// The pictures of the tool, each drawn from scratch.
#include <QImage>

namespace artwork {

// 228 x 220: the radar field with nobody in it.
QImage DrawPresenceNobody();
// 228 x 220: a walking person in the field.
QImage DrawPresenceMotion();
// 228 x 220: a person sitting still, with a breathing mark.
QImage DrawPresenceMotionLess();
// The language of the plot background's axis captions.
enum class PlotCaptions { Chinese, English };
// 1156 x 500: the plot background of the distance chart.
QImage DrawPlotPicture(PlotCaptions captions);
// size x size: the program icon.
QImage DrawAppIcon(int size);

} // namespace artwork
