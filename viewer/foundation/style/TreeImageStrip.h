// The image list of the feature trees ("TavraTreeViewImageList2New" in
// StartData/ImagesList): one PNG strip of 16 x 16 cells side by side, cell i
// being the image of tree nodes whose ImageIndex is i.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "viewer/foundation/style/ColorsImages.h"

namespace tavra::viewer {

inline constexpr std::int32_t kTreeImageSide = 16;
// The largest strip accepted (cells), far above the catalogue's rows.
inline constexpr std::size_t kTreeImageMaxCells = 4096;

// An empty (transparent) strip of `cells` cells.
TImageBGRA NewTreeImageStrip(std::size_t cells);
std::size_t TreeImageCount(const TImageBGRA& strip) noexcept;
// Copies a 16 x 16 image into cell `index`.
void SetTreeImage(TImageBGRA& strip, std::size_t index, const TImageBGRA& cell);
// Cell `index` as its own 16 x 16 image.
TImageBGRA TreeImage(const TImageBGRA& strip, std::size_t index);

// The file's PNG stream and back; a stream that is not a strip of whole
// cells raises ETavraException naming `source`.
std::vector<std::uint8_t> EncodeTreeImageStrip(const TImageBGRA& strip);
TImageBGRA DecodeTreeImageStrip(std::span<const std::uint8_t> png, const std::string& source);
// Writes through a temporary name; reads a whole file.
void SaveTreeImageStrip(const std::filesystem::path& file, const TImageBGRA& strip);
TImageBGRA LoadTreeImageStrip(const std::filesystem::path& file);

}  // namespace tavra::viewer
