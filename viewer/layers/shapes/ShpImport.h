// Shapefiles read into the map's drawable ways. LoadSHPToChain reads a whole
// shapefile into a chain of ways, one per part of every shape, in file order;
// the viewer uses it at start for the south-polar outline. Shapefiles are
// only ever opened for reading.
#pragma once

#include <filesystem>
#include <memory>

#include "viewer/foundation/tiles/StoreBis.h"

namespace tavra::viewer {

// Fills a new chain with one TPointStoreBis per part of every shape, in file
// order: the part's vertices in global units (degrees x 5,400,000, rounded
// to nearest, ties to even) and its box; a shape without vertices gives one
// empty way. The chain given is freed and replaced, and true is returned.
// A file that does not exist returns false and leaves the chain as it is. A
// file that exists but cannot be opened, or a shape that cannot be read,
// raises ETavraException naming the file (and the shape); the chain is then
// left as it is too.
bool LoadSHPToChain(const std::filesystem::path& fileName, std::unique_ptr<TChainStoreBis>& chain);

}  // namespace tavra::viewer
