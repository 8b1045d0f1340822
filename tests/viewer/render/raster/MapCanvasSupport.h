// A map canvas with a flat Mercator view for tests of the drawing entry
// points that project stored ways: way objects are placed by canvas pixel
// and borrowed by per-rule entries as a decoded tile's entries borrow them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "viewer/foundation/control/MapControlBase.h"
#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/foundation/tiles/StoreBis.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"

namespace tavra::viewer::test {

class MapCanvasTest : public ::testing::Test {
 protected:
  static constexpr std::int32_t kWidth = 400;
  static constexpr std::int32_t kHeight = 300;

  // A Mercator view 40 degrees across centred on (0, 0), the GUI set's object
  // drawing into its map layer, plain (not anti-aliased) thin lines, noting
  // what it draws in `notes`.
  void SetUp() override;
  void TearDown() override;

  // A shown line way (WayLine set) through the positions under these pixels.
  std::unique_ptr<TPointStoreBis> Way(std::span<const TPointXY> pixels);
  std::unique_ptr<TPointStoreBis> Way(std::initializer_list<TPointXY> pixels) {
    return Way(std::span<const TPointXY>(pixels.begin(), pixels.size()));
  }
  // Adds the way to the entry's chain; the test keeps ownership, as a tile does.
  TPointStoreBis& Borrow(TCarOsmFeature& entry, std::unique_ptr<TPointStoreBis> way);
  std::uint32_t Pixel(std::int32_t x, std::int32_t y) const;
  // Pixels of row y, columns x0..x1, that differ from `background`.
  std::int32_t DrawnInRow(std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint32_t background = 0) const;

  TtavraBase base;
  TRasterSettings settings;  // the object's settings
  TPaintNotes notes;         // what the object's loaders noted
  std::unique_ptr<TTracePoly> object;

 private:
  std::vector<std::unique_ptr<TPointStoreBis>> owned_;
};

}  // namespace tavra::viewer::test
