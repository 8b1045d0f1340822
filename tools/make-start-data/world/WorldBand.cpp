/*
 * Turns the country, code and city sources into the zoom-3 store and the tables that go beside it.
 * All sources are read and the model is complete in memory before the first write, so a malformed
 * source leaves the folders untouched. The model then goes to the work folder as a PBF file, the
 * builder makes the store from that file, and the store is checked before the count files, tables
 * and key lists are put in place. A step that fails throws, and what earlier steps wrote stays on
 * disk.
 */
#include "tools/make-start-data/world/WorldBand.h"

#include <string>
#include <utility>

#include "UnitCommune/PackedStoreFile.h"
#include "UnitCommune/QrstKey.h"
#include "builder/BuildPipeline.h"
#include "builder/features/E1UnitBuildFeatures.h"
#include "platform/OwnedFolder.h"
#include "platform/PathNoCase.h"
#include "platform/PosixFile.h"
#include "tools/make-start-data/StartDataError.h"
#include "viewer/foundation/style/JosmRules.h"
#include "viewer/foundation/tiles/StartDataTables.h"
#include "viewer/startup/StartChecks.h"

namespace tavra::startdata {

namespace {

// The parent folder is created first, so a caller may name a file in a folder that does not exist
// yet. A size of 0 leaves an empty file, which is how the key lists are started.
void WriteBytes(const fs::path& file, const void* data, std::size_t size) {
  fs::create_directories(file.parent_path());
  platform::WriteFileReplacing(file, data, size, "start-data file");
}

}  // namespace

fs::path StartDataWorkFolder(const fs::path& root) {
  return root / "TMP" / "StartDataWork";
}

std::size_t CheckWorldBandStore(const fs::path& store) {
  const pbf::TPackedStoreFile file(store);
  const auto& keys = file.Index().Keys;
  if (keys.empty()) throw StartDataError(store.string() + " holds no tile");
  if (keys.size() > kWorldBandMaxTiles)
    throw StartDataError(store.string() + " holds " + std::to_string(keys.size()) + " tiles, more than the " +
                         std::to_string(kWorldBandMaxTiles) + " of zoom " + std::to_string(kWorldBandZoom));
  // The count alone does not prove the zoom: a store of 64 tiles or fewer could still mix levels.
  // Zoom 3 is a grid of 8 by 8, hence the limit of 64.
  for (const std::string& key : keys)
    if (pbf::QRSTToTile(key).Zoom != kWorldBandZoom)
      throw StartDataError(store.string() + ": tile " + key + " is not at zoom " + std::to_string(kWorldBandZoom));
  return keys.size();
}

WorldBandResult MakeWorldBand(const WorldBandSources& sources, const fs::path& root, const fs::path& rulesFile,
                              builder::BuildHost& host) {
  WorldBandResult result;
  const Topology topology = ReadTopologyFile(sources.countries.string(), "countries");
  // Without a catalogue the map stays empty, and the model then carries no name:fr tag.
  const std::map<std::string, std::string> french =
      sources.frenchCatalogue.empty()
          ? std::map<std::string, std::string>{}
          : ReadTranslatedCountryNames(sources.isoCodes.string(), sources.frenchCatalogue.string());
  const WorldModel model = BuildWorldModel(topology, ReadIsoNumericCodes(sources.isoCodes.string()),
                                           ReadMajorCities(sources.cities.string()), french);
  result.counts = model.counts;

  const fs::path work = StartDataWorkFolder(root);
  // Marked as this tool's: it is deleted when the tool ends.
  fs::create_directories(work);
  if (!platform::MarkOwnedFolder(work)) throw StartDataError("cannot write into the work folder " + work.string());
  result.worldPbf = work / kWorldPbfName;
  const std::string bytes = EncodeWorldModel(model);
  WriteBytes(result.worldPbf, bytes.data(), bytes.size());

  const fs::path osm = platform::ResolveNoCase(root, "StartData/Osm");
  const fs::path utils = platform::ResolveNoCase(root, "StartData/Utils");
  fs::create_directories(osm);
  fs::create_directories(utils);
  builder::BuildRequest request;
  request.paths = builder::MakeBuildPaths(root, result.worldPbf);
  // These two members replace what MakeBuildPaths set, so the builder's intermediate tiles land in
  // the work folder and go away with it.
  request.paths.RepTmp = work / "pbfTile";
  request.paths.FichierRules = rulesFile;
  // The base name has no extension: each stem() takes one off, so a name of the form x.osmtile.pbf
  // becomes x. The store's real path is taken from the build result.
  request.outputBase = osm / fs::path(viewer::kCoarsestBandStore).stem().stem();
  request.TailleMaxTileKo = kWorldBandTileLimitKiB;
  request.countFilesOut = work / "counts";
  const builder::BuildResult built = builder::RunBuild(request, host);
  // Tested before storeFile is used, since a cancelled build has no store to check.
  if (!built.storeWritten) throw StartDataError("the world band build was cancelled");
  result.store = built.storeFile;
  result.tiles = CheckWorldBandStore(result.store);
  // Under the names the viewer opens them by.
  const std::pair<const char*, const char*> counts[] = {{builder::kNodeCountFile, viewer::kNodeCountFile},
                                                        {builder::kWayCountFile, viewer::kWayCountFile},
                                                        {builder::kRelationCountFile, viewer::kRelationCountFile}};
  // The count files are moved out of the work folder because that folder is deleted at the end. A
  // rename cannot cross file systems; both folders lie below the same root.
  for (const auto& [builderName, viewerName] : counts)
    fs::rename(request.countFilesOut / builderName, utils / viewerName);

  const auto boxes = viewer::EncodeBoundaryBoxes(model.boxes);
  WriteBytes(platform::ResolveNoCase(utils, viewer::kBoundaryBoxFile), boxes.data(), boxes.size());
  const auto populations = viewer::EncodePopulationTable(model.populations);
  WriteBytes(platform::ResolveNoCase(utils, viewer::kPopulationFile), populations.data(), populations.size());
  // The finer bands come from the server; their key lists start empty.
  for (const char* name : viewer::kBandKeyLists)
    WriteBytes(platform::ResolveNoCase(root, std::string("StartData/OSMHeader/") + name), "", 0);
  return result;
}

}  // namespace tavra::startdata
