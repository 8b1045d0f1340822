/*
 * Decides whether a folder holds a usable set of the three files, and replaces an unusable set
 * with a freshly downloaded one. The same check runs twice in a fetch: on the destination, to see
 * whether there is anything to do, and on the temporary copy, before anything at the destination
 * is touched. Downloads run one after another, each on its own thread, while the calling thread
 * polls and pumps. Download failures, a damaged set and exceptions thrown after the server check
 * are reported in the returned struct.
 */
#include "viewer/tools/downloads/ErrorShapefile.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "platform/OutputFile.h"
#include "platform/PathNoCase.h"
#include "platform/ShapelibHandles.h"
#include "viewer/tools/downloads/FileDownLoadThread.h"

namespace fs = std::filesystem;

namespace tavra::viewer {

bool ErrorShapefileWhole(const fs::path& folder, std::string* why) {
  // Returns false whatever the text, so each check can report and leave in one statement; `why`
  // may be null.
  auto fail = [why](const std::string& text) {
    if (why != nullptr) *why = text;
    return false;
  };
  for (const char* name : kErrorShapefileFiles) {
    std::error_code ec;
    // An error while looking at the file also counts as missing, because the error code is not
    // examined.
    if (!fs::is_regular_file(platform::ResolveNoCase(folder, name), ec)) return fail(std::string(name) + " is missing");
  }
  // The indexes 1 and 2 rely on the order of kErrorShapefileFiles (.shx, .dbf, .shp); reordering
  // that array would open the wrong files here and break the move below.
  const std::string shp = platform::ResolveNoCase(folder, kErrorShapefileFiles[2]).string();
  const std::string dbf = platform::ResolveNoCase(folder, kErrorShapefileFiles[1]).string();
  // shapelib finds the ".shx" beside the ".shp" by its own spelling of the extension.
  const platform::ShpHandle shape(SHPOpen(shp.c_str(), "rb"));
  if (!shape) return fail(std::string(kErrorShapefileFiles[2]) + " or its index does not open as a shapefile");
  const platform::DbfHandle table(DBFOpen(dbf.c_str(), "rb"));
  if (!table) return fail(std::string(kErrorShapefileFiles[1]) + " does not open as an attribute table");
  int entities = 0, type = 0;
  double lo[4] = {}, hi[4] = {};
  SHPGetInfo(shape.get(), &entities, &type, lo, hi);
  const int records = DBFGetRecordCount(table.get());
  // A record belongs to the shape with the same number, so 12 shapes beside 11 records means the
  // files do not match.
  if (entities != records)
    return fail("the shapefile holds " + std::to_string(entities) + " shapes but its table " + std::to_string(records) +
                " records");
  return true;
}

TErrorShapefileFetch FetchErrorShapefile(const fs::path& osmFolder, const fs::path& tmpFolder,
                                         const std::string& server, const std::function<void()>& pump,
                                         platform::HttpClient* http) {
  TErrorShapefileFetch result;
  if (ErrorShapefileWhole(osmFolder)) {
    result.Whole = true;
    return result;
  }
  if (server.empty()) {
    result.Problem = "no tile-data server is set: the error shapefile cannot be fetched";
    return result;
  }
  try {
    std::error_code ec;
    fs::create_directories(tmpFolder, ec);
    const platform::TemporaryFolder fresh(tmpFolder / kErrorShapefileBase, "the error shapefile");
    result.Downloaded = true;
    for (const char* name : kErrorShapefileFiles) {
      int reason = 0;
      // The progress event does nothing and no poster is given, yet it must not be empty: the
      // constructor starts the thread only when all three events are set. `reason` is declared
      // before the thread so that it outlives it.
      TFileDownLoadThread thread(
          server + kErrorShapefileServerPath + name, fresh.Path() / name,
          [](TFileDownLoadThread&, std::uint32_t, std::uint32_t) {}, [](TFileDownLoadThread&) {},
          [&reason](TFileDownLoadThread&, int code) { reason = code; }, false, nullptr, http);
      while (!thread.Finished()) {
        if (pump) pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      // The join makes `reason`, written on the download thread, readable here.
      thread.WaitFor();
      if (reason != 0) result.Failed.emplace_back(name, reason);
    }
    // A failed file does not stop the others from being tried, so the list can name up to three
    // files; the destination is still as it was.
    if (!result.Failed.empty()) return result;
    std::string why;
    if (!ErrorShapefileWhole(fresh.Path(), &why)) {
      result.Problem = "the downloaded error shapefile is damaged: " + why;
      return result;
    }
    // The old ".shp" goes first and the new one comes last: a ".shp" stands only beside its whole set.
    fs::create_directories(osmFolder);
    fs::remove(platform::ResolveNoCase(osmFolder, kErrorShapefileFiles[2]), ec);
    for (const char* name : kErrorShapefileFiles) {
      const fs::path target = platform::ResolveNoCase(osmFolder, name);
      fs::rename(fresh.Path() / name, target, ec);
      // With the old .shp gone, a move that fails part way leaves a set without its .shp, which
      // the next check finds not whole and fetches again.
      if (ec) {
        result.Problem = "cannot move " + std::string(name) + " into " + osmFolder.string() + ": " + ec.message();
        return result;
      }
    }
    platform::SyncFolder(osmFolder);
    result.Whole = true;
  } catch (const std::exception& e) {
    result.Problem = e.what();
  }
  return result;
}

}  // namespace tavra::viewer
