// Wiring of a placer for tests: its renderer, its collision bitmap and
// drawing object, its text layer, and clip rectangles covering the block.
#pragma once

#include "viewer/render/labels/UnitTEXTGlyph.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"

namespace tavra::viewer::test {

inline void WirePlacer(TTExtGlyphTavra& placer, TTextGlyph& glyph, TTracePoly& collider, Bitmap8& collision,
                       std::uint32_t* textTop, std::int32_t width, std::int32_t height) {
  placer.Tglyph = &glyph;
  placer.Collider = &collider;
  placer.Collision = &collision;
  placer.SetTextLayer({textTop, width, height});
  placer.Clip = {0, 0, width, height};
  placer.LabelClipRect = {0, 0, width - 1, height - 1};
  placer.VisibleRect = placer.LabelClipRect;
}

}  // namespace tavra::viewer::test
