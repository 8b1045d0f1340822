// The error shapefile (boundary relations whose multipolygon is not closed)
// that the About box's "Load" fetches from the tile-data server: its three
// files are downloaded into a fresh folder below TMP/, checked with shapelib
// (all open, the shape and record counts agree) and only then moved into
// StartData/Osm/, the ".shp" last, so that a ".shp" there always belongs to a
// whole set. A set that is not whole is fetched again.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/HttpClient.h"
#include "viewer/tools/search/BackgroundRequests.h"

namespace tavra::viewer {

inline constexpr const char* kErrorShapefileBase = "ErrorsMultiBound";
// The files in the order they are fetched.
inline constexpr std::array<const char*, 3> kErrorShapefileFiles = {"ErrorsMultiBound.shx", "ErrorsMultiBound.dbf",
                                                                    "ErrorsMultiBound.shp"};
inline constexpr const char* kErrorShapefileServerPath = "/public/error/";

// True when `folder` holds the three files (names in any case), shapelib
// opens them and the counts of shapes and records agree; otherwise false and
// `why` says what is wrong.
bool ErrorShapefileWhole(const std::filesystem::path& folder, std::string* why = nullptr);

struct TErrorShapefileFetch {
  bool Downloaded = false;  // something was fetched (false: the set was there already, or nothing could start)
  bool Whole = false;       // StartData/Osm/ now holds a whole set
  // The files whose download failed, with the failure code.
  std::vector<std::pair<std::string, int>> Failed;
  std::string Problem;  // why the set is not whole, when no download failed
};

// Makes StartData/Osm/ (`osmFolder`) hold a whole error shapefile: nothing
// happens when it does already; otherwise the set is fetched from `server`
// through TMP/ (`tmpFolder`). While a download runs, `pump` is called every
// 50 ms (the window processes its messages there).
TErrorShapefileFetch FetchErrorShapefile(const std::filesystem::path& osmFolder, const std::filesystem::path& tmpFolder,
                                         const std::string& server, const std::function<void()>& pump,
                                         platform::HttpClient* http = nullptr);

}  // namespace tavra::viewer
