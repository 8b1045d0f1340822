/*
 * Writes a selection's rings as one polygon shape with a single attribute row. WriteFiles creates
 * the shapefile and its table in a temporary folder and grows the box from the points it stores.
 * WriteSelectionShapefile resets that box first, then writes each finished file to its final name.
 * Failures reported by the file helpers leave as EExtractError with the base path added.
 */
#include "Tavjoin/selection/SelectionShapefile.h"

#include <shapefil.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "Tavjoin/ExtractError.h"
#include "Tavjoin/selection/SelectionPolygon.h"
#include "platform/OutputFile.h"
#include "platform/ShapelibHandles.h"

namespace tavra::tavjoin {

namespace {

namespace fs = std::filesystem;

// Beyond any world coordinate, whose largest magnitude is 1800000000, so the first point written
// replaces it on each side.
constexpr std::int64_t kBoxReset = 2147483647;
constexpr std::array<const char*, 3> kShapefileExtensions{".shp", ".shx", ".dbf"};

[[noreturn]] void Fail(const std::string& what, const fs::path& path) {
  throw EExtractError("selection shapefile: " + what + " (" + path.string() + ")");
}

// Writes the three files under `base`; true when a shape went in.
bool WriteFiles(const TRings& polygon, const fs::path& base, std::string_view osmId, pbf::THeaderBBoxRecord& box) {
  platform::ShpHandle shp(SHPCreate(base.c_str(), SHPT_POLYGON));
  if (!shp) Fail("cannot create the shape file", base);
  platform::DbfHandle dbf(DBFCreate(base.c_str()));
  if (!dbf) Fail("cannot create the attribute table", base);
  if (DBFAddField(dbf.get(), kSelectionIdField, FTString, kSelectionIdFieldWidth, 0) < 0) {
    Fail("cannot add the field " + std::string(kSelectionIdField), base);
  }

  std::vector<int> partStarts;
  std::vector<int> partTypes;
  std::vector<double> xs;
  std::vector<double> ys;
  for (const TRing& ring : polygon) {
    // Four points are a triangle plus its repeated first point; shorter rings are left out and do
    // not grow the box.
    if (ring.size() < kShapeRingMinPoints) continue;
    // A part is given by the index of its first vertex: rings of 5 and 4 points start at 0 and 5.
    partStarts.push_back(static_cast<int>(xs.size()));
    partTypes.push_back(SHPP_RING);
    for (const TRingPoint& q : ring) {
      xs.push_back(static_cast<double>(q.X) / kUnitsPerDegree);
      ys.push_back(static_cast<double>(q.Y) / kUnitsPerDegree);
      GrowBox(box, q);
    }
  }
  // Returning here leaves the files created but without a record, and the caller still copies
  // them.
  if (partStarts.empty()) return false;

  platform::ShapeHandle shape(SHPCreateObject(SHPT_POLYGON, -1, static_cast<int>(partStarts.size()), partStarts.data(),
                                              partTypes.data(), static_cast<int>(xs.size()), xs.data(), ys.data(),
                                              nullptr, nullptr));
  if (!shape) Fail("cannot build the shape", base);
  // The format wants outer rings clockwise and holes counter-clockwise;
  // the union gives no such promise.
  SHPRewindObject(shp.get(), shape.get());
  // -1 appends the shape, which becomes record 0 of the new file; the attribute below goes to row
  // 0 to match it.
  if (SHPWriteObject(shp.get(), -1, shape.get()) < 0) Fail("cannot write the shape", base);
  // shapelib needs a terminated string, which a string_view does not promise.
  const std::string id(osmId);
  if (DBFWriteStringAttribute(dbf.get(), 0, 0, id.c_str()) == 0) Fail("cannot write the attribute", base);
  return true;
}

fs::path WithSuffix(const fs::path& base, const char* suffix) {
  fs::path out = base;
  out += suffix;
  return out;
}

}  // namespace

bool WriteSelectionShapefile(const TRings& polygon, const fs::path& basePath, std::string_view osmId,
                             pbf::THeaderBBoxRecord& box) {
  // With no ring written the box stays inverted like this, Left above Right.
  box.Left = kBoxReset;
  box.Bottom = kBoxReset;
  box.Right = -kBoxReset;
  box.Top = -kBoxReset;
  // shapelib opens its files by name: it writes them into a folder of the
  // run's own, from which each goes to its final name through the output helper.
  bool written = false;
  try {
    const platform::TemporaryFolder folder(basePath, "the selection shapefile");
    const fs::path writing = folder.Path() / basePath.filename();
    written = WriteFiles(polygon, writing, osmId, box);
    for (const char* extension : kShapefileExtensions) {
      // WriteFiles has returned by now, so its local handles are gone before the files are read
      // back.
      const std::vector<std::uint8_t> bytes = platform::ReadRegularFile(WithSuffix(writing, extension));
      platform::WriteFileReplacing(WithSuffix(basePath, extension), bytes.data(), bytes.size(),
                                   "the selection shapefile");
    }
  } catch (const platform::FileError& e) {
    Fail(e.what(), basePath);
  }
  return written;
}

}  // namespace tavra::tavjoin
