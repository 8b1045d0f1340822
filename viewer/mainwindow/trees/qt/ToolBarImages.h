// The toolbar's image strip: one square cell per image, cell i being the image
// that a button showing image index i draws. The buttons whose image carries
// state use the indexes of ViewOptions.h (relief 19 and 24, hints 26 and 27,
// contour lines 29 and 30); the others have an index of their own below.
// The images are drawn here, once, so the viewer needs no file for them.
#pragma once

#include <QIcon>
#include <QImage>

namespace tavra::viewer {

inline constexpr int kToolImageSide = 24;

// Images of the buttons whose image never changes.
enum ToolImage : int {
  kOpenImage = 0,
  kSmallGlobeImage = 1,
  kWorldImage = 2,
  kGraticuleImage = 3,
  kUndoImage = 4,
  kRedoImage = 5,
  kReliefParametersImage = 6,
  kSearchImage = 7,
  kPlacesImage = 8,
  kSettingsImage = 9,
  kTilesImage = 10,
  kScreenshotImage = 11,
  kHelpImage = 12,
  kSpeedImage = 13,
  kFeaturesImage = 14,
  kLanguageImage = 15,
  kCloseShapefileImage = 16,
};
// Cells in the strip (the stateful images reach index 30).
inline constexpr int kToolImageCount = 31;

// The whole strip, kToolImageCount cells side by side (cells without an image are transparent).
const QImage& ToolImageStrip();
// Cell `index` (a transparent image outside the strip).
QImage ToolImageAt(int index);
// The icon a button shows for image `index`.
QIcon ToolIcon(int index);

}  // namespace tavra::viewer
