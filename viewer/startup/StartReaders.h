// The start data that the relief, the coast lines, the south-polar outline
// and the small globe will draw, read at start so that a damaged file stops
// the start with its name (as the start-data check does). A file that is
// absent is passed over: a root made with the least start data has none of
// them, and the map is drawn without them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>

#include "viewer/foundation/control/TextureData.h"
#include "viewer/layers/relief/CoeffReliefFiles.h"

namespace tavra::viewer {

class TChainStoreBis;

inline constexpr const char* kCoeffReliefFolder = "StartData/Utils/";
inline constexpr const char* kSphericCoeffFile = "SphericCoeffReliefNew.bin";
inline constexpr const char* kBaseReliefFolder = "StartData/Relief/";
// The geographic base relief file: with it the start data hold the relief base set.
inline constexpr const char* kBaseReliefGeographicFile = "StartData/Relief/LoLa432s.binjls";
inline constexpr const char* kWorldTextureFile = "StartData/Icons/World860X430_1.bmp";

// Both coefficient files and the sharpen switches of `utils`; none when the
// globe's coefficient file is absent. Raises for a damaged file.
std::optional<TCoeffReliefSet> ReadStartCoefficients(const std::filesystem::path& utils);

// Decodes every tile of the base relief files below `root` (the geographic
// 432" file and the two polar 6400 m files) with the coast file of each tile
// that has one; returns the tiles decoded. An absent base file is passed
// over; a damaged one raises naming the file and the tile.
std::size_t ReadBaseRelief(const std::filesystem::path& root);

// The small globe's texture; an absent file gives none. Raises for a damaged one.
std::unique_ptr<TTextureData> ReadWorldTexture(const std::filesystem::path& root);

// The south-polar outline; an absent file gives an empty chain. Raises for a damaged one.
std::unique_ptr<TChainStoreBis> ReadSouthPole(const std::filesystem::path& shp);

}  // namespace tavra::viewer
