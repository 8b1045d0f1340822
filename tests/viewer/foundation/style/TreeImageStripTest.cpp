// The feature trees' image strip: cells by image index, through its PNG file.
#include <gtest/gtest.h>

#include "support/TestFolders.h"
#include "viewer/foundation/style/TreeImageStrip.h"

namespace tavra::viewer {
namespace {

// Pixel p carries p in its second byte, so the 256 pixels of a 16 x 16 cell all differ and a
// shifted or reordered row would show. The shade tells one cell from another.
TImageBGRA Cell(std::uint8_t shade) {
  TImageBGRA cell;
  cell.Width = cell.Height = kTreeImageSide;
  for (int p = 0; p < kTreeImageSide * kTreeImageSide; ++p)
    cell.Pixels.insert(cell.Pixels.end(), {shade, static_cast<std::uint8_t>(p), 0, 255});
  return cell;
}

TEST(TreeImageStrip, CellsComeBackByTheirIndexThroughTheFile) {
  TImageBGRA strip = NewTreeImageStrip(3);
  // Writing cell 2 before cell 0 and leaving out cell 1 shows that a cell's place follows from its
  // index, not from the order of the calls.
  SetTreeImage(strip, 2, Cell(200));
  SetTreeImage(strip, 0, Cell(10));
  const std::filesystem::path dir = tavra::testing::FreshTestFolder("tree-images");
  SaveTreeImageStrip(dir / "strip", strip);
  const TImageBGRA back = LoadTreeImageStrip(dir / "strip");
  ASSERT_EQ(TreeImageCount(back), 3u);
  EXPECT_EQ(TreeImage(back, 0).Pixels, Cell(10).Pixels);
  EXPECT_EQ(TreeImage(back, 2).Pixels, Cell(200).Pixels);
  EXPECT_EQ(TreeImage(back, 1).Pixels, std::vector<std::uint8_t>(16 * 16 * 4, 0));  // untouched cells stay clear
  // A strip of 3 cells has the indices 0 to 2, so 3 is the first one refused.
  EXPECT_THROW(TreeImage(back, 3), ETavraException);
  std::filesystem::remove_all(dir);
}

TEST(TreeImageStrip, ImagesThatAreNotStripsOfCellsAreRefused) {
  // A width of 17 is one cell and a stray column; 32 is two whole cells wide, but the height of 15
  // is one row short.
  for (const auto& [w, h] : {std::pair{17, 16}, std::pair{32, 15}}) {
    TImageBGRA image;
    image.Width = w;
    image.Height = h;
    image.Pixels.assign(static_cast<std::size_t>(w * h * 4), 0);
    try {
      DecodeTreeImageStrip(EncodePngBGRA(image), "list");
      ADD_FAILURE() << w << " x " << h << " accepted";
    } catch (const ETavraException& e) {
      EXPECT_NE(e.Detail().find("is not a strip of 16 x 16 cells"), std::string::npos) << e.Detail();
    }
  }
  TImageBGRA strip = NewTreeImageStrip(1);
  EXPECT_THROW(SetTreeImage(strip, 0, NewTreeImageStrip(2)), ETavraException);  // a cell of the wrong size
}

}  // namespace
}  // namespace tavra::viewer
