// Draws the tool's pictures into a folder:
//   zelk_artwork <folder>
// writes HumanNobody.png, HumanMotion.png, HumanMotionLess.png, AppIcon.png and PlotBackground.png
// and PlotBackground-en.png (its English captions).
#include "Artwork.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

namespace {

bool Save(const QImage& image, const QDir& folder, const char* name) {
    const QString path = folder.filePath(QString::fromLatin1(name));
    // PNG is lossless, so quality 0 costs no detail: it only asks Qt for the strongest
    // compression.
    if (!image.save(path, "PNG", 0)) {
        std::fprintf(stderr, "zelk_artwork: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s  %d x %d\n", qPrintable(path), image.width(), image.height());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Must exist before the pictures are drawn, since the plot captions need Qt's fonts. It also
    // takes Qt's own options out of argc and argv, so "-platform offscreen out" still passes the
    // count check below.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelk_artwork <output folder>\n");
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    // mkpath also creates missing parent folders.
    if (!folder.exists() && !QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "zelk_artwork: cannot create %s\n", argv[1]);
        return 1;
    }
    bool ok = Save(artwork::DrawPresenceNobody(), folder, "HumanNobody.png");
    // Save stands left of && so that it runs even when an earlier picture failed; one failure
    // still makes the exit status 1.
    ok = Save(artwork::DrawPresenceMotion(), folder, "HumanMotion.png") && ok;
    ok = Save(artwork::DrawPresenceMotionLess(), folder, "HumanMotionLess.png") && ok;
    ok = Save(artwork::DrawAppIcon(256), folder, "AppIcon.png") && ok;
    ok = Save(artwork::DrawPlotPicture(artwork::PlotCaptions::Chinese), folder, "PlotBackground.png") && ok;
    ok = Save(artwork::DrawPlotPicture(artwork::PlotCaptions::English), folder, "PlotBackground-en.png") && ok;
    return ok ? 0 : 1;
}
