/*
 * Loads 8-bit bitmaps built in memory into a texture and checks what can be read back: size,
 * palette colours, texels and the mapping between positions and texels. A parameterized test then
 * damages one property of a valid bitmap at a time and expects an exception and an emptied
 * texture. The last test covers the other ways in: a file name, a stream and a copy from another
 * texture.
 */
#include "viewer/foundation/control/TextureData.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

#include "viewer/foundation/base/MapTestSupport.h"

namespace tavra::viewer {
namespace {

using test::BmpSpec;
using test::MakeBmp8;
using test::PutU32;

TEST(TextureData, LoadsAn8BitBitmapAndMapsPositionsToTexels) {
  BmpSpec spec;
  spec.width = 8;
  spec.height = 4;
  // Entry 7 alone has three different channel values, so swapping red and blue would show; the
  // other entries are grey.
  spec.palette = [](int i) { return i == 7 ? 0x112233u : 0x010101u * static_cast<std::uint32_t>(i); };
  TTextureData t;
  t.LoadFromMemory(MakeBmp8(spec));
  ASSERT_TRUE(t.IsValid());
  EXPECT_EQ(t.Width(), 8);
  EXPECT_EQ(t.Height(), 4);
  // Palette order is blue, green, red; the colour has red in its lowest byte.
  EXPECT_EQ(t.IndexToColor(7), 0x332211u);
  EXPECT_EQ(t.ColorToIndex(0x332211u), 7);
  // Indices outside 0 to 255 give colour 0, and a colour that the palette lacks gives -1.
  EXPECT_EQ(t.IndexToColor(256), 0u);
  EXPECT_EQ(t.IndexToColor(-1), 0u);
  EXPECT_EQ(t.ColorToIndex(0x123456u), -1);

  // Positions are in units of 5,400,000 per degree, so these are the corners at 180 W, 90 N and
  // 180 E, 90 S. The east edge stays in the last column, 7, but the south edge gives row -1, just
  // below the picture.
  EXPECT_EQ(t.LLToTextureXY(TCoordLL{-972'000'000, 486'000'000}), (TPointXY{0, t.Height() - 1}));
  EXPECT_EQ(t.LLToTextureXY(TCoordLL{972'000'000, -486'000'000}), (TPointXY{t.Width() - 1, -1}));
  // Here y counts from the top, unlike the result of LLToTextureXY: (0, 0) is the north-west
  // corner, which the other direction puts in row 3.
  EXPECT_EQ(t.TextureXYToLL(TPointXY{0, 0}), (TCoordLL{-972'000'000, 486'000'000}));
  // Texel rows count from the bottom: the top-left pixel (0 + 0) is row Height - 1.
  EXPECT_EQ(t.Texel(0, t.Height() - 1), 0);
  // The pixel value is x plus the row counted from the top, so the bottom row of four adds 3.
  EXPECT_EQ(t.Texel(3, 0), 3 + 3);
}

TEST(TextureData, RowsWithoutAStoredImageSizeArePaddedToFourBytes) {
  BmpSpec spec;
  spec.width = 5;
  spec.height = 3;
  spec.storeImageSize = false;
  TTextureData t;
  t.LoadFromMemory(MakeBmp8(spec));
  // Width is the padded row length: 5 pixels take 8 bytes, and the clamp below therefore ends at
  // column 7, not 4.
  EXPECT_EQ(t.Width(), 8);
  EXPECT_EQ(t.Texel(4, 2), 4);  // top row, last pixel
  // Texels outside the picture are clamped into it, never read beyond the rows.
  EXPECT_EQ(t.Texel(100, 100), t.Texel(7, 2));
  EXPECT_EQ(t.Texel(-5, -5), t.Texel(0, 0));
}

// The damage function edits the bytes of a valid bitmap in place, so a case differs from a
// loadable file only by its own change.
struct DamagedCase {
  const char* name;
  std::function<void(std::vector<std::uint8_t>&)> damage;
  // The case's name in test output (the default printer shows raw bytes).
  friend void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }
};

class TextureDataDamaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(TextureDataDamaged, IsRefusedAndLeavesTheTextureInvalid) {
  std::vector<std::uint8_t> bytes = MakeBmp8(BmpSpec{});
  GetParam().damage(bytes);
  TTextureData t;
  // Loading a good bitmap first proves that a refused load also drops the earlier picture, instead
  // of leaving it in place.
  t.LoadFromMemory(MakeBmp8(BmpSpec{}));
  ASSERT_TRUE(t.IsValid());
  EXPECT_THROW(t.LoadFromMemory(bytes), ETavraException);
  EXPECT_FALSE(t.IsValid());
  EXPECT_EQ(t.Width(), 0);
  EXPECT_EQ(t.Texel(0, 0), 0);
}

// The offsets are those of the BMP headers: 10 pixel data offset, 14 info header size, 18 width,
// 22 height, 28 bits per pixel, 30 compression, 34 image size. The truncated palette keeps both
// headers (14 + 40 bytes) and 100 bytes, or 25 four-byte entries.
INSTANTIATE_TEST_SUITE_P(Cases, TextureDataDamaged,
                         ::testing::Values(DamagedCase{"NotBM", [](auto& b) { b[0] = 'X'; }},
                                           DamagedCase{"TwentyFourBits", [](auto& b) { test::PutU16(b, 28, 24); }},
                                           DamagedCase{"Compressed", [](auto& b) { PutU32(b, 30, 1); }},
                                           DamagedCase{"ZeroWidth", [](auto& b) { PutU32(b, 18, 0); }},
                                           DamagedCase{"ZeroHeight", [](auto& b) { PutU32(b, 22, 0); }},
                                           DamagedCase{"TopDownRows",
                                                       [](auto& b) { PutU32(b, 22, static_cast<std::uint32_t>(-4)); }},
                                           DamagedCase{"HugeWidth",
                                                       [](auto& b) {
                                                         PutU32(b, 18, 0x7FFFFFFF);
                                                         // With no stored image size, the size has to come
                                                         // from the width, and padding 0x7FFFFFFF to a
                                                         // multiple of four no longer fits a signed 32-bit
                                                         // integer.
                                                         PutU32(b, 34, 0);
                                                       }},
                                           DamagedCase{"HugeHeight",
                                                       [](auto& b) {
                                                         PutU32(b, 22, 0x7FFFFFFF);
                                                         PutU32(b, 34, 0);
                                                       }},
                                           DamagedCase{"ImageSizeTooSmallForRows", [](auto& b) { PutU32(b, 34, 4); }},
                                           DamagedCase{"OffsetBeyondFile", [](auto& b) { PutU32(b, 10, 0xFFFFFFF0u); }},
                                           DamagedCase{"RowsBeyondFile", [](auto& b) { b.resize(b.size() - 1); }},
                                           DamagedCase{"TruncatedPalette", [](auto& b) { b.resize(14 + 40 + 100); }},
                                           DamagedCase{"TruncatedInfoHeader", [](auto& b) { b.resize(20); }},
                                           DamagedCase{"Empty", [](auto& b) { b.clear(); }},
                                           DamagedCase{"HugeInfoHeader", [](auto& b) { PutU32(b, 14, 0xFFFFFF00u); }}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(TextureData, MissingFileLeavesTheTextureEmptyAndAStreamLoads) {
  TTextureData t;
  // A missing file is not an error, unlike damaged data: nothing is thrown and the file name stays
  // empty.
  t.LoadFromFile("/nonexistent/World.bmp");
  EXPECT_FALSE(t.IsValid());
  EXPECT_TRUE(t.FileName().empty());

  const auto bytes = MakeBmp8(BmpSpec{});
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  t.LoadFromStream(in);
  EXPECT_TRUE(t.IsValid());

  TTextureData copy;
  // Set to a value that differs from the source's, so the -1 below shows that Assign replaces it.
  copy.TransparentIndex = 3;
  copy.Assign(t);
  EXPECT_EQ(copy.Stream(), t.Stream());
  EXPECT_EQ(copy.TransparentIndex, -1);
}

}  // namespace
}  // namespace tavra::viewer
