#pragma once
// The live presence display of the main window: the indicator picture, the two display-only state
// buttons and the distance number. UI thread only.
#include <array>
#include <cstdint>
#include <memory>

#include "imaging/GdiplusHelpers.h"

class CColorStatic;
class QRadioButton;
class QWidget;

// Owns a picture of the imaging library.
struct BitmapDeleter {
    void operator()(GpBitmap* bitmap) const { Gdiplus_DeleteBitmap(bitmap); }
};
using BitmapPtr = std::unique_ptr<GpBitmap, BitmapDeleter>;

// The three presence pictures from the "Image" folder beside the program, in the order nobody,
// moving, motionless; null for a picture that did not load. The caller owns them
// (Gdiplus_DeleteBitmap).
std::array<GpBitmap*, 3> LoadPresencePictures();

// A font size given at the design size, at a display scale (truncated, as the labels take it).
int ScaledFontSize(int size, double scale);

// Sets up the indicator, the distance number and its unit on window's button face at a display
// scale: the indicator without text and the number far-aligned at 40 points, the unit near-aligned
// at 30, all scaled.
void InitPresenceLabels(const QWidget& window, CColorStatic* indicator, CColorStatic* distance,
                        CColorStatic* unit, double scale);

class CPresenceDisplay {
public:
    // The controls it drives and the three pictures (each may be null: the indicator then shows
    // its background); all stay owned by the caller and must outlive the display.
    void Bind(CColorStatic* indicator, QRadioButton* motionButton, QRadioButton* motionlessButton,
              CColorStatic* distanceLabel);
    void SetPictures(const GpBitmap* nobody, const GpBitmap* motion, const GpBitmap* motionless);

    // The picture of a state: 1 moving, 2 motionless, every other value nobody.
    const GpBitmap* PictureOf(int state) const;
    // Picture and buttons of state; the distance text is left as it is.
    void ShowPresence(int state);
    // Picture, buttons and the distance as "%d".
    void Show(int state, std::int32_t distance);

private:
    CColorStatic* m_indicator = nullptr;
    QRadioButton* m_motionButton = nullptr;
    QRadioButton* m_motionlessButton = nullptr;
    CColorStatic* m_distanceLabel = nullptr;
    const GpBitmap* m_pictures[3] = {nullptr, nullptr, nullptr};
    // The picture the indicator holds a copy of: a report of the same state costs no new copy
    // (200 KB each), so the UI thread keeps up with any report rate.
    const GpBitmap* m_shown = nullptr;
    bool m_anyShown = false;
};
