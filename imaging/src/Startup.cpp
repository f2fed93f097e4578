// Starting and stopping the imaging platform for programs that do not run Qt themselves.
#include <QGuiApplication>
#include <array>
#include <cstdlib>
#include <memory>

#include "imaging/GdiplusHelpers.h"

namespace zelk::gdi::inline common {

struct GpStartup {
    // The application keeps references to argc and argv for its whole life.
    int argc = 1;
    std::array<char*, 4> argv{};
    std::array<char, 16> name{"zelk_imaging"};
    std::array<char, 16> platformOption{"-platform"};
    std::array<char, 16> platform{"offscreen"};
    std::unique_ptr<QGuiApplication> application; // set when this record started one
};

extern "C" {

GpStartup* Gdiplus_Init(void) {
    auto startup = std::make_unique<GpStartup>();
    if (QCoreApplication::instance()) {
        return startup.release();
    }
    startup->argv[0] = startup->name.data();
    // Without a display of its own the library draws offscreen, unless the caller chose a platform.
    if (!std::getenv("QT_QPA_PLATFORM")) {
        startup->argv[1] = startup->platformOption.data();
        startup->argv[2] = startup->platform.data();
        startup->argc = 3;
    }
    startup->application = std::make_unique<QGuiApplication>(startup->argc, startup->argv.data());
    return startup.release();
}

void Gdiplus_DeInit(GpStartup* startup) {
    delete startup;
}

} // extern "C"
}  // namespace zelk::gdi::inline common
