/*
 * Walks a shapefile vertex by vertex, cuts each shape where a new part starts, and stores the
 * pieces as ways with their boxes. Vertices pass through GlobalUnits on the way in, and
 * AppendWithBox closes a finished way. The result grows in a local chain that replaces the
 * caller's only after the last shape, so an exception midway costs the caller nothing.
 */
#include "viewer/layers/shapes/ShpImport.h"

#include <shapefil.h>

#include <string>

#include "platform/Numeric.h"
#include "platform/ShapelibHandles.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {
namespace {

// Degrees become integer units in long double before rounding: 2.5 gives 13,500,000, and 180 gives
// 972,000,000, which still fits 32 bits.
TCoordLL GlobalUnits(double lon, double lat) noexcept {
  return {platform::RoundEven32(static_cast<long double>(lon) * kUnitsPerDegree),
          platform::RoundEven32(static_cast<long double>(lat) * kUnitsPerDegree)};
}

// The box is computed once the way has all its points; a vertex added afterwards would not be
// counted in it.
void AppendWithBox(TChainStoreBis& chain, std::unique_ptr<TPointStoreBis> way) {
  way->BoxWH = way->CalcBoxWH();
  chain.Add(std::move(way));
}

}  // namespace

bool LoadSHPToChain(const std::filesystem::path& fileName, std::unique_ptr<TChainStoreBis>& chain) {
  std::error_code error;
  // The error-code overload does not throw: a path whose status cannot be read also counts as
  // missing.
  if (!std::filesystem::exists(fileName, error)) return false;
  const platform::ShpHandle shp(SHPOpen(fileName.c_str(), "rb"));
  if (!shp) throw ETavraException("cannot open the shapefile " + fileName.string());
  int shapes = 0;
  SHPGetInfo(shp.get(), &shapes, nullptr, nullptr, nullptr);

  auto loaded = std::make_unique<TChainStoreBis>();
  for (int s = 0; s < shapes; ++s) {
    const platform::ShapeHandle shape(SHPReadObject(shp.get(), s));
    if (!shape)
      throw ETavraException(fileName.string() + ": shape " + std::to_string(s) + " of " + std::to_string(shapes) +
                            " cannot be read");
    auto way = std::make_unique<TPointStoreBis>();
    int nextPart = 1;  // part 0 starts with the shape
    for (int j = 0; j < shape->nVertices; ++j) {
      // With part starts 0, 4, 4 and nine vertices, vertex 4 moves nextPart from 1 to 3 and ends
      // one way, giving vertices 0 to 3 and 4 to 8.
      if (nextPart < shape->nParts && j == shape->panPartStart[nextPart]) {
        // Parts that hold no vertex start at the same index: each still ends the way before it.
        while (nextPart < shape->nParts && j == shape->panPartStart[nextPart]) ++nextPart;
        AppendWithBox(*loaded, std::move(way));
        way = std::make_unique<TPointStoreBis>();
      }
      way->Add(GlobalUnits(shape->padfX[j], shape->padfY[j]));
    }
    // No later start closes the last part, so it is added here.
    AppendWithBox(*loaded, std::move(way));
  }
  chain = std::move(loaded);
  return true;
}

}  // namespace tavra::viewer
