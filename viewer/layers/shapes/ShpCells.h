// A shapefile laid over the map in cells. The import reads the shapefile
// once, thins every line for three scale groups, cuts the thinned lines into
// the cells of a Web-Mercator grid per group and writes one bin file per cell
// into the cell folder; shapes of a single vertex stay in memory. The map
// control then reads only the cells in view (viewer/mapview/Overlays).
//
// The import refuses files whose coordinates are not degrees. Attribute texts
// are turned into UTF-8 from the table's code page (its ".cpg" file or its
// language byte) as they are written, since the cells are read as UTF-8.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "viewer/foundation/tiles/Store.h"

namespace tavra::viewer {

// The width of one pixel of the 256-pixel Web-Mercator grid at zoom z (3..20)
// in global units, rounded to nearest: 949,219 at 3, 14,832 at 9, 7 at 20.
std::int32_t ShpPixelThreshold(std::int32_t zoom);

// One group's zooms and grid, indexed by typeBaseSHP.
struct TShpGroupSetup {
  std::uint8_t FirstZoom;  // the zooms the group serves
  std::uint8_t LastZoom;
  std::uint8_t MaxZoom;     // highest zoom its lines are thinned for
  std::uint8_t ZoomDecoup;  // zoom of the grid whose tiles are its cells
  const char* Suffix;       // of the cell files
  const char* FirstFile;    // created empty by every import
};
inline constexpr std::array<TShpGroupSetup, 3> kShpGroups = {{
    {3, 6, 6, 4, "_P.Bin", "PremP.Bin"},
    {7, 9, 9, 8, "_M.Bin", "PremM.Bin"},
    {10, 20, 20, 9, "_G.Bin", "PremG.Bin"},
}};

// The name of a cell file: column "_" row suffix (135_87_G.Bin).
std::string ShpCellFileName(typeBaseSHP group, std::int32_t column, std::int32_t row);

// What the last import left: the three cell sets (entry 0 of each Data is
// the group's first file, not a cell) and the shapes of one vertex. Owned by
// the main window and read by the map control's overlay.
class TShapeCells {
 public:
  // The folder of the cell files (the program's TMP/SHP/).
  std::filesystem::path Folder;
  std::array<TabChainStoreSHP, 3> Sets;
  // Shapes of one vertex, one way each; none when the file had none.
  std::unique_ptr<TChainStoreBase> Points;
  // The shapefile's path without extension and the code page of its table
  // (for reading field values back); empty before the first import.
  std::filesystem::path Source;
  std::string CodePage;
  // Progress of an import: the path, a percentage and the whole seconds since it started.
  std::function<void(const std::string& path, std::int32_t percent, std::int32_t seconds)> OnLoadSHP;
  // Bytes of cell files read into memory since the last FreeTabSHP.
  std::atomic<std::int64_t> LoadedBytes{0};

  // Frees the loaded shapes of every cell, empties the three sets and frees the points.
  void FreeTabSHP();
  // Frees the shapes read from the cell files (read again when next in view) and resets LoadedBytes.
  void FreeLoadedCells();
  // Some cell set holds a cell, or some point shape is loaded.
  bool HasShapes() const noexcept;
};

// Imports `fileName` + ".shp" (with its ".dbf"; fileName is the path without
// extension) into `cells`, replacing what was there and every file of the
// cell folder. With adminLevel only shapes whose attribute text holds
// "[admin_level]" are taken. Returns false, changing nothing, when the ".shp"
// file does not exist. A file that cannot be opened or whose coordinates are
// not longitudes and latitudes in degrees raises ETavraException naming it,
// before anything is changed.
bool Charger_TabPoly_SHPERROR(TShapeCells& cells, const std::filesystem::path& fileName, bool adminLevel);

// The attribute bytes of a table in UTF-8: converted from `codePage` (a
// ".cpg" name such as "UTF-8", "1252" or "ISO-8859-1", or "LDID/n"); without
// a code page, or one that is not known (or "LDID/87", which writers put on
// tables of any text), bytes that are valid UTF-8 stay as
// they are and others are read as Windows-1252.
class TShpTextDecoder {
 public:
  explicit TShpTextDecoder(const std::string& codePage);
  ~TShpTextDecoder();
  TShpTextDecoder(const TShpTextDecoder&) = delete;
  TShpTextDecoder& operator=(const TShpTextDecoder&) = delete;
  std::string ToUtf8(const std::string& bytes);

 private:
  struct Converter;
  std::unique_ptr<Converter> converter_;
  std::unique_ptr<Converter> fallback_;
};

// The ids (shape numbers) of the shapes of the last import whose field
// `field` (numbered from 0) holds exactly `value` (UTF-8, compared after the
// table's trailing blanks are dropped). Empty when the table or field is missing.
std::vector<std::int64_t> ShapesWithFieldValue(const TShapeCells& cells, std::int32_t field, const std::string& value);

}  // namespace tavra::viewer
