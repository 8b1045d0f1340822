// The start data's pictures and outlines: the small globe's world texture
// (860 x 430, 8-bit palette, bottom-up rows, land and sea from the real
// outlines, shaded by the invented heights), the south-polar outline as a polygon shapefile, the
// extraction cursor (a 32 x 32 monochrome cross-hair with its hot spot in the
// middle) and the four element-kind icons of the trees and grids (16 x 16,
// 24 bits).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "tools/make-start-data/relief/HeightField.h"
#include "viewer/foundation/style/ColorsImages.h"

namespace tavra::startdata {

inline constexpr std::int32_t kTextureWidth = 860;
inline constexpr std::int32_t kTextureHeight = 430;
inline constexpr std::uint8_t kFirstLandIndex = 128;  // palette: 0 .. 127 sea, 128 .. 255 land
inline constexpr const char* kTextureFile = "StartData/Icons/World860X430_1.bmp";
inline constexpr std::int32_t kCursorSide = 32;
inline constexpr double kAntarcticRingLatitude = -60.0;  // land rings wholly south of it

inline constexpr std::int32_t kIconSide = 16;

enum class ElementKind { Node, WayLine, WayArea, Relation };
inline constexpr std::array<std::pair<ElementKind, const char*>, 4> kElementIcons = {{
    {ElementKind::Node, viewer::kIconNodeFile},
    {ElementKind::WayLine, viewer::kIconWayLineFile},
    {ElementKind::WayArea, viewer::kIconWayAreaFile},
    {ElementKind::Relation, viewer::kIconRelationFile},
}};

std::vector<std::uint8_t> EncodeWorldTexture(const HeightField& field, const LandRings& land);
std::vector<std::uint8_t> EncodeElementIcon(ElementKind kind);
std::vector<std::uint8_t> EncodeCrossHairCursor();

// The texture, the cursor, the icons and the south-polar shapefile below the program root.
void MakeWorldImages(const HeightField& field, const LandRings& land, const std::filesystem::path& root);

}  // namespace tavra::startdata
