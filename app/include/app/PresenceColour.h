#pragma once
// The presence colours of the report states, as the fleet's tiles and the review of several
// recordings draw them: grey nobody, orange moving, blue motionless.
#include <QColor>

inline QColor PresenceStateColour(int state) {
    switch (state) {
    case 1:
        return QColor(0xf0, 0x8c, 0x28);
    case 2:
        return QColor(0x3c, 0x82, 0xdc);
    default:
        return QColor(0xb4, 0xb4, 0xb4);
    }
}
