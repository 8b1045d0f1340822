// Error shapefiles for the tests of their fetch: squares with a table.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/ShapelibHandles.h"
#include "viewer/tools/downloads/ErrorShapefile.h"

namespace tavra::testing {

// A polygon shapefile named like the error shapefile in `folder`: `shapes`
// unit squares side by side near (lon, lat), its table holding `records` records.
inline void WriteShapefile(const std::filesystem::path& folder, int shapes, int records, double lon = 0,
                           double lat = 0) {
  std::filesystem::create_directories(folder);
  const std::string base = (folder / viewer::kErrorShapefileBase).string();
  {
    const platform::ShpHandle shp(SHPCreate(base.c_str(), SHPT_POLYGON));
    ASSERT_TRUE(shp);
    for (int i = 0; i < shapes; ++i) {
      double x[5] = {lon + i, lon + 1 + i, lon + 1 + i, lon + i, lon + i};
      double y[5] = {lat, lat, lat + 1, lat + 1, lat};
      const platform::ShapeHandle o(SHPCreateSimpleObject(SHPT_POLYGON, 5, x, y, nullptr));
      SHPWriteObject(shp.get(), -1, o.get());
    }
  }
  const platform::DbfHandle dbf(DBFCreate(base.c_str()));
  ASSERT_TRUE(dbf);
  DBFAddField(dbf.get(), "name", FTString, 20, 0);
  for (int i = 0; i < records; ++i) DBFWriteStringAttribute(dbf.get(), i, 0, "relation");
}

}  // namespace tavra::testing
