/*
 * Sets the fixed values of the zoom bands and loads, looks up and drops their tile indexes.
 * ModeTile picks the source of an index: a text list of keys, or a packed store file that stays
 * open with the band. ListPbf, Pos and DataSize run in parallel, so the position Find returns for
 * a key is the index BandTileStretch takes. Before a load, Find returns -1 and BandTileStretch
 * throws.
 */
#include "viewer/foundation/tiles/ZoomBands.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <utility>

#include "UnitCommune/PackedStoreFile.h"
#include "UnitCommune/QrstKey.h"
#include "UnitCommune/StoreError.h"
#include "platform/Numeric.h"
#include "platform/PathNoCase.h"
#include "viewer/foundation/base/ProgramFolders.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

namespace {

constexpr long double kTan50 = 1.19175359259421L;
constexpr long double kTilePixels = 256.0L;

struct BandValues {
  const char* name;
  std::uint8_t minZoom, maxZoom, keyZoom;
  std::int32_t altitude;  // 0: ZoomAltitude(minZoom)
  const char* file;
  bool mem, modeTile;
};

// Bands 1..6; band 0 is the opened store file.
constexpr BandValues kWorldBands[] = {
    {"Z15Z20", 15, 20, 6, 120, "Z20.osmtile.pbf", false, true},
    {"Z12Z15", 13, 14, 6, 0, "Z14.osmtile.pbf", false, true},
    {"Z11Z12", 11, 12, 6, 3000, "Z12.osmtile.pbf", false, true},
    {"Z8Z11", 9, 10, 3, 20000, "Z10.osmtile.pbf", false, true},
    {"Z6Z8", 6, 8, 3, 55000, "Z7.osmtile.pbf", false, true},
    {"Z3Z6", 3, 5, 3, 1000000, "Z3Z6.osmtile.pbf", true, false},
};
// The constructor writes row i to OSMZooms[i + 1], so one row too many would run past the array.
static_assert(std::size(kWorldBands) + 1 == kZoomBandCount);

// Derives the zoom range from the key lengths: a key is "t" plus one letter per zoom, so "tqrs"
// has size 4 and zoom 3. With no keys the range stays inverted, deepest 0 and shallowest 20. If
// all keys are deeper than 20, ZoomDEpart stays at 20.
void FinishIndex(OSMZoom& band) {
  band.MaxZoomCarre = 0;
  band.ZoomDEpart = kBandStartZoomCeiling;
  for (const std::string& key : band.ListPbf) {
    const auto zoom = static_cast<std::uint8_t>(key.size() - 1);
    band.MaxZoomCarre = std::max(band.MaxZoomCarre, zoom);
    band.ZoomDEpart = std::min(band.ZoomDEpart, zoom);
  }
  // The extent is the whole world, whatever area the keys cover.
  band.MinLo = -180, band.MinLa = -90, band.MaxLo = 180, band.MaxLa = 90;
}

}  // namespace

std::ptrdiff_t OSMZoom::Find(std::string_view key) const noexcept {
  // The search only works while ListPbf is in QrstKeyLess order. It stops at the first key not
  // less than the wanted one, which may be a different key, hence the equality test below.
  const auto it = std::lower_bound(ListPbf.begin(), ListPbf.end(), key,
                                   [](const std::string& a, std::string_view b) { return pbf::QrstKeyLess(a, b); });
  if (it == ListPbf.end() || *it != key) return -1;
  return it - ListPbf.begin();
}

TStoreStretch BandTileStretch(const OSMZoom& band, std::size_t index) {
  // This test must precede the range check, whose message reads the path through Store. Online
  // bands end here too, since they have no Store.
  if (!band.Store) throw pbf::EStoreError("band " + band.ZoomBase + ": no store file open at " + band.FileUNPbf);
  if (index >= band.Pos.size() || index >= band.DataSize.size()) {
    throw pbf::EStoreError(band.Store->Path().string() + ": no entry " + std::to_string(index) +
                           " in the band's index of " + std::to_string(band.Pos.size()) + " tiles");
  }
  // The stretch shares ownership of the file, so it stays readable after FreeIndexes or OpenStore
  // has reset the band's pointer.
  return {band.Store, band.Pos[index], band.DataSize[index]};
}

std::int32_t ZoomAltitude(int zoom) {
  // A zoom has 2^zoom tiles of 256 pixels around 360 degrees: 2,097,152 pixels at zoom 13. Each
  // deeper zoom halves the result, apart from rounding.
  const long double pixelUnits = 360.0L / (std::ldexp(1.0L, zoom) * kTilePixels) * kUnitsPerDegree;
  return platform::RoundEven32(1.0L / ((1.0L / pixelUnits) * kTan50));
}

