// Packing the store tiles of a run into the one store file it delivers.
//
// The cutting leaves every store tile as a file named by its QRST key plus
// ".pbf", in one subfolder per grid cell of the tile folder. The store file
// holds a 4-byte length, the index of every key and size, then the tiles in
// ascending key order. It is written under a temporary name beside its final
// name and renamed only when complete, so a store file is never half written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "UnitCommune/PackedStoreFile.h"

namespace tavra::builder {

namespace fs = std::filesystem;

// The store tiles below `tileFolder`: every file "*.pbf" of each of its
// subfolders whose name is a valid key. Files lying directly in the folder, in
// deeper folders, with another extension or with a name that is no key are
// left out.
std::vector<pbf::TPackedTileSource> CollectTileFiles(const fs::path& tileFolder);

// Packs the store tiles below `tileFolder` into `storeFile` (its folder is
// created when missing) and returns the size of the store file in bytes. With
// no tile at all nothing is written and BuilderError says so.
std::int64_t PackTiles(const fs::path& tileFolder, const fs::path& storeFile);

// A size in bytes as MiB with two decimals at most, as the step log shows it.
std::string StoreSizeText(std::int64_t bytes);

}  // namespace tavra::builder
