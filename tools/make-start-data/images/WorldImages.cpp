/*
 * Builds the small globe's pictures byte by byte in memory and puts them on disk with a polygon
 * outline of the far south. Three encoders each return a complete file image and touch no disk;
 * the bitmap header writer is common to them. MakeWorldImages runs them, resolves the names below
 * the root and writes the results. The height field and the land rings are only read, and the
 * encoders share no state, so their order is free.
 */
#include "tools/make-start-data/images/WorldImages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "Tavjoin/selection/SelectionShapefile.h"
#include "platform/LittleEndian.h"
#include "platform/PathNoCase.h"
#include "platform/PosixFile.h"
#include "tools/make-start-data/StartDataError.h"
#include "viewer/startup/FormInit.h"

namespace tavra::startdata {

namespace {

using platform::AppendLE;

// These sizes give the offset of the pixels: 14 + 40 = 54 bytes without a palette, and 54 + 4 *
// 256 = 1078 with the full one.
constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kPaletteEntries = 256;
constexpr std::int32_t kPixelsPerMetre = 2835;

// The caller supplies `imageBytes` without headers or palette, and `colours` must equal the number
// of palette entries it appends next; 0 goes with 24 bits, where no palette follows.
void AppendInfoHeader(std::vector<std::uint8_t>& out, std::int32_t width, std::int32_t height, std::uint16_t bits,
                      std::uint32_t imageBytes, std::uint32_t colours) {
  AppendLE<std::uint32_t>(out, kInfoHeaderSize);
  AppendLE<std::int32_t>(out, width);
  AppendLE<std::int32_t>(out, height);  // positive: bottom-up rows
  AppendLE<std::uint16_t>(out, 1);
  AppendLE<std::uint16_t>(out, bits);
  AppendLE<std::uint32_t>(out, 0);  // no compression
  AppendLE<std::uint32_t>(out, imageBytes);
  AppendLE<std::int32_t>(out, kPixelsPerMetre);
  AppendLE<std::int32_t>(out, kPixelsPerMetre);
  AppendLE<std::uint32_t>(out, colours);
  AppendLE<std::uint32_t>(out, 0);
}

// Sea from light to deep blue with depth, land from green through brown to
// white with height.
std::array<std::uint8_t, 3> PaletteColour(std::uint32_t index) {
  // Index 0 gives (20, 40, 110) and 127 gives (110, 170, 230); land restarts at 128 with (70, 140,
  // 60), so the shore shows as a sharp edge.
  if (index < kFirstLandIndex) {
    const double t = index / 127.0;  // 0 deepest .. 1 shore
    return {static_cast<std::uint8_t>(20 + 90 * t), static_cast<std::uint8_t>(40 + 130 * t),
            static_cast<std::uint8_t>(110 + 120 * t)};
  }
  const double t = (index - kFirstLandIndex) / 127.0;  // 0 shore .. 1 highest
  // The two land ramps meet at (180, 150, 80), so there is no step in the middle; index 255 ends
  // at (240, 240, 240).
  if (t < 0.5) {
    const double u = t * 2;
    return {static_cast<std::uint8_t>(70 + 110 * u), static_cast<std::uint8_t>(140 + 10 * u),
            static_cast<std::uint8_t>(60 + 20 * u)};
  }
  const double u = (t - 0.5) * 2;
  return {static_cast<std::uint8_t>(180 + 60 * u), static_cast<std::uint8_t>(150 + 90 * u),
          static_cast<std::uint8_t>(80 + 160 * u)};
}

// The land flag picks the palette half and the height only the shade within it, so a land pixel
// with a height below zero still gets 128 and a sea pixel above zero gets 127. Heights beyond 4000
// and depths beyond 5000 saturate. Land at 2000 gives 128 + 63 = 191, sea at -2500 gives 127 - 63
// = 64.
std::uint8_t TexelOf(bool land, std::int16_t height) {
  if (land) return static_cast<std::uint8_t>(kFirstLandIndex + std::clamp(height * 127 / 4000, 0, 127));
  return static_cast<std::uint8_t>(127 - std::clamp(-height * 127 / 5000, 0, 127));
}

struct Rgb {
  std::uint8_t r, g, b;
};
constexpr Rgb kIconBackground{255, 255, 255};

// The drawing of an icon at pixel (x, y), rows from the top.
Rgb IconPixel(ElementKind kind, std::int32_t x, std::int32_t y) {
  const double cx = x + 0.5, cy = y + 0.5;
  // Distance from the pixel's centre to the segment (ax, ay) - (bx, by).
  const auto toSegment = [&](double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    // The clamp keeps the nearest point on the segment, which rounds the line's ends. The two end
    // points must differ, or the division is by zero.
    const double t = std::clamp(((cx - ax) * dx + (cy - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(cx - ax - t * dx, cy - ay - t * dy);
  };
  // Both bounds are inclusive and hold for x and y alike, so squares lie on the diagonal: 2 to 13
  // is 12 pixels wide, and 3 to 12 inside it leaves an outline of one pixel.
  const auto inSquare = [&](std::int32_t from, std::int32_t to) {
    return x >= from && x <= to && y >= from && y <= to;
  };
  switch (kind) {
    case ElementKind::Node:  // a dot
      return std::hypot(cx - 8, cy - 8) <= 5.0 ? Rgb{200, 40, 40} : kIconBackground;
    case ElementKind::WayLine:  // a bent line
      return std::min(toSegment(2, 13, 7, 5), toSegment(7, 5, 14, 10)) <= 1.2 ? Rgb{40, 70, 200} : kIconBackground;
    case ElementKind::WayArea:  // a filled square with its outline
      if (!inSquare(2, 13)) return kIconBackground;
      return inSquare(3, 12) ? Rgb{110, 190, 110} : Rgb{30, 110, 40};
    case ElementKind::Relation:  // two members joined
      // The squares are tested before the link, so they cover its ends and it shows only between
      // them.
      if (inSquare(2, 6) || inSquare(9, 13)) return Rgb{140, 60, 170};
      return toSegment(6, 6, 9, 9) <= 1.0 ? Rgb{90, 40, 110} : kIconBackground;
  }
  return kIconBackground;
}

}  // namespace

std::vector<std::uint8_t> EncodeElementIcon(ElementKind kind) {
  // Bitmap rows are padded to a multiple of four bytes. For 16 pixels that is 48 bytes and no
  // padding, so the file has 54 + 768 = 822 bytes.
  const std::uint32_t rowBytes = (kIconSide * 3 + 3) & ~3u;
  const std::uint32_t imageBytes = rowBytes * kIconSide;
  const std::uint32_t pixelsAt = kFileHeaderSize + kInfoHeaderSize;
  std::vector<std::uint8_t> out{'B', 'M'};
  AppendLE<std::uint32_t>(out, pixelsAt + imageBytes);
  AppendLE<std::uint32_t>(out, 0);
  AppendLE<std::uint32_t>(out, pixelsAt);
  AppendInfoHeader(out, kIconSide, kIconSide, 24, imageBytes, 0);
  // IconPixel counts rows from the top, hence the downward loop; `row` must be signed for it to
  // end.
  for (std::int32_t row = kIconSide - 1; row >= 0; --row) {  // bottom-up
    for (std::int32_t x = 0; x < kIconSide; ++x) {
      const Rgb c = IconPixel(kind, x, row);
      out.insert(out.end(), {c.b, c.g, c.r});
    }
    out.resize(out.size() + rowBytes - kIconSide * 3, 0);
  }
  return out;
}

std::vector<std::uint8_t> EncodeWorldTexture(const HeightField& field, const LandRings& land) {
  // Land and sea from the outlines at each pixel's centre; the shade from the heights.
  const double dx = 360e7 / kTextureWidth, dy = 180e7 / kTextureHeight;
  const std::vector<std::uint8_t> isLand =
      RasteriseLand(land, kTextureWidth, kTextureHeight, -180e7 + dx / 2, dx, -90e7 + dy / 2, dy);
  const std::uint32_t rowBytes = (kTextureWidth + 3) & ~3u;
  const std::uint32_t imageBytes = rowBytes * kTextureHeight;
  const std::uint32_t pixelsAt = kFileHeaderSize + kInfoHeaderSize + 4 * kPaletteEntries;
  std::vector<std::uint8_t> out{'B', 'M'};
  AppendLE<std::uint32_t>(out, pixelsAt + imageBytes);
  AppendLE<std::uint32_t>(out, 0);
  AppendLE<std::uint32_t>(out, pixelsAt);
  AppendInfoHeader(out, kTextureWidth, kTextureHeight, 8, imageBytes, kPaletteEntries);
  for (std::uint32_t i = 0; i < kPaletteEntries; ++i) {
    const auto [r, g, b] = PaletteColour(i);
    out.insert(out.end(), {b, g, r, 0});
  }
  // Bottom-up: the first row stored is the southernmost, as the mask's.
  for (std::int32_t row = 0; row < kTextureHeight; ++row) {
    // The same pixel centre as in the mask, but in degrees, which Near expects. Row 0 lies at
    // about -89.79.
    const double lat = -90.0 + (row + 0.5) * 180.0 / kTextureHeight;
    for (std::int32_t x = 0; x < kTextureWidth; ++x)
      out.push_back(TexelOf(isLand[static_cast<std::size_t>(row * kTextureWidth + x)] != 0,
                            field.Near(-180.0 + (x + 0.5) * 360.0 / kTextureWidth, lat)));
    out.resize(out.size() + rowBytes - kTextureWidth, 0);
  }
  return out;
}

std::vector<std::uint8_t> EncodeCrossHairCursor() {
  // One bit per pixel gives 4 bytes a row, already a multiple of four, so the masks need no
  // padding. Each mask takes 128 bytes and the image 40 + 8 + 256 = 304.
  const std::uint32_t maskRowBytes = kCursorSide / 8;
  const std::uint32_t maskBytes = maskRowBytes * kCursorSide;
  const std::uint32_t imageBytes = kInfoHeaderSize + 2 * 4 + 2 * maskBytes;
  constexpr std::uint32_t kDirectorySize = 6 + 16;
  std::vector<std::uint8_t> out;
  AppendLE<std::uint16_t>(out, 0);
  AppendLE<std::uint16_t>(out, 2);  // cursor
  AppendLE<std::uint16_t>(out, 1);
  out.insert(out.end(), {static_cast<std::uint8_t>(kCursorSide), static_cast<std::uint8_t>(kCursorSide), 0, 0});
  AppendLE<std::uint16_t>(out, kCursorSide / 2);  // hot spot x
  AppendLE<std::uint16_t>(out, kCursorSide / 2);  // hot spot y
  AppendLE<std::uint32_t>(out, imageBytes);
  AppendLE<std::uint32_t>(out, kDirectorySize);
  // The height is doubled because the header counts both masks, stacked one above the other.
  AppendInfoHeader(out, kCursorSide, 2 * kCursorSide, 1, 2 * maskBytes, 2);
  out.insert(out.end(), {0, 0, 0, 0, 255, 255, 255, 0});
  // XOR mask all 0 (black where drawn), AND mask 1 (transparent) off the cross.
  out.resize(out.size() + maskBytes, 0);
  for (std::int32_t row = kCursorSide - 1; row >= 0; --row)
    for (std::uint32_t byte = 0; byte < maskRowBytes; ++byte) {
      std::uint8_t bits = 0;
      for (int bit = 0; bit < 8; ++bit) {
        const std::int32_t column = static_cast<std::int32_t>(byte * 8) + bit;
        const bool cross = column == kCursorSide / 2 || row == kCursorSide / 2;
        // The highest bit is the leftmost pixel. A row off the horizontal bar becomes FF FF 7F FF,
        // with column 16 cleared; row 16 is all zero.
        if (!cross) bits = static_cast<std::uint8_t>(bits | (0x80 >> bit));
      }
      out.push_back(bits);
    }
  return out;
}

void MakeWorldImages(const HeightField& field, const LandRings& land, const std::filesystem::path& root) {
  const auto write = [&root](const char* relative, const std::vector<std::uint8_t>& bytes, const char* what) {
    const std::filesystem::path file = platform::ResolveNoCase(root, relative);
    // The folder must exist before the file is written; one that is already there is no error.
    std::filesystem::create_directories(file.parent_path());
    platform::WriteFileReplacing(file, bytes.data(), bytes.size(), what);
  };
  write(kTextureFile, EncodeWorldTexture(field, land), "world texture");
  write(viewer::kCursorFile, EncodeCrossHairCursor(), "cursor file");
  for (const auto& [kind, name] : kElementIcons)
    write((std::string(viewer::kElementIconsFolder) + name).c_str(), EncodeElementIcon(kind), "element-kind icon");

  // A ring counts only if all its points lie south of the limit; one that touches or crosses it is
  // left out whole. The pictures are already on disk when a missing ring raises the error below.
  tavjoin::TRings antarctica;
  for (const auto& ring : land) {
    const bool south =
        std::all_of(ring.begin(), ring.end(), [](const GeoPoint& p) { return p.lat < kAntarcticRingLatitude * 1e7; });
    if (!south) continue;
    tavjoin::TRing out;
    // Longitude goes first, as x, and the points keep their order and units.
    for (const GeoPoint& p : ring) out.push_back({p.lon, p.lat});
    antarctica.push_back(std::move(out));
  }
  if (antarctica.empty()) throw StartDataError("the land outlines hold no ring south of 60 degrees south");
  // The shapefile's three files share the base name.
  const std::filesystem::path base = platform::ResolveNoCase(root, viewer::kSouthPoleFile).replace_extension();
  std::filesystem::create_directories(base.parent_path());
  pbf::THeaderBBoxRecord box;
  tavjoin::WriteSelectionShapefile(antarctica, base, "", box);
}

}  // namespace tavra::startdata