TZoomBands::TZoomBands(TProgramFolders folders) : folders_(std::move(folders)) {
  OSMZoom& b0 = OSMZooms[0];
  // FileUNPbf stays empty here, so LoadAll and FreeIndexes skip band 0 until OpenStore names a
  // file.
  b0.BaseMinZoom = 3, b0.BaseMaxZoom = 20, b0.MaxZoomCarre = 3, b0.ZoomDEpart = kOpenedStoreStartZoom,
  b0.AltMinZoom = 1000000;
  for (std::size_t i = 0; i < std::size(kWorldBands); ++i) {
    const BandValues& v = kWorldBands[i];
    OSMZoom& b = OSMZooms[i + 1];
    b.ZoomBase = v.name;
    b.BaseMinZoom = v.minZoom, b.BaseMaxZoom = v.maxZoom;
    // Both are placeholders until FinishIndex replaces them with the zooms of the loaded keys.
    b.MaxZoomCarre = v.keyZoom, b.ZoomDEpart = v.keyZoom;
    b.AltMinZoom = v.altitude != 0 ? v.altitude : ZoomAltitude(v.minZoom);
    b.Fichier = v.file;
    b.Mem = v.mem, b.ModeTile = v.modeTile;
    // An online band's FileUNPbf is never empty, so LoadAll tries to load it. In a set without a
    // root, that raises in KeyListFile.
    b.FileUNPbf = v.modeTile ? std::string(kOnlineBandFile) : folders_.RepOsm + v.file;
  }
}

std::filesystem::path TZoomBands::KeyListFile(const OSMZoom& band) const {
  if (folders_.RepRoot.empty())
    throw ETavraException("the bands have no program root: no key list for " + band.ZoomBase);
  return platform::ResolveNoCase(folders_.RepRoot,
                                 "StartData/OSMHeader/" + std::string(kKeyListPrefix) + band.ZoomBase);
}

void TZoomBands::LoadIndex(std::size_t band) {
  OSMZoom& b = OSMZooms.at(band);
  LoadZoomBandIndex(b, b.ModeTile ? KeyListFile(b) : std::filesystem::path());
  // This must follow the load, because FinishIndex has just set ZoomDEpart from the keys.
  if (band == 0) b.ZoomDEpart = kOpenedStoreStartZoom;
}

// An exception from one band ends the loop: the bands before it stay loaded and those after it are
// not tried.
void TZoomBands::LoadAll() {
  for (std::size_t i = 0; i < OSMZooms.size(); ++i)
    if (!OSMZooms[i].FileUNPbf.empty()) LoadIndex(i);
}

void TZoomBands::FreeIndexes() noexcept {
  for (OSMZoom& band : OSMZooms) {
    if (band.FileUNPbf.empty()) continue;
    band.ListPbf.clear();
    band.Pos.clear();
    band.DataSize.clear();
    band.Store.reset();
  }
}

// The old index goes before the new file is read, so a load that throws leaves band 0 empty but
// already carrying the new file name.
void TZoomBands::OpenStore(const std::string& file) {
  OSMZoom& band = OSMZooms[0];
  band.ListPbf.clear();
  band.Pos.clear();
  band.DataSize.clear();
  band.Store.reset();
  band.FileUNPbf = file;
  band.ModeTile = false;
  LoadIndex(0);
}

void LoadZoomBandIndex(OSMZoom& band) {
  if (band.ModeTile)
    throw ETavraException("band " + band.ZoomBase + " reads its key list below a program root: no key list given");
  LoadZoomBandIndex(band, {});
}

void LoadZoomBandIndex(OSMZoom& band, const std::filesystem::path& keyListFile) {
  // The index is built in locals and moved into the band at the end, so a load that throws leaves
  // the band's previous index as it was.
  std::vector<std::string> keys;
  std::vector<std::uint64_t> pos;
  std::vector<std::uint32_t> sizes;
  std::shared_ptr<const pbf::TPackedStoreFile> store;
  if (band.ModeTile) {
    std::ifstream in(keyListFile, std::ios::binary);
    if (!in) throw ETavraException("cannot open the key list " + keyListFile.string());
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
      ++number;
      // The stream is binary, so a CRLF line still ends in '\r', which would fail the key check.
      // Blank lines are skipped but counted, which keeps the number in the message true to the
      // file.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      if (!pbf::IsValidQrstKey(line))
        throw ETavraException("key list " + keyListFile.string() + " line " + std::to_string(number) +
                              ": not a tile key (" + std::to_string(line.size()) + " bytes)");
      keys.push_back(std::move(line));
    }
    // std::unique only drops neighbouring duplicates, so the sort must come first, and in the same
    // order Find searches by.
    std::sort(keys.begin(), keys.end(), pbf::QrstKeyLess);
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    pos.assign(keys.size(), 0);
    sizes.assign(keys.size(), 0);
  } else {
    // The packed file's index is checked by the store reader: valid keys,
    // strictly ascending, tiles within the file.
    store = std::make_shared<const pbf::TPackedStoreFile>(band.FileUNPbf);
    const pbf::TPackedStoreIndex& index = store->Index();
    keys = index.Keys;
    pos = index.Offsets;
    sizes = index.Sizes;
  }
  band.ListPbf = std::move(keys);
  band.Pos = std::move(pos);
  band.DataSize = std::move(sizes);
  // For a key list this pointer is null, so the band also lets go of any store it held before.
  band.Store = std::move(store);
  FinishIndex(band);
}

}  // namespace tavra::viewer
